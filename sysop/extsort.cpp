#include "sysop/extsort.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dosfile/sidefile.h"
#include "platform/posix/io.h"

namespace brixo::sysop {
namespace {

// An unlinked temporary file in `dir`, or -1 with errno set.
int MakeTemp(const std::string& dir) {
  SideFile temp = MakeAnonymousTemp(dir, "brixo-sort-");
  if (!temp)
    errno = temp.error().err;
  return temp.Release();
}

}  // namespace

// The sort directory when set (TMPDIR). Else the working directory (the door directory, on the
// same disk as the files, where /tmp is often memory itself); when a sysop
// may only read there, /tmp, so a listing that needs no write still works.
RunFile::RunFile(const std::string& dir) {
  if (!dir.empty()) {
    dir_ = dir;
    fd_.reset(MakeTemp(dir_));
  } else {
    char cwd[4096];
    dir_ = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    fd_.reset(MakeTemp(dir_));
    if (!fd_.ok() && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      dir_ = "/tmp";
      fd_.reset(MakeTemp(dir_));
    }
  }
  if (!fd_.ok())
    Fail("cannot make a temporary sort file", errno);
}

void RunFile::Append(const void* data, size_t bytes) {
  const posix::Transfer t =
      posix::WriteFullyAt(fd_.get(), std::string_view(static_cast<const char*>(data), bytes),
                          static_cast<off_t>(size_));
  if (t.error != 0)
    Fail("cannot write a temporary sort file", t.error == posix::kNoProgress ? ENOSPC : t.error);
  size_ += bytes;
}

void RunFile::ReadAt(uint64_t offset, void* data, size_t bytes) const {
  const posix::Transfer t =
      posix::ReadFullyAt(fd_.get(), static_cast<char*>(data), bytes, static_cast<off_t>(offset));
  if (t.error != 0 || t.done < bytes)
    Fail("cannot read back a temporary sort file", t.error != 0 ? t.error : EIO);
}

void RunFile::Fail(const char* doing, int err) const {
  throw SortError(std::string(doing) + " in " + dir_ + ": " + std::strerror(err));
}

}  // namespace brixo::sysop
