// reset: the month's tournament started now.
#include <memory>

#include "players/admission.h"
#include "players/datafiles.h"
#include "players/player_record.h"
#include "sysop/commands/command.h"
#include "sysop/faults.h"
#include "sysop/playerfile.h"
#include "term/context.h"

namespace brixo::sysop {

int Reset(const Call& call) {
  // As a start in a new month does: the month's test and rewrite under the
  // game data file's lock, the door's own reset in between.
  int handle = -1;
  FileError e = FileExists(kGameDataFile) ? FileOpenLocked(kGameDataFile, kReadWrite, handle)
                                          : FileCreate(kGameDataFile, 0, handle);
  if (e != kFileOk)
    return call.Failed("BRIXO.DAT", e);
  FileGuard guard(handle);
  if (FileExists(kPlayerFile)) {
    if (e = BackupPlayers(); e != kFileOk)
      return call.Failed(kBackupFile, e);
    auto ctx = std::make_unique<Context>();
    if (!MonthlyReset(*ctx)) {
      call.err << "brixo-sysop: " << TrimRight(ctx->io.console.RowText(1)) << "\n";
      return kExitFault;
    }
  }
  const int month = CurrentMonth();
  if (e = RecordMonth(handle, static_cast<int16_t>(month)); e != kFileOk)
    return call.Failed("BRIXO.DAT", e);
  call.out << "BUSER.DAT: money and plays cleared; BRIXO.DAT: month " << month << "\n";
  return kExitOk;
}

}  // namespace brixo::sysop
