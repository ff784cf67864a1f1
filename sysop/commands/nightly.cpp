// nightly: what the BBS's nightly event runs, in one command. Silent when all
// is well; whatever needs the sysop goes to standard error and the status is
// 1, so cron mails it and a systemd service fails.
#include <ctime>
#include <sstream>
#include <string>

#include "dosfile/dosfile.h"
#include "players/core/record.h"
#include "players/core/save_journal.h"
#include "sysop/bulletin.h"
#include "sysop/checkup.h"
#include "sysop/commands/command.h"
#include "sysop/commands/league.h"
#include "sysop/modes.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

// What the night's steps share.
struct Night {
  const Call& call;
  // The check found both files sound: steps that publish what they hold go on.
  bool sound = true;
  // Something needs the sysop.
  bool trouble = false;

  // One line of the report.
  void Tell(const std::string& text) {
    call.err << "brixo-sysop: " << text << "\n";
    trouble = true;
  }
};

// Saves that could not have the player file's lock in time go in first, so
// that the check and the bulletins see them.
void ApplyTheJournal(Night& night) {
  if (!JournalWaiting())
    return;
  int handle = -1;
  if (const FileError e = FileOpenLocked(kPlayerFile, kReadWrite | kFollowShared, handle);
      e != kFileOk) {
    night.call.Failed("BUSER.DAT", e);
    night.trouble = true;
    return;
  }
  FileGuard guard(handle);
  const JournalApplied applied = ApplyJournal(handle);
  if (applied.error)
    night.Tell(applied.error.text);
  if (applied.damaged > 0)
    night.Tell(std::string(kJournalFile) + ": " + std::to_string(applied.damaged) +
               " torn or damaged lines passed over");
  if (applied.stale > 0)
    night.Tell(std::string(kJournalFile) + ": " + std::to_string(applied.stale) +
               " saves of callers no longer in BUSER.DAT passed over");
}

void CheckTheFiles(Night& night) {
  size_t faults = 0;
  std::string what;
  const FileError e = CheckFiles(
      night.call.sort,
      [&](const Fault& f) {
        night.Tell(FaultLine(f));
        ++faults;
      },
      what);
  if (e != kFileOk) {
    night.call.Failed(what, e);
    night.trouble = true;
    night.sound = false;
    return;
  }
  // One crontab may run the event for several door directories.
  const std::string dir = DoorPath(".");
  if (faults > 0) {
    night.sound = false;
    night.Tell("nightly: " + std::to_string(faults) + (faults == 1 ? " fault" : " faults") +
               " in " + dir + "; 'brixo-sysop -d " + dir + " repair' mends them");
  }
  // Files others could open (and so lock) or read: told, while the files
  // themselves stay sound for the bulletins.
  size_t open = 0;
  CheckModes([&](const Fault& f) {
    night.Tell(FaultLine(f));
    ++open;
  });
  if (open > 0)
    night.Tell("nightly: " + std::to_string(open) + (open == 1 ? " file" : " files") +
               " more open than the door directory allows in " + dir + "; 'brixo-sysop -d " + dir +
               " repair --modes' narrows them");
}

// The bulletins brixo.conf names, made from sound files only: a damaged file
// keeps last night's bulletins up rather than a wrong one.
void MakeTheBulletins(Night& night) {
  const Settings& settings = night.call.settings;
  const struct {
    BulletinKind kind;
    const std::string& path;
  } bulletins[] = {{BulletinKind::kAnsi, settings.bulletin_ansi},
                   {BulletinKind::kText, settings.bulletin_text},
                   {BulletinKind::kHtml, settings.bulletin_html}};
  size_t named = 0;
  for (const auto& bulletin : bulletins)
    named += bulletin.path.empty() ? 0 : 1;
  if (named == 0)
    return;
  if (!night.sound) {
    night.Tell("nightly: the bulletins were left as they were, made from files with faults");
    return;
  }
  const Standings standings = RunningStandings(night.call.clock);
  if (standings.err != kFileOk) {
    night.call.Failed("BUSER.DAT", standings.err);
    night.trouble = true;
    return;
  }
  const PageFacts facts{.bbs_name = settings.bbs_name, .made = night.call.clock.EpochSeconds()};
  for (const auto& bulletin : bulletins) {
    if (bulletin.path.empty())
      continue;
    if (const SideError e =
            WriteWhole(bulletin.path, BulletinBytes(bulletin.kind, standings, facts)))
      night.Tell(e.text);
  }
}

// With a league set up: this BBS's standings sent, what the mailer brought
// taken in. Standings are sent from sound files only.
void PlayTheLeague(Night& night) {
  const Settings& settings = night.call.settings;
  if (settings.league.name.empty())
    return;
  if (!night.sound) {
    night.Tell("nightly: no league packet was sent or taken, the files have faults");
    return;
  }
  // What went well is not reported: the event stays silent.
  std::ostringstream done;
  if (RunLeagueNightly(settings, night.call.clock, done, night.call.err) != kExitOk)
    night.trouble = true;
}

using Step = void (*)(Night&);
// The night's steps, in order: a further step is one more entry here.
constexpr Step kSteps[] = {ApplyTheJournal, CheckTheFiles, MakeTheBulletins, PlayTheLeague};

}  // namespace

int Nightly(const Call& call) {
  Night night{call};
  // The entry has told them already: a brixo.conf the sysop must mend.
  night.trouble = !call.settings.problems.empty();
  for (const Step step : kSteps)
    step(night);
  return night.trouble ? kExitFault : kExitOk;
}

}  // namespace brixo::sysop
