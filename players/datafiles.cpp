// The start-up checks: drop file, title screen, game data file, player file,
// and the monthly reset at the first start of a new month.
#include "players/datafiles.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "door/status.h"
#include "dosfile/dosfile.h"
#include "dosfile/sidefile.h"
#include "platform/line.h"
#include "platform/pc_colour.h"
#include "players/admission.h"
#include "players/core/days.h"
#include "players/core/month_file.h"
#include "players/core/player_file.h"
#include "players/core/record.h"
#include "players/core/side_files.h"
#include "term/output.h"
#include "term/visit_end.h"

namespace brixo {
namespace {

[[noreturn]] void EndStartup() {
  throw ProgramEnd{1};
}

[[noreturn]] void ShowUsage(Context& ctx) {
  LocalColour(ctx, Blinking(kWhite));
  LocalPrint(ctx, "");
  LocalPrint(ctx, "ABNORMAL TERMINATION - ", false);
  LocalColour(ctx, kLightGrey);
  LocalPrint(ctx, "Unable to locate drop file.");
  LocalPrint(ctx, "");
  LocalPrint(ctx, "Brixo is envoked as follows -");
  LocalPrint(ctx, "");
  // The door has read DOOR32.SYS since; its line comes after the old three.
  for (const char* line : {"BRIXO c:\\ra\\dorinfo1.def  <----- QBBS\\RA\\RBBS\\SBBS",
                           "BRIXO c:\\phnx\\info.bbs    <----- Phoenix RCS",
                           "BRIXO c:\\gap\\door.sys     <----- GAP\\PCB\\etc.",
                           "BRIXO c:\\bbs\\door32.sys   <----- DOOR32.SYS packages"}) {
    ctx.io.console.SetCursor(ctx.io.console.Row(), 14);
    LocalPrint(ctx, line);
  }
  LocalPrint(ctx, "");
  EndStartup();
}

// The file layer's account of the failed create says what stood in the way
// (a directory, a device, a missing directory, no room).
[[noreturn]] void CannotCreate(Context& ctx, std::string_view text, const FileError& error) {
  NoteError(ctx, text, error.text);
  LocalColour(ctx, Blinking(kWhite));
  LocalPrint(ctx, "");
  LocalPrint(ctx, text);
  LocalColour(ctx, kLightGrey);
  LocalPrint(ctx, "Going down.");
  EndStartup();
}

// Without the new month on disk every later start would clear the players
// again, so no reset runs until the file can be written.
void CannotRecordMonth(Context& ctx, const std::string& why) {
  LocalColour(ctx, kWhite);
  TellSysop(ctx, "(LOCAL) Unable to write BRIXO.DAT: the new month cannot be recorded.", why);
  TellSysop(ctx, "(LOCAL) BUSER.DAT is not reset until BRIXO.DAT can be written.", "");
  LocalColour(ctx, kLightGrey);
}

// The month test, the reset and the rewrite of the month run under the game
// data file's lock, so two nodes starting at the turn of a month clear the
// player file once. The new month is written only once the reset is in place:
// a start after an interrupted reset does it again.
void CheckMonth(Context& ctx, const std::string& file, int16_t month) {
  const LockWait wait = NodeLockWait(ctx, "BRIXO.DAT", /*stop_on_hangup=*/true);
  // Another node holds the file and has stalled, or this start was told to
  // stop. That node does the reset, or, if it dies first, the next start
  // does. Rewriting the month here would cost the month its reset.
  const auto left_to_later = [](const FileError& error) {
    if (!HangupMarked())
      TellStderr(error.text + "; the month is left to a later start");
  };
  // Nearly every start finds the month current, and reads it without a
  // lock: the new month is written, whole, only once the reset is in place,
  // so a current month means a finished reset. Under a lock every start of
  // a busy BBS would queue behind the others, and shared locks taken
  // without pause would keep the resetting node from its exclusive one.
  int reader = -1;
  if (FileOpen(file, kRead, kShareDenyNone, reader) == kFileOk) {
    FileGuard read_guard(reader);
    if (ReadMonth(reader) == month)
      return;
  }
  // The month is due: another node is most likely resetting now. Its
  // waiters wait sharing, and wake together when it is done to find the new
  // month; waiting for the exclusive lock each would take it one after
  // another only to find the same, and the last start of a busy BBS's burst
  // would wait for every other one.
  int sharing = -1;
  if (FileOpenLocked(file, kRead, sharing, wait) == kFileOk) {
    FileGuard shared_guard(sharing);
    if (ReadMonth(sharing) == month)
      return;
  }
  int handle = -1;
  const FileError opened = FileOpenLocked(file, kReadWrite, handle, wait);
  if (opened == kSharingViolation)
    return left_to_later(opened);
  if (opened == 2) {
    // Gone since the existence test: holds no month; made anew, and no reset runs.
    (void)CreateGameDataFile(file, month);
    return;
  }
  const bool writable = opened == kFileOk;
  const std::string why = writable ? std::string() : opened.text;
  if (!writable && FileOpenLocked(file, kRead, handle, wait) != kFileOk)
    handle = -1;
  FileGuard guard(handle);
  const int16_t stored = ReadMonth(handle);
  if (stored == month)
    return;
  if (!writable) {
    CannotRecordMonth(ctx, why);
    return;
  }
  const bool has_month = stored >= 1 && stored <= 12;
  // A player file not made yet has nothing to clear.
  // A hang-up or signal that stops the reset ends the start as one does
  // anywhere else (status 0); the month stays, so the next start resets.
  // Only a player file that is not there has nothing to clear: one that
  // cannot be read fails the reset rather than lose the month's.
  if (has_month && FileFind(kPlayerFile, kFollowShared) != kFileNotFound && !MonthlyReset(ctx))
    throw ProgramEnd{ctx.visit.outcome == VisitOutcome::kHangup ? 0 : 1};
  if (const FileError err = RecordMonth(file, handle, month); err != kFileOk)
    CannotRecordMonth(ctx, err.text);
}

// A text about a bare name in the working directory with the directory's
// absolute path before it, so the sysop sees where the program looked.
std::string InWorkingDirectory(const std::string& text) {
  std::error_code err;
  std::string dir = std::filesystem::current_path(err).string();
  if (err || dir.empty())
    return text;
  if (dir.back() != '/')
    dir += '/';
  return dir + text;
}

}  // namespace

void CheckDataFiles(Context& ctx) {
  const std::string_view path = ctx.DropFilePath();
  if (path.size() > kMaxNameLength || !FileExists(path)) {
    NoteError(ctx, "ABNORMAL TERMINATION - Unable to locate drop file.", UnreadableFileText(path));
    ShowUsage(ctx);
  }

  // Without its title screen the working directory is no door directory:
  // nothing is made in it.
  if (!FileExists("brixoin.ans")) {
    LocalColour(ctx, kWhite);
    LocalPrint(ctx, "");
    LocalPrint(ctx, "BRIXOIN.ANS not found. This file is mandatory.");
    NoteError(ctx, "BRIXOIN.ANS not found. This file is mandatory.",
              InWorkingDirectory(UnreadableFileText("brixoin.ans")));
    LocalColour(ctx, kLightGrey);
    LocalPrint(ctx, "Going down.");
    LocalPrint(ctx, "");
    EndStartup();
  }

  // BRIXO.DAT and BUSER.LCK go with the player file, wherever its link leads.
  const SideFiles side = FindSideFiles();
  if (!side.error.empty()) {
    NoteError(ctx, "UNABLE TO USE BRIXO.DAT", side.error);
    LocalColour(ctx, Blinking(kWhite));
    LocalPrint(ctx, "");
    LocalPrint(ctx, "UNABLE TO USE BRIXO.DAT");
    LocalColour(ctx, kLightGrey);
    LocalPrint(ctx, "Going down.");
    EndStartup();
  }
  const std::string month_file = side.GameData();
  const int16_t month = Today(*ctx.io.clock).month;
  // A door directory whose player file has just been linked to a shared one
  // brings the month it kept, so that a reset due is not passed over; made
  // only where no file is, so two nodes at once make it once.
  if (const int kept = side.Shared() ? ReadStoredMonth(kGameDataFile) : 0;
      kept != 0 && !FileExists(month_file)) {
    const auto bytes = MonthBytes(static_cast<int16_t>(kept));
    (void)CreateWholeFile(ResolveName(month_file), {bytes.data(), bytes.size()});
  }
  if (FileExists(month_file)) {
    CheckMonth(ctx, month_file, month);
  } else {
    LocalColour(ctx, kWhite);
    LocalPrint(ctx, "");
    LocalPrint(ctx, "BRIXO.DAT not found, initializing.");
    const Created made = CreateGameDataFile(month_file, month);
    if (made.result == Creation::kNotCreated)
      CannotCreate(ctx, "UNABLE TO CREATE BRIXO.DAT", made.error);
    if (made.result == Creation::kNotWritten) {
      NoteError(ctx, "BRIXO.DAT not found, initializing.", FileErrorText("BRIXO.DAT", made.err));
      EndStartup();
    }
    LocalColour(ctx, kLightGrey);
    LocalPrint(ctx, "Data file initialized.");
    LocalPrint(ctx, "");
  }

  if (!FileExists(kPlayerFile, kFollowShared)) {
    LocalColour(ctx, kWhite);
    LocalPrint(ctx, "");
    LocalPrint(ctx, "BUSER.DAT not found, initializing.");
    if (const FileError err = CreatePlayerFile(); err != kFileOk)
      CannotCreate(ctx, "UNABLE TO CREATE BUSER.DAT", err);
    LocalColour(ctx, kLightGrey);
    LocalPrint(ctx, "Data file initialized.");
    LocalPrint(ctx, "");
  }
}

LockWait NodeLockWait(Context& ctx, std::string_view file, bool stop_on_hangup) {
  return NoticedLockWait(
      file,
      [&ctx](const std::string& text) {
        LocalPrint(ctx, text);
        // Before the drop file is read, or with no console, nobody sees the
        // local screen yet.
        if (ctx.io.mirror != nullptr)
          ctx.io.mirror->Refresh(ctx.io.console);
        else
          TellStderr(text);
      },
      [stop_on_hangup] { return !(stop_on_hangup && HangupMarked()); });
}

void TellSysop(Context& ctx, std::string_view text, std::string_view detail) {
  LocalPrint(ctx, text);
  std::string line(text);
  if (!detail.empty())
    line += " (" + std::string(detail) + ")";
  TellStderr(line);
}

}  // namespace brixo
