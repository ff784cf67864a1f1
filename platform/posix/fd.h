// Descriptor ownership for every layer: one owner, closed when it goes.
#pragma once

#include <utility>

namespace brixo::posix {

// Closes `fd`: 0, or the errno of a close that failed. The descriptor is
// released either way; EINTR counts as closed, and a close is never retried
// (the number may already be another thread's).
int Close(int fd);

// How a plain Fd closes: the result is not looked at, as a destructor cannot
// report it; a caller that must know calls Close(fd.release()).
struct CloseDescriptor {
  void operator()(int fd) const noexcept { Close(fd); }
};

// Owns one descriptor (any value from 0 up; -1 is none) and closes it with
// `Closer` when it goes out of scope or is reset. Move-only. The file layer
// gives it its own closer (FileGuard in dosfile/dosfile.h), the rest the
// plain one.
template <class Closer = CloseDescriptor>
class BasicFd {
 public:
  BasicFd() = default;
  explicit BasicFd(int fd) noexcept : fd_(fd) {}
  BasicFd(BasicFd&& other) noexcept : fd_(other.release()) {}
  BasicFd& operator=(BasicFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  BasicFd(const BasicFd&) = delete;
  BasicFd& operator=(const BasicFd&) = delete;
  ~BasicFd() { reset(); }

  int get() const noexcept { return fd_; }
  bool ok() const noexcept { return fd_ >= 0; }
  // Hands the descriptor to the caller, who closes it and checks the result.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the one held, if any, and holds `fd` instead.
  void reset(int fd = -1) noexcept {
    if (const int old = std::exchange(fd_, fd); old >= 0)
      Closer{}(old);
  }

 private:
  int fd_ = -1;
};

using Fd = BasicFd<>;

}  // namespace brixo::posix
