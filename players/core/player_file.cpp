/*
 * Reads the player file in blocks of whole records and performs the monthly reset on top of that.
 * RecordBlocks carries a record split between two reads over to the next block, and EveryBlock
 * drives it while asking for a stop. ResetPlayerFile takes the lock, applies the journal, begins
 * the copy, keeps the standings, and only then streams the cleared records into a new file. The
 * copy is committed before that file replaces the old one.
 */
#include "players/core/player_file.h"

#include "players/core/save_journal.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "players/core/month_standings.h"

namespace brixo {
namespace {

constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// Fails by throwing bad_alloc, as new does, so callers need no null check. The block must go back
// through munmap with the same size, which Unmap carries.
char* MapBlock(size_t size) {
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED)
    throw std::bad_alloc();
  return static_cast<char*>(block);
}

}  // namespace

void RecordBlocks::Unmap::operator()(char* block) const {
  ::munmap(block, size);
}

RecordBlocks::RecordBlocks(int handle, uint64_t limit)
    : handle_(handle),
      left_(limit),
      block_(MapBlock(kBlockRecords * kRecordSize), Unmap{kBlockRecords * kRecordSize}),
      block_size_(kBlockRecords * kRecordSize) {}

// The span lies in the reader's own buffer and is good only until the next call. The loop goes
// round again when a read brought less than one whole record.
std::span<char> RecordBlocks::Next() {
  while (!ended_ && left_ > 0) {
    // A record begun in the block before goes in front of the next read.
    if (kept_ > 0 && kept_at_ > 0)
      std::memmove(block_.get(), block_.get() + kept_at_, kept_);
    size_t want = block_size_ - kept_;
    // The kept bytes already belong to the next record, so they come off what is still wanted.
    // They are fewer than one record while left_ is at least 1, so the difference stays above
    // zero.
    if (left_ != kNoLimit)
      want = static_cast<size_t>(std::min<uint64_t>(want, left_ * kRecordSize - kept_));
    size_t done = 0;
    if (!lock_name_.empty()) {
      if (const FileError locked = FileLockBlock(handle_, lock_name_); locked != kFileOk) {
        error_ = locked;
        ended_ = true;
        return {};
      }
    }
    const FileError err = FileRead(handle_, block_.get() + kept_, want, done);
    if (!lock_name_.empty())
      FileUnlockBlock(handle_);
    // Only codes above 0 are failures; kFileShort means the end was reached, and its bytes still
    // count.
    if (err > 0) {
      error_ = err;
      ended_ = true;
      return {};
    }
    bytes_read_ += static_cast<int64_t>(done);
    const size_t have = kept_ + done;
    // With two whole records and 10 bytes in the block, `used` covers the two records and the 10
    // bytes are kept for the next call.
    const uint64_t whole = std::min<uint64_t>(have / kRecordSize, left_);
    const size_t used = static_cast<size_t>(whole) * kRecordSize;
    if (err == kFileShort || done == 0) {
      ended_ = true;
      // Copied out now, because the caller may change the block and the tail is asked for after
      // the reading is over.
      tail_.assign(block_.get() + used, have - used);
    }
    left_ -= whole;
    records_ += whole;
    kept_ = have - used;
    // The kept bytes lie behind the span given out, so they are moved only on the next call. With
    // no whole record `used` is 0 and they are in front already.
    kept_at_ = used;
    if (whole > 0)
      return {block_.get(), used};
  }
  return {};
}

// `each` must accept an empty block: it gets one when the file is empty or ends exactly where the
// last block did.
ResetResult EveryBlock(RecordBlocks& blocks, const std::function<bool()>& stop,
                       const std::function<ResetResult(std::span<char>)>& each) {
  for (;;) {
    if (stop())
      return ResetResult::kStopped;
    const std::span<char> block = blocks.Next();
    // Next returns an empty span both at the end and on a failure, so the error is what tells them
    // apart.
    if (blocks.error() != kFileOk)
      return ResetResult::kNotRead;
    if (const ResetResult result = each(block); result != ResetResult::kDone)
      return result;
    if (blocks.ended())
      return ResetResult::kDone;
  }
}

FileError CreatePlayerFile() {
  int handle = -1;
  const FileError err = FileCreate(kPlayerFile, kFollowShared, handle);
  if (err == kFileOk)
    FileClose(handle);
  return err;
}

