// File operations over POSIX with the error values the game's callers test.
// Names are taken relative to the working directory and matched without
// regard to case: opening "buser.dat" where "BUSER.DAT" exists uses that
// file, and no second file differing only in case is ever made.
// Positions are 1-based.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace brixo {

// 0 done; -1 short transfer or end of file; a positive DOS error number:
// 2 not found, 3 no such path (also an empty name), 4 too many open files,
// 5 access denied, 21 read-only medium, 29 write fault, 30 read fault.
using FileError = int16_t;

inline constexpr FileError kFileOk = 0;
inline constexpr FileError kFileShort = -1;
inline constexpr FileError kSharingViolation = 32;

enum FileAccess : int { kRead = 0, kWrite = 1, kReadWrite = 2 };
inline constexpr int kShareDenyNone = 4;

// The name as it exists on disk: the last component is matched without regard
// to case in its directory; when nothing matches, the name as given (cut to
// 79 characters).
std::string ResolveName(std::string_view name);

// True when the file can be opened for reading (special files excluded:
// directories and devices give false). Never an error.
bool FileExists(std::string_view name);
FileError FileOpen(std::string_view name, int access, int sharing, int& handle);
// Creates, or empties an existing file (of any case), open for reading and writing.
FileError FileCreate(std::string_view name, int attributes, int& handle);
// A count of 0 does nothing and leaves done and the result as they were
// (the result is then kFileOk).
FileError FileRead(int handle, void* buffer, size_t count, size_t& done);
FileError FileWrite(int handle, const void* buffer, size_t count, size_t& done);
void FileSeekEnd(int handle);
void FileSeek(int handle, int64_t position);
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

// Maps an errno value to the DOS number the callers expect.
FileError ErrnoToFileError(int err);

// Closes the handle when it goes out of scope.
class FileGuard {
 public:
  explicit FileGuard(int handle = -1) : handle_(handle) {}
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;
  ~FileGuard() { Close(); }
  int get() const { return handle_; }
  // Hands the handle back to the caller, who closes it and checks the result.
  int Release() { return std::exchange(handle_, -1); }
  void Close() {
    if (handle_ >= 0) FileClose(handle_);
    handle_ = -1;
  }

 private:
  int handle_;
};

// Opens an existing file and takes an exclusive advisory lock on all of it
// (an open file description lock, shared by every node of the BBS), waiting
// at most timeout_ms. The lock is checked to lie on the file the name names
// now: a crash-safe rewrite renames a new file over the old one, and a node
// that waited on the old one opens the name again. FileClose releases the lock.
// Held only for the few milliseconds of one update, never across a prompt.
// A lock that cannot be had in time gives error 32 (sharing violation).
// With read access the lock is shared (POSIX grants exclusive locks only to
// writers): readers then wait for a writer and a writer for them.
FileError FileOpenLocked(std::string_view name, int access, int& handle, int timeout_ms = 5000);

// Replaces the contents of an existing file crash-safely: writes a temporary
// file in the same directory, flushes it to disk and renames it over the
// file (keeping the existing name and case). On failure the file is as it was.
FileError ReplaceFileContents(std::string_view name, std::string_view contents);

}  // namespace brixo
