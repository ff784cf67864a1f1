// Whole reads and writes on a descriptor, going on after short transfers and
// interruptions, and the bounded read of a regular file already opened.
#pragma once

#include <sys/types.h>

#include <cstddef>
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

}  // namespace brixo::posix
