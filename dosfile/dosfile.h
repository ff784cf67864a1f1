// File operations over POSIX with the error values the game's callers test.
// Names are taken relative to the working directory and matched without
// regard to case: opening "buser.dat" where "BUSER.DAT" exists uses that
// file, and no second file differing only in case is ever made.
// Only regular files are opened or created: a directory, device or FIFO
// under a data file's name is an error. Positions are 1-based.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/posix/fd.h"

namespace brixo {

// The longest name the layer keeps; a longer one is cut to this length.
inline constexpr size_t kMaxNameLength = 79;

// What a file operation gives: its DOS code and, for a failure, its own
// account for the sysop. Compares with the codes (`err == kFileShort`,
// `err > 0`), so a caller that only branches never looks at the text.
struct FileError {
  // 0 done; -1 short transfer or end of file (also a full disk or a
  // file-size limit); a positive DOS error number: 2 file not found, 3 path
  // not found (also an empty name), 4 too many open files, 5 access denied
  // (also a name that is not a regular file), 6 invalid handle, 8 not enough
  // memory, 10 write fault, 11 read fault, 12 general failure, 21 drive not
  // ready or write-protected, 32 sharing violation, 33 lock violation,
  // 80 file exists.
  using Code = int16_t;

  FileError() = default;
  FileError(Code c) : code(c) {}  // NOLINT: implicit by design, a code with no account
  // An account that names no file: a handle's failure ("write: No space left
  // on device"), a directory refused on the way.
  FileError(Code c, std::string account) : code(c), text(std::move(account)) {}
  // "file: why".
  static FileError Of(Code c, std::string file, std::string why) {
    FileError e(c, file + ": " + why);
    e.file = std::move(file);
    e.reason = std::move(why);
    e.leading = true;
    return e;
  }
  // An account about `file` in words of its own ("f is a FIFO, not a regular
  // file", "cannot give f.tmp the group of f ...").
  static FileError About(Code c, std::string file, std::string account) {
    FileError e(c, std::move(account));
    e.leading = e.text.starts_with(file);
    e.file = std::move(file);
    return e;
  }

  friend bool operator==(const FileError& e, Code c) { return e.code == c; }
  friend auto operator<=>(const FileError& e, Code c) { return e.code <=> c; }

