// Admission of a caller, the save of his record and the monthly reset.
// Every node of the BBS shares the player file: each update takes the file's
// exclusive lock for the few milliseconds it needs, never across a prompt.
#include "players/admission.h"

#include <cerrno>
#include <string>

#include "door/status.h"
#include "dosfile/dosfile.h"
#include "game/money.h"
#include "platform/line.h"
#include "players/datafiles.h"
#include "players/player_record.h"
#include "term/input.h"
#include "term/output.h"
#include "term/visit_end.h"

namespace brixo {
namespace {

constexpr const char* kStartMoney = "1000";
// Records per read of the search: a large file is searched in few system calls.
constexpr size_t kSearchBlockRecords = 4096;
// Records per block of the reset: its memory stays the same whatever the file's size.
constexpr size_t kResetBlockRecords = 4096;
constexpr size_t kPlaysOffset = 42;
constexpr size_t kMoneyOffset = 44;

struct SearchResult {
  int32_t count = 0;  // whole records read, the match included
  bool found = false;
  std::string record;
};

// Reads the file from its position until a record's name field equals `key`
// (exactly: case and leading blanks count). A failed or short read is the end.
SearchResult FindRecord(int handle, std::string_view key) {
  SearchResult result;
  std::string block(kSearchBlockRecords * kRecordSize, '\0');
  for (;;) {
    size_t done = 0;
    const FileError err = FileRead(handle, block.data(), block.size(), done);
    if (err > 0)
      done = 0;
    const std::string_view got(block.data(), done);
    for (size_t at = 0; at + kRecordSize <= got.size(); at += kRecordSize) {
      ++result.count;
      if (got.substr(at, kNameWidth) == key) {
        result.found = true;
        result.record = got.substr(at, kRecordSize);
        return result;
      }
    }
    if (err != kFileOk)
      return result;
  }
}

// A stored amount as the visit uses it: a damaged one (letters, a sign, two
// points) or an empty one counts as "0".
std::string StoredAmount(const std::string& text) {
  return IsValidAmount(text) ? text : "0";
}

Date Today(Context& ctx) {
  return ParseDateText(ctx.io.clock->DateText());
}

// The packed year holds seven bits, so years are compared modulo 128: a
// caller who played today is refused in 2028 and after too.
bool PlayedToday(uint16_t last_date, const Date& today) {
  const Date last = UnpackDate(last_date);
  return last.month == today.month && last.day == today.day && (last.year - today.year) % 128 == 0;
}

[[noreturn]] void RefuseCaller(Context& ctx) {
  SetOutcome(ctx, VisitOutcome::kRefused);
  DualPrint(ctx, 15, 0, "Trying to pull a fast one, eh?", true);
  DualPrint(ctx, 13, 0, "You may only play BRIXO once per day. Sorry!", true);
  DualPrint(ctx, 13, 0, " ", true);
  DualPrint(ctx, 7, 0, "Returning you to the BBS posthaste...", true);
  CallLeaveWithoutSaving(ctx);
}

// The opening questions of a new caller; leaves the visit when he declines.
void WelcomeNewCaller(Context& ctx) {
  DualPrint(ctx, 0, 7, " BRIXO v1.0 ", false);
  DualPrint(ctx, 7, 0, "The card game of nerve and odds - monthly tournament", true);
  DualPrint(ctx, 7, 0, " ", true);
  DualPrint(ctx, 7, 0,
            "This game REQUIRES both ANSI/VT100 emulation and the extended IBM character set.",
            true);
  std::string keys = "yYnN\r";
  ctx.game.AbortCode = GetInput(ctx, 7, 0, "Do you wish to continue? (Y/n)", keys, 60, 1);
  if (ctx.game.AbortCode != kAnswered || keys == "n" || keys == "N") {
    SetOutcome(ctx, ctx.game.AbortCode != kAnswered ? OutcomeOfAbort(ctx.game.AbortCode)
                                                    : VisitOutcome::kDeclined);
    CallLeaveWithoutSaving(ctx);
  }
  if (ctx.session.LocalMode == 0 && ctx.session.AnsiEnabled == 0) {
    keys = "yYnN\r";
    ctx.game.AbortCode =
        GetInput(ctx, 7, 0, "Do you wish to turn ANSI colors on? (y/N)", keys, 60, 0);
    if (ctx.game.AbortCode == kAnswered && (keys == "y" || keys == "Y")) {
      ctx.session.AnsiEnabled = 1;
    }
  }
}

// Appends the new caller's record under the lock, after searching again: a
// node that appended the same name meanwhile made the record to use. Returns
// true when this node wrote it.
bool AppendRecord(Context& ctx, std::string_view key, PlayerRecord& record) {
  int handle = -1;
  const LockWait wait = NodeLockWait(ctx, "BUSER.DAT", /*stop_on_hangup=*/false);
  if (FileOpenLocked(kPlayerFile, kReadWrite, handle, wait) != kFileOk)
    CallCriticalErrorExit(ctx);
  FileGuard guard(handle);
  const SearchResult again = FindRecord(handle, key);
  if (again.found) {
    record = DecodeRecord(again.record);
    ctx.game.RecordNumber = again.count;
    return false;
  }
  // Right after the last whole record, so that RecordNumber names these bytes
  // even when a partial record ends the file.
  FileSeek(handle, static_cast<int64_t>(again.count) * static_cast<int64_t>(kRecordSize) + 1);
  const auto bytes = EncodeRecord(record);
  size_t done = 0;
  // A write cut short (a full disk) must not leave part of a record behind.
  if (FileWrite(handle, bytes.data(), bytes.size(), done) != kFileOk) {
    FileTruncate(handle, static_cast<int64_t>(again.count) * static_cast<int64_t>(kRecordSize));
  }
  ctx.game.RecordNumber = again.count + 1;
  return true;
}

bool ResetFailed(Context& ctx, std::string_view text) {
  // The file layer's own account names the file and says what it was.
  NoteError(ctx, text, LastFileProblem());
  LocalColour(ctx, 7, 0);
  ctx.io.console.Clear();
  LocalPrint(ctx, text);
  return false;
}

}  // namespace

void AdmitPlayer(Context& ctx) {
  GameState& game = ctx.game;
  const std::string key = PadField(ctx.session.CallerName, kNameWidth);
  SearchResult found;
  {
    int handle = -1;
    if (FileOpen(kPlayerFile, kRead, kShareDenyNone, handle) != kFileOk) {
      CallCriticalErrorExit(ctx);
    }
    FileGuard guard(handle);
    found = FindRecord(handle, key);
  }
  game.AbortCode = kAnswered;
  const Date today = Today(ctx);

  PlayerRecord record;
  bool returning = found.found;
  if (returning) {
    record = DecodeRecord(found.record);
    game.RecordNumber = found.count;
    if (PlayedToday(record.LastDate, today))
      RefuseCaller(ctx);
  } else {
    WelcomeNewCaller(ctx);
    record.Name = ctx.session.CallerName;
    record.AnsiFlag = ctx.session.AnsiEnabled;
    record.Plays = 0;
    record.Money = kStartMoney;
    record.Best = kStartMoney;
    record.LastDate = PackDate(today.month, today.day, today.year);
    returning = !AppendRecord(ctx, key, record);
  }
  if (returning) {
    game.Plays = record.Plays;
    game.Best = StoredAmount(record.Best);
  } else {
    // Taken as "0" by the end of the game and the save.
    game.Plays = 0;
    game.Best.clear();
  }

  game.Money = StoredAmount(record.Money);
  if (DecCompare(game.Money, kStartMoney) < 0)
    game.Money = kStartMoney;
  game.WinningsText = FormatMoney(game.Money);
}

bool SavePlayer(Context& ctx) {
  const GameState& game = ctx.game;
  // Before admission the caller owns no record, and nothing else is written.
  if (game.RecordNumber <= 0)
    return true;

  PlayerRecord record;
  record.Name = ctx.session.CallerName;
  record.AnsiFlag = ctx.session.AnsiEnabled;
  record.Plays = game.Plays;
  record.Money = game.Money;
  const std::string best = game.Best.empty() ? "0" : game.Best;
  record.Best = DecCompare(game.Money, best) == 1 ? game.Money : best;
  const Date today = Today(ctx);
  record.LastDate = PackDate(today.month, today.day, today.year);

  int handle = -1;
  const LockWait wait = NodeLockWait(ctx, "BUSER.DAT", /*stop_on_hangup=*/false);
  if (FileOpenLocked(kPlayerFile, kWrite, handle, wait) != kFileOk)
    return false;
  FileGuard guard(handle);
  FileSeek(handle,
           static_cast<int64_t>(game.RecordNumber - 1) * static_cast<int64_t>(kRecordSize) + 1);
  const auto bytes = EncodeRecord(record);
  size_t done = 0;
  FileWrite(handle, bytes.data(), bytes.size(), done);
  return true;
}

bool MonthlyReset(Context& ctx) {
  int handle = -1;
  const LockWait wait = NodeLockWait(ctx, "BUSER.DAT", /*stop_on_hangup=*/true);
  if (FileOpenLocked(kPlayerFile, kReadWrite, handle, wait) != kFileOk) {
    return ResetFailed(ctx, "(LOCAL) Error reading BUSER.DAT");
  }
  FileGuard guard(handle);
  // A new file renamed over the old one: a failure anywhere keeps every player.
  FileRewrite rewrite;
  if (rewrite.Begin(kPlayerFile) != kFileOk)
    return ResetFailed(ctx, "(LOCAL) Error writing BUSER.DAT");
  const std::string zero = PadField("0", kMoneyWidth);
  std::string block(kResetBlockRecords * kRecordSize, '\0');
  for (;;) {
    if (HangupMarked()) {
      // Nothing is changed yet; the next start does the reset.
      SetOutcome(ctx, VisitOutcome::kHangup);
      ctx.error_detail = "BUSER.DAT: the monthly reset was stopped by a hang-up or signal";
      return false;
    }
    size_t done = 0;
    const FileError err = FileRead(handle, block.data(), block.size(), done);
    if (err > 0)
      return ResetFailed(ctx, "(LOCAL) Error reading BUSER.DAT");
    // Only Plays and Money change; every other byte stays as it was. Bytes
    // after the last whole record are not written back.
    const size_t whole = done / kRecordSize * kRecordSize;
    for (size_t at = 0; at < whole; at += kRecordSize) {
      block[at + kPlaysOffset] = 0;
      block[at + kPlaysOffset + 1] = 0;
      block.replace(at + kMoneyOffset, kMoneyWidth, zero);
    }
    if (whole > 0 && rewrite.Write(block.data(), whole) != kFileOk)
      return ResetFailed(ctx, "(LOCAL) Error writing BUSER.DAT");
    if (err == kFileShort)
      break;
  }
  if (rewrite.Commit() != kFileOk)
    return ResetFailed(ctx, "(LOCAL) Error writing BUSER.DAT");
  return true;
}

}  // namespace brixo
