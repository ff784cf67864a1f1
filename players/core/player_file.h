// The player file BUSER.DAT as both programs read, create and reset it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "dosfile/dosfile.h"
#include "platform/posix/expected.h"
#include "players/core/days.h"
#include "players/core/record.h"

namespace brixo {

// Reads whole records from a handle's position in fixed blocks, so that
// memory stays at one block whatever the file's size. The one rule for a
// partial last record: the bytes after the last whole record at the end are
// never given as a record; tail() holds them once the end is reached.
class RecordBlocks {
 public:
  // Gives at most `limit` records.
  explicit RecordBlocks(int handle, uint64_t limit = std::numeric_limits<uint64_t>::max());

  // For a reader that holds no lock of its own (`name` for the messages):
  // each block is read under a shared lock of its own (FileLockBlock), let
  // go before the block is given, so a writer waits for one block's read at
  // most, and never for what the reader does with the records. Any lock the
  // handle held goes with the first block. A wait given up is error().
  void LockEachBlock(std::string_view name) { lock_name_ = name; }

  // The next block of whole records (a multiple of kRecordSize bytes, which
  // the caller may change in place); empty at the end or after a failed read.
  std::span<char> Next();
  // The failed read's error (> 0), or kFileOk.
  FileError error() const { return error_; }
  // The end, or a failed read, was met: Next gives nothing more.
  bool ended() const { return ended_ || left_ == 0; }
  const std::string& tail() const { return tail_; }
  // Whole records given so far, and every byte read.
  uint64_t records() const { return records_; }
  int64_t bytes_read() const { return bytes_read_; }

 private:
  // The block is a mapping of its own, given back to the system when the
  // reader goes: a heap block of this size stays with the process for the
  // rest of the visit, which costs every node at its menu the whole block.
  struct Unmap {
    size_t size = 0;
    void operator()(char* block) const;
  };
  int handle_;
  uint64_t left_;
  std::unique_ptr<char, Unmap> block_;
  size_t block_size_;
  size_t kept_ = 0;     // bytes of a record begun in the block before,
  size_t kept_at_ = 0;  // lying here in the block
  bool ended_ = false;
  FileError error_ = kFileOk;
  std::string lock_name_;  // empty: no lock of its own
  std::string tail_;
  uint64_t records_ = 0;
  int64_t bytes_read_ = 0;
};

// Why the month's reset of the player file did not happen. Nothing is
// changed unless it returns kDone.
// kNotKept: the final standings of the month that ends could not be written.
enum class ResetResult { kDone, kNotOpened, kNotRead, kNotWritten, kNotCopied, kStopped, kNotKept };

// A reset that did not happen: why, and the account of the failure that
// stopped it, naming the file (none for kStopped, nor for kNotCopied, whose
// copy keeps its own).
struct ResetFailure {
  ResetResult result = ResetResult::kNotOpened;
  FileError error;
};
using ResetOutcome = Expected<void, ResetFailure>;

// kDone, or the failure's result.
inline ResetResult ResultOf(const ResetOutcome& outcome) {
  return outcome ? ResetResult::kDone : outcome.error().result;
}

// Gives `each` every block `blocks` reads, to the end, asking `stop` first
// (a hang-up or a signal: kStopped). A failed read is kNotRead; a result of
// `each` other than kDone ends the reading with that result.
ResetResult EveryBlock(RecordBlocks& blocks, const std::function<bool()>& stop,
                       const std::function<ResetResult(std::span<char>)>& each);

// Creates an empty player file (it must not exist).
FileError CreatePlayerFile();

// The sysop's text for a reset that failed reading or writing: "(LOCAL) Error
// reading BUSER.DAT", "(LOCAL) Error writing BUSER.DAT", or for the standings
// "(LOCAL) Error writing last month's standings".
std::string_view ResetFailureText(ResetResult result);

// How a node waits for another's lock on a data file: after a few seconds
// `tell` is given "(LOCAL) Waiting for another node to finish with FILE...",
// once; `go_on`, asked about once a second, may end the wait.
LockWait NoticedLockWait(std::string_view file, std::function<void(const std::string&)> tell,
                         std::function<bool()> go_on);

// A copy the reset keeps of the very file it replaces (the maintenance
// program's BUSER.BAK): begun with the locked file's descriptor, given every
// byte as read (before its change, a torn tail included), and committed
// before the reset is. A false anywhere gives the reset up (kNotCopied).
class ResetCopy {
 public:
  virtual ~ResetCopy() = default;
  virtual bool Begin(int handle) = 0;
  virtual bool Write(std::string_view bytes) = 0;
  virtual bool Commit() = 0;
};

// The start of a month's tournament: every record's plays and money go back
// to zero, every other byte stays; bytes after the last whole record are not
// written back. Under the file's exclusive lock (waiting as `wait` says), as
// one crash-safe rewrite, with `copy` (when given) made under the same lock.
// The final standings of `ending` (the month that ends, if any) are kept
// first, under the same lock (KeepStandings); the reset waits for them.
// `stop` is asked before each block (a hang-up or a signal): true leaves the
// file as it was.
ResetOutcome ResetPlayerFile(const LockWait& wait, const std::function<bool()>& stop,
                             const std::optional<Month>& ending, ResetCopy* copy = nullptr);

}  // namespace brixo
