// Whole reads and writes on a descriptor, going on after short transfers and
// interruptions, and the bounded read of a regular file already opened.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace brixo::posix {

// What a write that takes nothing (returns 0, no errno) is reported as.
inline constexpr int kNoProgress = -1;

// How far a whole transfer got: `error` is 0 when it got all it could, else
// the errno of the call that failed (or kNoProgress); `done` bytes moved
// either way.
struct Transfer {
  int error = 0;
  size_t done = 0;
};

// The one write call WriteFully makes each pass: ::write, or the file
// layer's own, which tests can make fail (dosfile/faults.h).
using WriteCall = ssize_t (*)(int fd, const void* data, size_t count);

// Writes all of `bytes`, going on after short writes and EINTR.
Transfer WriteFully(int fd, std::string_view bytes, WriteCall write = nullptr);

// Reads until `count` bytes or the end of the file, going on after short
// reads and EINTR; at the end of the file `done` < count with no error.
Transfer ReadFully(int fd, char* data, size_t count);

// The same at a position of the file (pwrite, pread), which they leave as
// it was.
Transfer WriteFullyAt(int fd, std::string_view bytes, off_t offset);
Transfer ReadFullyAt(int fd, char* data, size_t count, off_t offset);

// Why ReadRegularFile gave no bytes.
enum class ReadError {
  kNone,
  kStat,        // fstat failed (`err`)
  kNotRegular,  // a directory, FIFO, device...: `mode` tells which
  kRefused,     // the caller's vet said no
  kTooLarge,    // more than the limit, as fstat says or as the read finds
  kRead,        // a read failed (`err`)
};

struct FileBytes {
  ReadError error = ReadError::kNone;
  int err = 0;      // the errno, for kStat and kRead
  mode_t mode = 0;  // as fstat found it, once it did
  off_t size = 0;   // likewise
  std::string bytes;
};

// Asked with the file's stat before a byte is read: false refuses the file.
using Vet = std::function<bool(const struct stat&)>;

// The whole of the regular file open on `fd` (opened by the caller, beneath
// its directory and with O_NONBLOCK, so that a FIFO in the file's place
// blocks nothing), when it holds at most `limit` bytes. The checks go in
// this order: fstat, regular file, `vet`, the size fstat gives, the read.
// The read goes to one byte past the limit, so that a file that grows
// meanwhile is too large too; one that shrinks gives what it still holds
// (compare `size` to refuse that). Bytes read of a file then refused are
// wiped, as it may be a secret.
FileBytes ReadRegularFile(int fd, size_t limit, const Vet& vet = {});

}  // namespace brixo::posix