  Code code = 0;
  // What went wrong, for the sysop (e.g. "buser.dat: No space left on
  // device", "buser.dat is a FIFO, not a regular file"); empty when the
  // operation succeeded.
  std::string text;
  // The file the text is about, as the layer used it (its case on disk, a
  // link followed), wherever the text names it; empty where it names none.
  std::string file;
  // The text begins with `file`, so that a caller can show the file by
  // another name (its full path) and keep the rest.
  bool leading = false;
  // Where the text is `file`, a colon and what went wrong: that last part.
  std::string reason;
  // Access was denied because the name is no regular file (a directory, a
  // FIFO, a link not followed), which the text tells.
  bool not_regular = false;
};

inline constexpr FileError::Code kFileOk = 0;
inline constexpr FileError::Code kFileShort = -1;
inline constexpr FileError::Code kFileNotFound = 2;
inline constexpr FileError::Code kAccessDenied = 5;
inline constexpr FileError::Code kSharingViolation = 32;

enum FileAccess : int { kRead = 0, kWrite = 1, kReadWrite = 2 };
inline constexpr int kShareDenyNone = 4;
// A symbolic link in a name's place is never followed but refused (error 5,
// "a symbolic link"), checked by the open itself, and so is any link on the
// way to it (dosfile/doordir.h). The one exception is this, added to the
// access of FileOpen and FileOpenLocked, the attributes of FileCreate, the
// flags of FileRewrite, FileFind and FileExists, for the player file alone:
// a link is followed under the shared-file rule (detail::FollowShared), and a
// file with more than one name is refused.
inline constexpr int kFollowShared = 0x100;

// The name as it exists on disk, by one rule for every operation: the name
// spelt exactly as given when it exists, otherwise the first of its case
// variants in byte order (so "BUSER.DAT" before "Buser.dat" before
// "buser.dat"); when nothing matches, the name as given (cut to
// kMaxNameLength characters). Only the last component is matched. When more
// than one entry matches, the sysop is warned once per name (see
// SetWarningOutput). A name's directory is read again only once it has
// changed (an entry made, removed or renamed, as its stat shows) since the
// name was last resolved in it, or when it had changed within 20 ms before
// that; a file system whose timestamps step more coarsely (FAT's two
// seconds) can hide a change made within the same step.
std::string ResolveName(std::string_view name);

// Where the layer's warnings for the sysop go, one line each without the
// program's name ("warning: ..."); standard error until set.
void SetWarningOutput(std::function<void(std::string_view)> output);

// True when the name is a regular file that can be opened for reading.
// Never an error.
bool FileExists(std::string_view name, int flags = 0);
// kFileOk when the name is a regular file that opens for reading, 2 when
// nothing has the name (a dangling link included; 3 for a missing directory
// or a link loop), otherwise why it cannot be read: what a caller that must
// not take an unreadable file for a missing one asks.
FileError FileFind(std::string_view name, int flags = 0);
FileError FileOpen(std::string_view name, int access, int sharing, int& handle);
// Creates, or empties an existing file (of any case), open for reading and writing.
FileError FileCreate(std::string_view name, int attributes, int& handle);
// A count of 0 does nothing and leaves done and the result as they were
// (the result is then kFileOk).
FileError FileRead(int handle, void* buffer, size_t count, size_t& done);
FileError FileWrite(int handle, const void* buffer, size_t count, size_t& done);
void FileSeekEnd(int handle);
// A position below 1 is an error (6, as a negative size for FileTruncate)
// and keeps the position; so does a seek the system refuses.
FileError FileSeek(int handle, int64_t position);
// 0 when anything fails; the position is kept.
int64_t FileSize(int handle);
// Cuts the file to size bytes.
FileError FileTruncate(int handle, int64_t size);
// Writes what the file holds to the disk (fsync).
FileError FileFlush(int handle);
// The descriptor is released even when the result is an error (a write the
// file system reports only now).
FileError FileClose(int handle);
// Reads one line: the capacity is buffer.size() (the caller fills it with
// blanks of the wanted size). On return the line's text is the first
// `length` characters of buffer.
FileError FileReadLine(int handle, std::string& buffer, size_t& length);

// Maps an errno value to the DOS number the callers expect. EIO is a general
// failure here; reads report it as a read fault and writes as a write fault.
FileError::Code ErrnoToFileError(int err);

// Closes a handle with FileClose (so the layer forgets its locks, and tests
// can fail the close), its result not looked at.
struct FileCloser {
  void operator()(int handle) const noexcept { FileClose(handle); }
};
// Closes the handle when it goes out of scope; release() hands it back to a
// caller who closes it and checks the result.
using FileGuard = posix::BasicFd<FileCloser>;

// How long a lock holder may show no progress before a waiter gives up.
inline constexpr int kLockStallMillis = 120'000;

// How FileOpenLocked waits while another node holds the lock. The kernel
// drops the lock of a node that dies, so a waiter waits as long as the holder
// lives and moves: every change of the locked file (a write, a rename over
// it, or the heartbeat a holder gives while it works) counts as moving.
// The waiter sleeps in the kernel until the lock is free; a timer of its
// thread (a real-time signal, SIGRTMAX - 1, meant for that thread alone)
// wakes it once a second, or at stall_ms if sooner, to look at the holder.
struct LockWait {
  LockWait() = default;
  // Gives up after stall_ms without progress.
  LockWait(int stall) : stall_ms(stall) {}  // NOLINT: implicit by design
  LockWait(std::function<bool(int)> on_wait, int stall = kLockStallMillis)
      : stall_ms(stall), waiting(std::move(on_wait)) {}

