// Admission of a caller, the save of his record and the monthly reset.
// Every node of the BBS shares the player file: a save locks its caller's
// record, an append the file's end, the reset the whole file, each for the
// few milliseconds it needs, never across a prompt.
#include "players/admission.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "door/dropfile.h"
#include "door/status.h"
#include "dosfile/dosfile.h"
#include "dosfile/sidefile.h"
#include "game/money.h"
#include "platform/line.h"
#include "platform/pc_colour.h"
#include "platform/posix/ascii.h"
#include "platform/version.h"
#include "players/datafiles.h"
#include "players/core/days.h"
#include "players/core/month_file.h"
#include "players/core/month_standings.h"
#include "players/core/player_file.h"
#include "players/core/record.h"
#include "players/core/save_journal.h"
#include "players/core/side_files.h"
#include "players/core/visit_note.h"
#include "term/input.h"
#include "term/output.h"
#include "term/visit_end.h"

namespace brixo {
namespace {

constexpr const char* kStartMoney = "1000";
// How long a save waits for the player file's lock before its record goes to
// the journal: well inside the few seconds a caller waits for his goodbye.
constexpr auto kSaveLockBound = std::chrono::seconds(2);
// Byte N-1 of BUSER.LCK is locked while record N's caller is on a node. A
// side file, so that the marks never stand in the way of the player file's
// own lock (the reset, appends and saves of other callers); beside the
// player file, so that every door directory sharing it sees the marks.
const std::string& InUseFile(Context& ctx) {
  if (ctx.record_mark_file.empty())
    ctx.record_mark_file = FindSideFiles().Marks();
  return ctx.record_mark_file;
}

struct SearchResult {
  int32_t count = 0;  // whole records read, the match included
  bool found = false;
  bool interrupted = false;  // a hang-up or a signal stopped it
  std::string record;
};

// Reads the file from its position until a record's name field equals `key`
// (exactly: case and leading blanks count). A failed or short read is the end.
// With stop_on_hangup a hang-up or signal ends it too (interrupted).
SearchResult FindRecord(int handle, std::string_view key, bool stop_on_hangup) {
  SearchResult result;
  RecordBlocks blocks(handle);
  for (;;) {
    if (stop_on_hangup && HangupMarked()) {
      result.interrupted = true;
      return result;
    }
    const std::span<char> got = blocks.Next();
    for (size_t at = 0; at < got.size(); at += kRecordSize) {
      ++result.count;
      const std::string_view record(got.data() + at, kRecordSize);
      if (record.substr(kNameAt, kNameWidth) == key) {
        result.found = true;
        result.record = record;
        return result;
      }
    }
    if (blocks.ended())
      return result;
  }
}

int64_t RecordStart(int32_t record_number) {
  return static_cast<int64_t>(record_number - 1) * static_cast<int64_t>(kRecordSize);
}

enum class Mark { kTaken, kInUse, kNone };

// The slot each visit wrote in BUSER.WHO (players/core/visit_note.h): the
// file and the record, so that the slot zeroed at the end is that one. By
// visit, as a test holds several in one process; a node holds one.
struct NotedVisit {
  dev_t dev = 0;
  ino_t ino = 0;
  int32_t record = 0;
};
NotedVisit& Noted(const Context& ctx) {
  static std::map<const Context*, NotedVisit> noted;
  return noted[&ctx];
}

// Writes `bytes` over record `record`'s slot, in the file that was noted
// when `noted_only`. Nothing when the file cannot be had or trusted as the
// marks' own, or has a second name (the bytes would land in a file
// elsewhere): the visit goes on, only unseen by brixo-sysop who.
void WriteVisitSlot(Context& ctx, int32_t record, std::string_view bytes, bool noted_only) {
  const std::string& marks = InUseFile(ctx);
  const SideFile file =
      OpenSideFile(marks.substr(0, marks.rfind('/') + 1) + kVisitsFile, SideUse::kMarks);
  struct stat st {};
  if (!file || file.TrustedBeside(kPlayerFile) || ::fstat(file.get(), &st) != 0 || st.st_nlink != 1)
    return;
  if (noted_only && (st.st_dev != Noted(ctx).dev || st.st_ino != Noted(ctx).ino))
    return;
  (void)file.ShareAccessOf(kPlayerFile);
  const off_t at = static_cast<off_t>(record - 1) * static_cast<off_t>(kVisitSlot);
  if (::lseek(file.get(), at, SEEK_SET) != at || WriteEntry(file.get(), bytes) != 0)
    return;
  Noted(ctx) = {st.st_dev, st.st_ino, record};
}

// Tells brixo-sysop who is on record `record` from this node, and since when.
void NoteVisit(Context& ctx, int32_t record) {
  VisitNote note;
  note.since = std::time(nullptr);
  note.pid = static_cast<long>(::getpid());
  note.caller = ctx.session.CallerName;
  note.node = std::string(ctx.DropFilePath());
  if (!note.node.empty() && note.node[0] != '/') {
    char here[4096];
    if (::getcwd(here, sizeof here) != nullptr)
      note.node = std::string(here) + "/" + note.node;
  }
  WriteVisitSlot(ctx, record, EncodeVisitNote(note), /*noted_only=*/false);
}

// Zeroes the slot this visit wrote, while its mark still stands: no other
// node can have taken that record's slot meanwhile.
void ClearVisitNote(Context& ctx) {
  if (Noted(ctx).record == 0)
    return;
  WriteVisitSlot(ctx, Noted(ctx).record, std::string(kVisitSlot, '\0'), /*noted_only=*/true);
  Noted(ctx) = {};
}

// Marks record `record_number` as in use by this visit. kInUse when another
// node holds it; kNone when the side file cannot be had (a read-only door
// directory) or trusted (a link in its place, a stranger's file): the visit
// then goes on unmarked, as it would without the file.
// True when BUSER.LCK still names the file open as `fd`.
bool NamedMark(Context& ctx, int fd) {
  struct stat held {
  }, named{};
  return ::fstat(fd, &held) == 0 && ::lstat(ResolveName(InUseFile(ctx)).c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

Mark MarkRecord(Context& ctx, int32_t record_number, int again = 3) {
  SideFile marks = OpenSideFile(InUseFile(ctx), SideUse::kMarks);
  SideError unusable = marks ? marks.TrustedBeside(kPlayerFile) : marks.error();
  if (unusable) {
    // Told once a visit: a link or a stranger's file in its place is worth
    // the sysop's look, a read-only door directory is not (EACCES, EROFS).
    static bool told = false;
    if (!told && unusable.err != EACCES && unusable.err != EROFS) {
      told = true;
      TellStderr(unusable.text + "; the visit goes on without its in-use mark");
    }
    return Mark::kNone;
  }
  // Nodes that run as different users of one group share the marks: the
  // side file takes the player file's group and permissions.
  (void)marks.ShareAccessOf(kPlayerFile);
  auto guard = std::make_unique<FileGuard>(marks.Release());
  const int handle = guard->get();
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(record_number - 1);
  range.l_len = 1;
  while (::fcntl(handle, F_OFD_SETLK, &range) != 0) {
    if (errno == EINTR)
      continue;
    return errno == EAGAIN || errno == EACCES ? Mark::kInUse : Mark::kNone;
  }
  // Deleted or replaced between the open and the lock: a mark on a file the
  // name no longer refers to guards nobody; taken again on the one it does.
  if (!NamedMark(ctx, handle))
    return again > 0 ? MarkRecord(ctx, record_number, again - 1) : Mark::kNone;
  ctx.record_mark = std::move(guard);
  return Mark::kTaken;
}

void ReleaseMark(Context& ctx) {
  if (ctx.record_mark)
    ClearVisitNote(ctx);
  ctx.record_mark.reset();
}

}  // namespace

void KeepRecordMark(Context& ctx) {
  if (!ctx.record_mark || ctx.game.RecordNumber <= 0 || NamedMark(ctx, ctx.record_mark->get()))
    return;
  // BUSER.LCK was deleted or replaced during the visit: the mark moves to
  // the file the name refers to now (made anew when gone), or, when that
  // cannot be had, stays where it was.
  std::unique_ptr<FileGuard> old = std::move(ctx.record_mark);
  if (MarkRecord(ctx, ctx.game.RecordNumber) != Mark::kTaken)
    ctx.record_mark = std::move(old);
  else
    NoteVisit(ctx, ctx.game.RecordNumber);
}

namespace {

// A stored amount as the visit uses it: a damaged one (letters, a sign, two
// points) or an empty one counts as "0".
std::string StoredAmount(const std::string& text) {
  return IsValidAmount(text) ? text : "0";
}

[[noreturn]] void RefuseCaller(Context& ctx) {
  ReleaseMark(ctx);
  SetOutcome(ctx, VisitOutcome::kRefused);
  DualPrint(ctx, kWhite, kBlack, "Trying to pull a fast one, eh?", true);
  DualPrint(ctx, kLightMagenta, kBlack, "You may only play BRIXO once per day. Sorry!", true);
  DualPrint(ctx, kLightMagenta, kBlack, " ", true);
  DualPrint(ctx, kLightGrey, kBlack, "Returning you to the BBS posthaste...", true);
  CallLeaveWithoutSaving(ctx);
}

// The same name is playing on another node right now.
[[noreturn]] void RefuseInUse(Context& ctx) {
  SetOutcome(ctx, VisitOutcome::kInUse);
  DualPrint(ctx, kWhite, kBlack, "You are already playing BRIXO on another node!", true);
  DualPrint(ctx, kLightMagenta, kBlack, "One game at a time, please.", true);
  DualPrint(ctx, kLightMagenta, kBlack, " ", true);
  DualPrint(ctx, kLightGrey, kBlack, "Returning you to the BBS posthaste...", true);
  CallLeaveWithoutSaving(ctx);
}

// The record as it stands now that this visit holds its mark: another node's
// save may have landed between the search and the mark. Read under the
// shared lock: a rewrite of brixo-sysop that looked at the marks before this
// one was taken holds the file until its new file is in place, and a save at
// the visit's end must not undo it.
std::string ReadRecordAgain(Context& ctx, int32_t record_number) {
  int handle = -1;
  const LockWait wait = NodeLockWait(ctx, "BUSER.DAT", /*stop_on_hangup=*/false);
  if (const FileError err = FileOpenLocked(kPlayerFile, kRead | kFollowShared, handle, wait);
      err != kFileOk)
    CriticalPlayerFileError(ctx, err);
  FileGuard guard(handle);
  FileSeek(handle, RecordStart(record_number) + 1);
  std::string bytes(kRecordSize, '\0');
  size_t done = 0;
  // Short when records moved and the file ends before it: the caller's
  // search goes round again.
  if (const FileError err = FileRead(handle, bytes.data(), bytes.size(), done); err > 0)
    CriticalPlayerFileError(ctx, err);
  bytes.resize(done);
  return bytes;
}

// The opening questions of a new caller; leaves the visit when he declines.
void WelcomeNewCaller(Context& ctx) {
  DualPrint(ctx, kBlack, kLightGrey, " BRIXO v" + std::string(kVersion) + " ", false);
  DualPrint(ctx, kLightGrey, kBlack, "The card game of nerve and odds - monthly tournament", true);
  DualPrint(ctx, kLightGrey, kBlack, " ", true);
  DualPrint(ctx, kLightGrey, kBlack,
            "This game REQUIRES both ANSI/VT100 emulation and the extended IBM character set.",
            true);
  std::string keys = "yYnN\r";
  ctx.game.AbortCode =
      GetInput(ctx, kLightGrey, kBlack, "Do you wish to continue? (Y/n)", keys, 60, 1);
  if (ctx.game.AbortCode != kAnswered || keys == "n" || keys == "N") {
    SetOutcome(ctx, ctx.game.AbortCode != kAnswered ? OutcomeOfAbort(ctx.game.AbortCode)
                                                    : VisitOutcome::kDeclined);
    CallLeaveWithoutSaving(ctx);
  }
  if (ctx.session.LocalMode == 0 && ctx.session.AnsiEnabled == 0) {
    keys = "yYnN\r";
    ctx.game.AbortCode =
        GetInput(ctx, kLightGrey, kBlack, "Do you wish to turn ANSI colors on? (y/N)", keys, 60, 0);
    if (ctx.game.AbortCode == kAnswered && (keys == "y" || keys == "Y")) {
      ctx.session.AnsiEnabled = 1;
    }
  }
}

// Appends the new caller's record under the lock, after searching again: a
// node that appended the same name meanwhile made the record to use. Returns
// true when this node wrote it. A write or flush that fails cuts the file
// back to its old length and ends the visit as a critical error, so nothing
// of this caller is left for a later save to land on.
bool AppendRecord(Context& ctx, std::string_view key, PlayerRecord& record) {
  int handle = -1;
  const LockWait wait = NodeLockWait(ctx, "BUSER.DAT", /*stop_on_hangup=*/false);
  // The end's lock: appends go one after another, beside the saves.
  if (const FileError err = FileOpenRangeLocked(kPlayerFile, kReadWrite | kFollowShared,
                                                FileEndRange(), handle, wait);
      err != kFileOk)
    CriticalPlayerFileError(ctx, err);
  FileGuard guard(handle);
  // Not stopped by a hang-up: the caller has agreed to play, and his record
  // is made even if he is gone a moment later. The file is a regular one, so
  // the search ends.
  const SearchResult again = FindRecord(handle, key, false);
  if (again.found) {
    if (MarkRecord(ctx, again.count) == Mark::kInUse)
      RefuseInUse(ctx);
    record = DecodeRecord(again.record);
    ctx.game.RecordNumber = again.count;
    return false;
  }
  const int32_t number = again.count + 1;
  if (MarkRecord(ctx, number) == Mark::kInUse) {
    // Only a node whose own append failed holds a mark past the end, and it
    // is on its way out without writing.
    ReleaseMark(ctx);
  }
  // Right after the last whole record, so that the record number names these
  // bytes even when a partial record ends the file.
  const int64_t end = RecordStart(number);
  FileSeek(handle, end + 1);
  const auto bytes = EncodeRecord(record);
  size_t done = 0;
  FileError written = FileWrite(handle, bytes.data(), bytes.size(), done);
  if (written == kFileOk)
    written = FileFlush(handle);
  if (written != kFileOk) {
    ctx.error_detail = PlayerFileError(written);
    (void)FileTruncate(handle, end);
    (void)FileFlush(handle);
    ReleaseMark(ctx);
    CallCriticalErrorExit(ctx);
  }
  ctx.game.RecordNumber = number;
  ctx.record_appended = true;
  return true;
}

bool ResetFailed(Context& ctx, std::string_view text, const FileError& error) {
  // The file layer's own account names the file and says what it was.
  NoteError(ctx, text, error.text);
  LocalColour(ctx, kLightGrey, kBlack);
  ctx.io.console.Clear();
  LocalPrint(ctx, text);
  return false;
}

}  // namespace

// The file layer's account of a failure, for the sysop, as "BUSER.DAT: ..."
// like the other texts about the player file; the layer names it as found on
// disk (or its temporary, or where its link leads), or not at all where it
// only had a handle ("write: No space left on device").
std::string PlayerFileError(const FileError& error) {
  if (AsciiUpper(error.file) == "BUSER.DAT" && !error.reason.empty())
    return "BUSER.DAT: " + error.reason;
  if (AsciiUpper(error.file).find("BUSER.DAT") != std::string::npos)
    return error.text;
  return "BUSER.DAT: " + (error.text.empty() ? std::string("not written") : error.text);
}

void CriticalPlayerFileError(Context& ctx, const FileError& error) {
  if (ctx.error_detail.empty())
    ctx.error_detail = PlayerFileError(error);
  CallCriticalErrorExit(ctx);
}

void AdmitPlayer(Context& ctx) {
  GameState& game = ctx.game;
  const std::string key = PadField(ctx.session.CallerName, kNameWidth);
  // Saves that could not have the lock are applied before anyone's record is
  // read; should the file stay held, the start goes on as before.
  if (JournalWaiting()) {
    int handle = -1;
    const LockWait wait = NodeLockWait(ctx, "BUSER.DAT", /*stop_on_hangup=*/true);
    if (FileOpenLocked(kPlayerFile, kReadWrite | kFollowShared, handle, wait) == kFileOk) {
      FileGuard guard(handle);
      if (const JournalApplied applied = ApplyJournal(handle); applied.error)
        TellStderr(applied.error.text);
    }
  }
  SearchResult found;
  for (;;) {
    {
      int handle = -1;
      if (const FileError err =
              FileOpen(kPlayerFile, kRead | kFollowShared, kShareDenyNone, handle);
          err != kFileOk)
        CriticalPlayerFileError(ctx, err);
      FileGuard guard(handle);
      found = FindRecord(handle, key, true);
    }
    // The caller is gone (or the sysop stopped the node) before he was admitted.
    if (found.interrupted) {
      SetOutcome(ctx, VisitOutcome::kHangup);
      CallLeaveWithoutSaving(ctx);
    }
    if (!found.found)
      break;
    const Mark mark = MarkRecord(ctx, found.count);
    if (mark == Mark::kInUse)
      RefuseInUse(ctx);
    if (mark == Mark::kNone)
      break;
    found.record = ReadRecordAgain(ctx, found.count);
    // Records move only when the sysop's program removes one meanwhile: a
    // record that is no longer this caller's sends the search round again.
    if (std::string_view(found.record).substr(0, kNameWidth) == key)
      break;
    ReleaseMark(ctx);
  }
  game.AbortCode = kAnswered;
  const Date today = Today(*ctx.io.clock);

  PlayerRecord record;
  bool returning = found.found;
  if (returning) {
    record = DecodeRecord(found.record);
    game.RecordNumber = found.count;
  }
  if (!returning) {
    WelcomeNewCaller(ctx);
    record.Name = ctx.session.CallerName;
    record.AnsiFlag = ctx.session.AnsiEnabled;
    record.Plays = 0;
    record.Money = kStartMoney;
    record.Best = kStartMoney;
    record.LastDate = PackDate(today.month, today.day, today.year);
    returning = !AppendRecord(ctx, key, record);
  }
  // Also for a new caller whose twin on another node appended first and has
  // finished: that record was made today.
  if (returning && PlayedOn(record.LastDate, today))
    RefuseCaller(ctx);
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
  // Only an admitted caller's visit is told to brixo-sysop who.
  if (ctx.record_mark)
    NoteVisit(ctx, game.RecordNumber);
}

SaveResult SavePlayer(Context& ctx) {
  const GameState& game = ctx.game;
  // Before admission the caller owns no record, and nothing else is written.
  if (game.RecordNumber <= 0)
    return SaveResult::kSaved;
  // What the caller was shown last (the quit prompt's erase) reaches him
  // now, not after a save that may wait for its lock.
  if (ctx.io.line)
    ctx.io.line->Pump();

  PlayerRecord record;
  record.Name = ctx.session.CallerName;
  record.AnsiFlag = ctx.session.AnsiEnabled;
  record.Plays = game.Plays;
  record.Money = game.Money;
  const std::string best = game.Best.empty() ? "0" : game.Best;
  record.Best = DecCompare(game.Money, best) == 1 ? game.Money : best;
  const Date today = Today(*ctx.io.clock);
  record.LastDate = PackDate(today.month, today.day, today.year);

  int handle = -1;
  // Saves hold the lock for a millisecond or two: one that waits this long
  // without the holder's moving, or this long at all, waits behind a stalled
  // or hostile holder, and the record goes to the journal instead.
  const auto started = std::chrono::steady_clock::now();
  const LockWait wait(
      [started](int) { return std::chrono::steady_clock::now() - started < kSaveLockBound; },
      static_cast<int>(std::chrono::milliseconds(kSaveLockBound).count()));
  // The caller's own record: saves of other records go side by side.
  const auto record_range = [](int64_t start) {
    return FileRange{start, static_cast<int64_t>(kRecordSize)};
  };
  if (const FileError err =
          FileOpenRangeLocked(kPlayerFile, kReadWrite | kFollowShared,
                              record_range(RecordStart(game.RecordNumber)), handle, wait);
      err != kFileOk) {
    if (err == kSharingViolation) {
      const auto bytes = EncodeRecord(record);
      if (!JournalSave(game.RecordNumber, {bytes.data(), bytes.size()})) {
        ReleaseMark(ctx);
        ctx.visit.outcome = VisitOutcome::kJournaled;
        return SaveResult::kJournaled;
      }
    }
    ctx.error_detail = PlayerFileError(err);
    return SaveResult::kNotOpened;
  }
  FileGuard guard(handle);
  int64_t at = RecordStart(game.RecordNumber);
  const int64_t size = FileSize(handle);
  // What the record holds now, to put back if the new bytes do not get to
  // the disk whole.
  std::string old(kRecordSize, '\0');
  size_t kept = 0;
  {
    int reader = -1;
    if (const FileError err = FileOpen(kPlayerFile, kRead | kFollowShared, kShareDenyNone, reader);
        err != kFileOk) {
      ctx.error_detail = PlayerFileError(err);
      return SaveResult::kNotOpened;
    }
    FileGuard read_guard(reader);
    // The read's failure, or kFileOk (a short read included).
    const auto read_at = [&](int64_t start) {
      FileSeek(reader, start + 1);
      kept = 0;
      FileError err = FileRead(reader, old.data(), kRecordSize, kept);
      return err <= 0 ? FileError() : err;
    };
    if (const FileError err = read_at(at); err != kFileOk) {
      ctx.error_detail = PlayerFileError(err);
      return SaveResult::kNotWritten;
    }
    // Records move only when the sysop's program removes or drops one while
    // this visit plays: the caller's record is then looked up again, and
    // added anew if it is gone, so that no other caller's record is written over.
    const std::string key = PadField(record.Name, kNameWidth);
    if (std::string_view(old.data(), kept).substr(0, kNameWidth) != key) {
      FileSeek(reader, 1);
      const SearchResult moved = FindRecord(reader, key, /*stop_on_hangup=*/false);
      at = RecordStart(moved.found ? moved.count : moved.count + 1);
      // That record's lock too, and the end's for one added anew.
      FileError locked = FileLockRange(handle, "BUSER.DAT", record_range(at), wait);
      if (locked == kFileOk && !moved.found)
        locked = FileLockRange(handle, "BUSER.DAT", FileEndRange(), wait);
      if (locked != kFileOk) {
        ctx.error_detail = PlayerFileError(locked);
        return SaveResult::kNotOpened;
      }
      if (const FileError err = read_at(at); err != kFileOk) {
        ctx.error_detail = PlayerFileError(err);
        return SaveResult::kNotWritten;
      }
    }
    old.resize(kept);
  }

  FileSeek(handle, at + 1);
  const auto bytes = EncodeRecord(record);
  size_t done = 0;
  FileError written = FileWrite(handle, bytes.data(), bytes.size(), done);
  if (written == kFileOk)
    written = FileFlush(handle);
  if (written == kFileOk) {
    // A close can still report a write the file system failed; the record
    // was flushed whole, but the sysop must hear of it.
    const FileError closed = FileClose(guard.release());
    if (closed != kFileOk)
      ctx.error_detail = PlayerFileError(closed);
    ReleaseMark(ctx);
    return closed == kFileOk ? SaveResult::kSaved : SaveResult::kNotWritten;
  }
  ctx.error_detail = PlayerFileError(written);
  // A record this visit appended, still the last one, goes again: the visit
  // leaves no trace. Otherwise the old bytes go back, and a file that ended
  // inside the record ends there again.
  // Another node may be appending after it: the end's lock, and the size again.
  if (ctx.record_appended && FileLockRange(handle, "BUSER.DAT", FileEndRange(), wait) == kFileOk &&
      FileSize(handle) == at + static_cast<int64_t>(kRecordSize)) {
    (void)FileTruncate(handle, at);
  } else {
    FileSeek(handle, at + 1);
    (void)FileWrite(handle, old.data(), old.size(), done);
    if (size < at + static_cast<int64_t>(kRecordSize))
      (void)FileTruncate(handle, size);
  }
  (void)FileFlush(handle);
  ReleaseMark(ctx);
  return SaveResult::kNotWritten;
}

bool MonthlyReset(Context& ctx) {
  const LockWait wait = NodeLockWait(ctx, "BUSER.DAT", /*stop_on_hangup=*/true);
  // The month BRIXO.DAT still holds is the one that ends: its month is
  // rewritten only once the reset is in place.
  const ResetOutcome reset = ResetPlayerFile(
      wait, [] { return HangupMarked(); },
      EndingMonth(ReadStoredMonth(FindSideFiles().GameData()), Today(*ctx.io.clock)));
  if (reset)
    return true;
  if (const ResetResult result = reset.error().result; result != ResetResult::kStopped)
    return ResetFailed(ctx, ResetFailureText(result), reset.error().error);
  SetOutcome(ctx, VisitOutcome::kHangup);
  ctx.error_detail = "BUSER.DAT: the monthly reset was stopped by a hang-up or signal";
  return false;
}

}  // namespace brixo