std::string_view ResetFailureText(ResetResult result) {
  if (result == ResetResult::kNotKept)
    return "(LOCAL) Error writing last month's standings";
  return result == ResetResult::kNotOpened || result == ResetResult::kNotRead
             ? "(LOCAL) Error reading BUSER.DAT"
             : "(LOCAL) Error writing BUSER.DAT";
}

LockWait NoticedLockWait(std::string_view file, std::function<void(const std::string&)> tell,
                         std::function<bool()> go_on) {
  // Seconds of waiting before the sysop is told.
  constexpr int kNoticeSeconds = 3;
  // Shared, so that copies of the callback keep one flag and the notice is given once; the pointer
  // also lets a lambda that is not mutable set it.
  auto shown = std::make_shared<bool>(false);
  return LockWait([shown, tell = std::move(tell), go_on = std::move(go_on),
                   text = "(LOCAL) Waiting for another node to finish with " + std::string(file) +
                          "..."](int seconds) {
    if (seconds >= kNoticeSeconds && !*shown) {
      *shown = true;
      tell(text);
    }
    // Asked on every call, also before the notice is due, so a wait can be ended in its first
    // seconds.
    return go_on();
  });
}

ResetOutcome ResetPlayerFile(const LockWait& wait, const std::function<bool()>& stop,
                             const std::optional<Month>& ending, ResetCopy* copy) {
  const auto failed = [](ResetResult result, FileError error = {}) {
    return Unexpected(ResetFailure{result, std::move(error)});
  };
  int handle = -1;
  if (FileError e = FileOpenLocked(kPlayerFile, kReadWrite | kFollowShared, handle, wait);
      e != kFileOk)
    return failed(ResetResult::kNotOpened, std::move(e));
  FileGuard guard(handle);
  // Saves that went to the journal belong to the month that ends.
  if (JournalApplied applied = ApplyJournal(handle); applied.error)
    return failed(ResetResult::kNotWritten,
                  FileError(ErrnoToFileError(applied.error.err), applied.error.text));
  // A new file renamed over the old one: a failure anywhere keeps every player.
  FileRewrite rewrite;
  if (FileError e = rewrite.Begin(kPlayerFile, kFollowShared); e != kFileOk)
    return failed(ResetResult::kNotWritten, std::move(e));
  if (copy != nullptr && !copy->Begin(handle))
    return failed(ResetResult::kNotCopied);
  // The month's winners are on disk before any record is cleared.
  if (ending) {
    // If a later step fails, the standings stay kept; the next attempt finds their file and goes
    // on past it. KeepStandings also puts the handle back at the start, where the blocks below
    // begin.
    if (ResetOutcome kept = KeepStandings(handle, *ending, stop); !kept)
      return kept;
  }
  FileError written;
  // Padded to the full width, so that no digit of the old amount is left in the field.
  const std::string zero = PadField("0", kMoneyWidth);
  RecordBlocks blocks(handle);
  // Until the commit nothing is changed: the next start does the reset.
  const ResetResult read = EveryBlock(blocks, stop, [&](std::span<char> block) {
    // The copy must come first, because the records are cleared in this same buffer.
    if (copy != nullptr && !copy->Write({block.data(), block.size()}))
      return ResetResult::kNotCopied;
    // Only Plays and Money change; every other byte stays as it was.
    for (size_t at = 0; at < block.size(); at += kRecordSize) {
      // Plays is a two-byte word, so both bytes are cleared.
      block[at + kPlaysAt] = 0;
      block[at + kPlaysAt + 1] = 0;
      std::copy(zero.begin(), zero.end(),
                block.begin() + static_cast<std::ptrdiff_t>(at + kMoneyAt));
    }
    if (!block.empty())
      written = rewrite.Write(block.data(), block.size());
    return written == kFileOk ? ResetResult::kDone : ResetResult::kNotWritten;
  });
  if (read != ResetResult::kDone)
    return failed(read, read == ResetResult::kNotRead ? blocks.error() : written);
  // The tail goes to the copy alone. Committing the copy before the rewrite means the old file is
  // never replaced without it.
  if (copy != nullptr && !(copy->Write(blocks.tail()) && copy->Commit()))
    return failed(ResetResult::kNotCopied);
  // The player file changes only here; every return above leaves the rewrite uncommitted.
  if (FileError e = rewrite.Commit(); e != kFileOk)
    return failed(ResetResult::kNotWritten, std::move(e));
  return {};
}

}  // namespace brixo
