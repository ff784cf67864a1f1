// reset: the month's tournament started now.
#include <ostream>
#include <string>

#include "platform/clock.h"
#include "players/core/days.h"
#include "players/core/month_file.h"
#include "players/core/month_standings.h"
#include "players/core/player_file.h"
#include "sysop/commands/command.h"
#include "sysop/playerfile.h"

namespace brixo::sysop {
namespace {

int Unreadable(const Call& call) {
  call.err << "brixo-sysop: " << LastFileProblem() << "; nothing was reset\n";
  return kExitFault;
}

}  // namespace

int Reset(const Call& call) {
  // As a start in a new month does: the month's test and rewrite under the
  // game data file's lock, the player file reset in between and kept as
  // BUSER.BAK under the reset's own lock, so the copy is the file replaced.
  // Only a file that is not there is made or skipped: one that cannot be read
  // is a fault, or the month would be recorded over a player file not reset.
  const FileError month_file = FileFind(kGameDataFile);
  if (month_file != kFileOk && month_file != kFileNotFound)
    return Unreadable(call);
  const FileError player_file = FileFind(kPlayerFile);
  if (player_file != kFileOk && player_file != kFileNotFound)
    return Unreadable(call);
  int handle = -1;
  FileError e = month_file == kFileOk ? FileOpenLocked(kGameDataFile, kReadWrite, handle)
                                      : FileCreate(kGameDataFile, 0, handle);
  if (e != kFileOk)
    return call.Failed("BRIXO.DAT", e);
  FileGuard guard(handle);
  RealClock clock;
  const Date today = Today(clock);
  // The tournament that ends is the month BRIXO.DAT holds; a reset within
  // that month ends none, and keeps nothing.
  const std::optional<Month> ending =
      month_file == kFileOk ? EndingMonth(ReadMonth(handle), today) : std::nullopt;
  const bool kept_before = ending && FileExists(StandingsFileName(*ending));
  if (player_file == kFileOk) {
    std::ostream& err = call.err;
    const LockWait wait = NoticedLockWait(
        "BUSER.DAT",
        [&err](const std::string& text) { err << "brixo-sysop: " << text << "\n" << std::flush; },
        [] { return true; });
    BackupCopy backup;
    if (const ResetResult r = ResetPlayerFile(wait, [] { return false; }, ending, &backup);
        r != ResetResult::kDone) {
      if (r == ResetResult::kNotCopied)
        call.err << "brixo-sysop: " << backup.error().text << "\n";
      else if (r == ResetResult::kNotKept)
        call.err << "brixo-sysop: " << LastFileProblem() << "; nothing was reset\n";
      else
        call.err << "brixo-sysop: " << ResetFailureText(r) << "\n";
      return kExitFault;
    }
  }
  const int month = today.month;
  if (e = RecordMonth(handle, static_cast<int16_t>(month)); e != kFileOk)
    return call.Failed("BRIXO.DAT", e);
  call.out << "BUSER.DAT: money and plays cleared; BRIXO.DAT: month " << month << "\n";
  if (ending && !kept_before && FileExists(StandingsFileName(*ending)))
    call.out << StandingsFileName(*ending) << ": the final standings of " << MonthTitle(*ending)
             << " kept\n";
  return kExitOk;
}

}  // namespace brixo::sysop
