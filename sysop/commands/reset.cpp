// reset: the month's tournament started now.
#include <ostream>
#include <string>

#include "platform/clock.h"
#include "players/core/days.h"
#include "players/core/month_file.h"
#include "players/core/month_standings.h"
#include "players/core/player_file.h"
#include "players/core/side_files.h"
#include "sysop/commands/command.h"
#include "sysop/playerfile.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

// The file layer's reason, with the file's path.
int NothingReset(const Call& call, const char* file, const FileError& error) {
  call.err << "brixo-sysop: " << PathProblem(file, error) << "; nothing was reset\n";
  return kExitFault;
}

}  // namespace

int Reset(const Call& call) {
  // As a start in a new month does: the month's test and rewrite under the
  // game data file's lock, the player file reset in between and kept as
  // BUSER.BAK under the reset's own lock, so the copy is the file replaced.
  // Only a file that is not there is made or skipped: one that cannot be read
  // is a fault, or the month would be recorded over a player file not reset.
  const SideFiles side = FindSideFiles();
  if (!side.error.empty()) {
    call.err << "brixo-sysop: " << side.error << "; nothing was reset\n";
    return kExitFault;
  }
  const std::string file = side.GameData();
  const FileError month_file = FileFind(file);
  if (month_file != kFileOk && month_file != kFileNotFound)
    return NothingReset(call, kGameDataFile, month_file);
  const FileError player_file = FileFind(kPlayerFile, kFollowShared);
  if (player_file != kFileOk && player_file != kFileNotFound)
    return NothingReset(call, kPlayerFile, player_file);
  if (player_file == kFileNotFound && month_file == kFileNotFound) {
    // Neither file: most likely not the door directory. Nothing is made.
    call.err << "brixo-sysop: " << DoorPath(".") << ": neither BUSER.DAT nor BRIXO.DAT is here, "
             << "so there was nothing to clear and no month was recorded (give the door "
             << "directory with -d DIR)\n";
    return kExitFault;
  }
  if (player_file == kFileOk &&
      !call.Confirmed("reset",
                      "Start a new tournament now, clearing every caller's money and "
                      "plays in " +
                          DoorPath(kPlayerFile) + "?"))
    return kExitFault;
  int handle = -1;
  FileError e = month_file == kFileOk ? FileOpenLocked(file, kReadWrite, handle)
                                      : FileCreate(file, 0, handle);
  if (e != kFileOk)
    return call.Failed("BRIXO.DAT", e);
  FileGuard guard(handle);
  const Date today = Today(call.clock);
  // The tournament that ends is the month BRIXO.DAT holds; a reset within
  // that month ends none, and keeps nothing.
  const std::optional<Month> ending =
      month_file == kFileOk ? EndingMonth(ReadMonth(handle), today) : std::nullopt;
  const bool kept_before = ending && FileExists(StandingsFileName(*ending));
  if (player_file == kFileOk) {
    std::ostream& err = call.err;
    const LockWait wait = NoticedLockWait(
        "BUSER.DAT",
        [&err](const std::string& text) { err << "brixo-sysop: " << text << "\n"
                                              << std::flush; },
        [] { return true; });
    BackupCopy backup;
    if (const ResetOutcome reset = ResetPlayerFile(
            wait, [] { return false; }, ending, &backup);
        !reset) {
      const ResetFailure& failed = reset.error();
      if (failed.result == ResetResult::kNotCopied)
        call.err << "brixo-sysop: " << backup.error().text << "\n";
      else if (failed.result == ResetResult::kNotKept)
        call.err << "brixo-sysop: " << failed.error.text << "; nothing was reset\n";
      else
        return NothingReset(call, kPlayerFile, failed.error);
      return kExitFault;
    }
  }
  const int month = today.month;
  if (e = RecordMonth(file, handle, static_cast<int16_t>(month)); e != kFileOk)
    return call.Failed("BRIXO.DAT", e);
  if (player_file == kFileOk)
    call.out << "BUSER.DAT: money and plays cleared; BRIXO.DAT: month " << month << "\n";
  else
    call.out << PathMessage("BUSER.DAT", "no player file, so there was nothing to clear") +
                    "; BRIXO.DAT: month "
             << month << "\n";
  if (ending && !kept_before && FileExists(StandingsFileName(*ending)))
    call.out << StandingsFileName(*ending) << ": the final standings of " << MonthTitle(*ending)
             << " kept\n";
  return kExitOk;
}

}  // namespace brixo::sysop