  int stall_ms = kLockStallMillis;
  // Called about once a second while the lock is held by another, with the
  // whole seconds waited so far; returning false ends the wait (error 32).
  std::function<bool(int seconds)> waiting;
};

// Opens an existing file and takes an exclusive advisory lock on all of it
// (an open file description lock, shared by every node of the BBS). The lock
// is checked to lie on the file the name names now: a crash-safe rewrite
// renames a new file over the old one, and a node that waited on the old one
// opens the name again. FileClose releases the lock. Held only for one
// update, never across a prompt. A holder that stalls (see LockWait) or a
// waiting callback that says stop gives error 32 (sharing violation).
// With read access the lock is shared (POSIX grants exclusive locks only to
// writers): readers then wait for a writer and a writer for them.
FileError FileOpenLocked(std::string_view name, int access, int& handle, const LockWait& wait = {});

// Bytes of a file, for the locks of a record.
struct FileRange {
  int64_t start = 0;  // from 0
  int64_t length = 0;
};
// The byte whose lock stands for the file's end: held by whoever appends.
FileRange FileEndRange();

// Opens an existing file for reading and writing with the rewrite gate
// shared and `range` exclusive: writers of different records go side by
// side, and a rewrite (FileOpenLocked for writing) waits for all of them and
// they for it. Otherwise as FileOpenLocked: the lock lies on the file the
// name names now, and a stalled holder or the waiting callback gives error
// 32. Where the file system takes no lock so far out, the whole file is
// locked instead. The lock order: the gate, then records, the end last.
FileError FileOpenRangeLocked(std::string_view name, int access, FileRange range, int& handle,
                              const LockWait& wait = {});
// Adds `range`'s exclusive lock to a handle FileOpenRangeLocked opened, and
// lets one go.
FileError FileLockRange(int handle, std::string_view name, FileRange range,
                        const LockWait& wait = {});
void FileUnlockRange(int handle, FileRange range);

// A reader's shared lock for one block of the file open as `handle` (the
// file `name`, for the messages), held until FileUnlockBlock. It waits, as
// FileOpenLocked does, for a writer that holds the file or waits for it: a
// writer's FileOpenLocked holds off every reader's next block, so it waits
// for one block's read at most, however long or slow the reader's scan.
FileError FileLockBlock(int handle, std::string_view name, const LockWait& wait = {});
// Lets every lock of `handle` go.
void FileUnlockBlock(int handle);

// Shows the nodes waiting for this process's locks that it still works:
// touches every file it holds locked, at most once a second. Long loops under
// a lock call it; FileRewrite does on every block.
void FileHeartbeat();

// Makes the renames and links made in `dir` ("" for the working directory)
// durable. A file system that cannot sync a directory has already done what
// it can, so nothing is reported.
void SyncDirectory(const std::string& dir);

// A crash-safe rewrite in blocks: the new contents go to a temporary file
// (the name with ".tmp" added) beside the file, which is flushed, given the
// old file's group and mode (and owner, where this process may set it) and
// renamed over it. A symbolic link is refused; with kFollowShared it is
// followed: the file it points to is replaced, in that file's directory, and
// the link stays. A stale regular file holding the temporary name is
// cleared; anything else there is an error naming it. Callers hold the
// file's lock. Nothing is changed unless Commit succeeds; an abandoned
// rewrite removes its temporary file.
class FileRewrite {
 public:
  FileRewrite() = default;
  FileRewrite(const FileRewrite&) = delete;
  FileRewrite& operator=(const FileRewrite&) = delete;
  ~FileRewrite() { Abandon(); }

  FileError Begin(std::string_view name, int flags = 0);
  // The new file's group and permissions from the open file `model`, never
  // more than the mode it was made with: for a file that must be no more
  // readable than the player file.
  FileError TakeAccessOf(int model);
  FileError Write(const void* data, size_t count);
  FileError Commit();
  void Abandon();

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
};

// The whole contents at once through FileRewrite. The file need not exist.
FileError ReplaceFileContents(std::string_view name, std::string_view contents, int flags = 0);

}  // namespace brixo
