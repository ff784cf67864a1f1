// The start-up checks: drop file, game data file, player file, title screen,
// and the monthly reset at the first start of a new month.
#include "players/datafiles.h"

#include <array>
#include <cerrno>
#include <string>

#include "door/status.h"
#include "dosfile/dosfile.h"
#include "players/admission.h"
#include "players/player_record.h"
#include "term/output.h"
#include "term/visit_end.h"

namespace brixo {
namespace {

constexpr int16_t kNoMonth = 13;

[[noreturn]] void EndStartup() {
  throw ProgramEnd{1};
}

[[noreturn]] void ShowUsage(Context& ctx) {
  LocalColour(ctx, 31);
  LocalPrint(ctx, "");
  LocalPrint(ctx, "ABNORMAL TERMINATION - ", false);
  LocalColour(ctx, 7);
  LocalPrint(ctx, "Unable to locate drop file.");
  LocalPrint(ctx, "");
  LocalPrint(ctx, "Brixo is envoked as follows -");
  LocalPrint(ctx, "");
  for (const char* line : {"BRIXO c:\\ra\\dorinfo1.def  <----- QBBS\\RA\\RBBS\\SBBS",
                           "BRIXO c:\\phnx\\info.bbs    <----- Phoenix RCS",
                           "BRIXO c:\\gap\\door.sys     <----- GAP\\PCB\\etc."}) {
    ctx.io.console.SetCursor(ctx.io.console.Row(), 14);
    LocalPrint(ctx, line);
  }
  LocalPrint(ctx, "");
  EndStartup();
}

std::array<char, 2> MonthBytes(int16_t month) {
  const auto value = static_cast<uint16_t>(month);
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// Called right after the failed create, which left its errno.
[[noreturn]] void CannotCreate(Context& ctx, std::string_view text, std::string_view file) {
  NoteError(ctx, text, FileErrorText(file, errno));
  LocalColour(ctx, 31);
  LocalPrint(ctx, "");
  LocalPrint(ctx, text);
  LocalColour(ctx, 7);
  LocalPrint(ctx, "Going down.");
  EndStartup();
}

// The month test, the reset and the rewrite of the month run under the game
// data file's lock, so two nodes starting at the turn of a month clear the
// player file once. The new month is written only once the reset is in place:
// a start after an interrupted reset does it again.
void CheckMonth(Context& ctx, int16_t month) {
  const auto today = MonthBytes(month);
  int handle = -1;
  const FileError opened = FileOpenLocked(kGameDataFile, kReadWrite, handle);
  if (opened == kSharingViolation) {
    // Another node is checking the month right now; it does the reset, or,
    // if it dies first, the next start does. Rewriting the month here would
    // cost the month its reset.
    return;
  }
  if (opened != kFileOk) {
    // Unreadable: holds no month; rewritten, and no reset runs.
    if (FileCreate(kGameDataFile, 0, handle) != kFileOk)
      return;
    FileGuard created(handle);
    size_t done = 0;
    FileWrite(handle, today.data(), today.size(), done);
    return;
  }
  FileGuard guard(handle);
  std::array<char, 2> bytes{};
  size_t done = 0;
  int16_t stored = kNoMonth;
  if (FileRead(handle, bytes.data(), bytes.size(), done) == kFileOk) {
    stored = static_cast<int16_t>(static_cast<unsigned char>(bytes[0]) |
                                  (static_cast<unsigned char>(bytes[1]) << 8));
  }
  if (stored == month)
    return;
  const bool has_month = stored >= 1 && stored <= 12;
  // A player file not made yet has nothing to clear.
  if (has_month && FileExists(kPlayerFile) && !MonthlyReset(ctx))
    EndStartup();
  FileSeek(handle, 1);
  FileWrite(handle, today.data(), today.size(), done);
}

}  // namespace

void CheckDataFiles(Context& ctx) {
  const std::string& tail = ctx.command_tail;
  const size_t start = tail.find_first_not_of(' ');
  const std::string_view path =
      start == std::string::npos ? std::string_view{} : std::string_view(tail).substr(start);
  if (!FileExists(path)) {
    NoteError(ctx, "ABNORMAL TERMINATION - Unable to locate drop file.", UnreadableFileText(path));
    ShowUsage(ctx);
  }

  const int16_t month = ParseDateText(ctx.io.clock->DateText()).month;
  int handle = -1;
  size_t done = 0;
  if (FileExists(kGameDataFile)) {
    CheckMonth(ctx, month);
  } else {
    LocalColour(ctx, 15);
    LocalPrint(ctx, "");
    LocalPrint(ctx, "BRIXO.DAT not found, initializing.");
    if (FileCreate(kGameDataFile, 0, handle) != kFileOk)
      CannotCreate(ctx, "UNABLE TO CREATE BRIXO.DAT", "BRIXO.DAT");
    FileGuard guard(handle);
    const auto bytes = MonthBytes(month);
    if (FileWrite(handle, bytes.data(), bytes.size(), done) != kFileOk) {
      NoteError(ctx, "BRIXO.DAT not found, initializing.", FileErrorText("BRIXO.DAT", errno));
      EndStartup();
    }
    LocalColour(ctx, 7);
    LocalPrint(ctx, "Data file initialized.");
    LocalPrint(ctx, "");
  }

  if (!FileExists(kPlayerFile)) {
    LocalColour(ctx, 15);
    LocalPrint(ctx, "");
    LocalPrint(ctx, "BUSER.DAT not found, initializing.");
    if (FileCreate(kPlayerFile, 0, handle) != kFileOk)
      CannotCreate(ctx, "UNABLE TO CREATE BUSER.DAT", "BUSER.DAT");
    FileClose(handle);
    LocalColour(ctx, 7);
    LocalPrint(ctx, "Data file initialized.");
    LocalPrint(ctx, "");
  }

  if (!FileExists("brixoin.ans")) {
    LocalColour(ctx, 15);
    LocalPrint(ctx, "");
    LocalPrint(ctx, "BRIXOIN.ANS not found. This file is mandatory.");
    NoteError(ctx, "BRIXOIN.ANS not found. This file is mandatory.",
              UnreadableFileText("brixoin.ans"));
    LocalColour(ctx, 7);
    LocalPrint(ctx, "Going down.");
    LocalPrint(ctx, "");
    EndStartup();
  }
}

}  // namespace brixo
