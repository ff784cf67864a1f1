#include "sysop/extsort.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dosfile/sidefile.h"

namespace brixo::sysop {
namespace {

// An unlinked temporary file in `dir`, or -1 with errno set.
int MakeTemp(const std::string& dir) {
  SideFile temp = MakeAnonymousTemp(dir, "brixo-sort-");
  if (!temp)
    errno = temp.error().err;
  return temp.Release();
}

// Repeats `io(done)` (a pread or pwrite of what is left) until `bytes` are
// done; the errno of a failure, `stuck` when it does nothing.
template <typename Io>
int Whole(Io io, size_t bytes, int stuck) {
  for (size_t done = 0; done < bytes;) {
    const ssize_t n = io(done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return n < 0 ? errno : stuck;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

// The sort directory when set (TMPDIR). Else the working directory (the door directory, on the
// same disk as the files, where /tmp is often memory itself); when a sysop
// may only read there, /tmp, so a listing that needs no write still works.
RunFile::RunFile(const std::string& dir) {
  if (!dir.empty()) {
    dir_ = dir;
    fd_ = MakeTemp(dir_);
  } else {
    char cwd[4096];
    dir_ = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    fd_ = MakeTemp(dir_);
    if (fd_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      dir_ = "/tmp";
      fd_ = MakeTemp(dir_);
    }
  }
  if (fd_ < 0)
    Fail("cannot make a temporary sort file", errno);
}

RunFile::~RunFile() {
  ::close(fd_);
}

void RunFile::Append(const void* data, size_t bytes) {
  if (const int err = Whole(
          [&](size_t done) {
            return ::pwrite(fd_, static_cast<const char*>(data) + done, bytes - done,
                            static_cast<off_t>(size_ + done));
          },
          bytes, ENOSPC);
      err != 0)
    Fail("cannot write a temporary sort file", err);
  size_ += bytes;
}

void RunFile::ReadAt(uint64_t offset, void* data, size_t bytes) const {
  if (const int err = Whole(
          [&](size_t done) {
            return ::pread(fd_, static_cast<char*>(data) + done, bytes - done,
                           static_cast<off_t>(offset + done));
          },
          bytes, EIO);
      err != 0)
    Fail("cannot read back a temporary sort file", err);
}

void RunFile::Fail(const char* doing, int err) const {
  throw SortError(std::string(doing) + " in " + dir_ + ": " + std::strerror(err));
}

}  // namespace brixo::sysop
