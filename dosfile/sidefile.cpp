#include "dosfile/sidefile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dosfile/core.h"
#include "dosfile/dosfile.h"

namespace brixo {
namespace {

// How every side file is opened: its flags and modes are set here and
// nowhere else, so that a change to them (O_NOFOLLOW, say) is made once.
struct Policy {
  int flags;
  // Opened again with these when the first open finds no file (0: never).
  int create_flags;
  // For a file made, less the umask.
  mode_t mode;
  // Opened as the data files are (detail::OpenRegular): the name found
  // without regard to case, a regular file only, never blocking on a FIFO or
  // a device, and a create that dosfile/faults.h can make fail.
  bool as_data_file;
};

constexpr Policy PolicyOf(SideUse use) {
  switch (use) {
    case SideUse::kMarks:
      // As FileOpen, then FileCreate: the file holds no bytes, only locks.
      return {O_RDWR, O_RDWR | O_CREAT | O_TRUNC, 0666, true};
    case SideUse::kLog:
      // O_APPEND: each write() lands whole at the end, whatever other nodes
      // write at the same time. O_NONBLOCK: a FIFO nobody reads fails at
      // once instead of holding the visit, and a full one drops the line.
      return {O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0, 0644, false};
  }
  return {};
}

// Added to mkostemp's own O_RDWR | O_CREAT | O_EXCL (mode 0600): for an
// anonymous temporary file, and for the temporary file of WriteWholeFile.
constexpr int kTempFlags = O_CLOEXEC;
constexpr int kWholeTempFlags = 0;

SideError Failed(const std::string& name, std::string_view step, int err) {
  return {err, name + ": " + std::string(step) + ": " + std::strerror(err)};
}

std::string SetMode(mode_t mode) {
  char step[32];
  std::snprintf(step, sizeof step, "set mode %04o", static_cast<unsigned>(mode));
  return step;
}

SideError NotRegular(const std::string& name, mode_t mode) {
  return {S_ISDIR(mode) ? EISDIR : EINVAL,
          name + " is " + detail::KindOf(mode) + ", not a regular file"};
}

SideFile OpenAsDataFile(std::string_view name, const Policy& policy) {
  std::string path = ResolveName(name);
  const char* step = "open";
  detail::Opened opened = detail::OpenRegular(path, policy.flags, 0);
  if (opened.err == ENOENT && policy.create_flags != 0) {
    path = ResolveName(name);
    step = "create";
    opened = detail::OpenRegular(path, policy.create_flags, policy.mode);
  }
  if (opened.not_regular != 0)
    return SideFile(NotRegular(path, opened.not_regular));
  if (opened.fd < 0)
    return SideFile(Failed(path, step, opened.err));
  return {opened.fd, path};
}

// The replaced file's mode, or 0666 less the umask for a new one. Its owner
// and group only where this process may give them (root, or an owner in the
// group); otherwise the new file is the sysop's.
SideError TakeModeAndOwner(int fd, const std::string& name, const std::string& path) {
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  mode_t mode = old.st_mode & 07777;
  if (!exists) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) {
    const int e = errno;
    return Failed(name, SetMode(mode), e);
  }
  // Only an owner the writer may give back: otherwise the file stays his, as
  // a new file would be. A result kept, since fortified builds refuse a cast.
  if (exists) {
    [[maybe_unused]] const int given = ::fchown(fd, old.st_uid, old.st_gid);
  }
  return {};
}

}  // namespace

SideFile& SideFile::operator=(SideFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    error_ = std::move(other.error_);
  }
  return *this;
}

void SideFile::Close() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
}

SideError SideFile::ShareAccessOf(std::string_view model) const {
  struct stat own {};
  struct stat data {};
  if (::fstat(fd_, &own) != 0 || own.st_uid != ::geteuid() ||
      ::stat(ResolveName(model).c_str(), &data) != 0)
    return {};
  // Both are tried; the first failure is told.
  SideError error;
  if (::fchown(fd_, static_cast<uid_t>(-1), data.st_gid) != 0) {
    const int e = errno;
    error = Failed(name_, "set group " + std::to_string(data.st_gid), e);
  }
  const mode_t mode = data.st_mode & 0666;
  if (::fchmod(fd_, mode) != 0 && !error) {
    const int e = errno;
    error = Failed(name_, SetMode(mode), e);
  }
  return error;
}

SideFile OpenSideFile(std::string_view name, SideUse use) {
  const Policy policy = PolicyOf(use);
  if (policy.as_data_file)
    return OpenAsDataFile(name, policy);
  std::string path(name);
  const int fd = ::open(path.c_str(), policy.flags, policy.mode);
  if (fd < 0)
    return SideFile(Failed(path, "open", errno));
  return {fd, path};
}

SideError AppendLine(const std::string& path, std::string_view line) {
  const SideFile file = OpenSideFile(path, SideUse::kLog);
  if (!file)
    return file.error();
  ssize_t written = 0;
  do {
    written = ::write(file.get(), line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0)
    return Failed(path, "write", errno);
  if (static_cast<size_t>(written) < line.size())
    return Failed(path, "write", ENOSPC);
  return {};
}

SideFile MakeAnonymousTemp(const std::string& dir, std::string_view prefix) {
  std::string path = dir + "/" + std::string(prefix) + "XXXXXX";
  const int fd = ::mkostemp(path.data(), kTempFlags);
  if (fd < 0)
    return SideFile(Failed(dir, "temporary file", errno));
  ::unlink(path.c_str());  // only the descriptor holds it now
  return {fd, path};
}

SideError CreateWholeFile(const std::string& name, std::string_view bytes) {
  std::string temp = name + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), kTempFlags);
  if (fd < 0)
    return Failed(name, "temporary file", errno);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) {
    const int e = errno;
    detail::AbandonReplacement(fd, temp);
    return Failed(name, SetMode(0666 & ~mask), e);
  }
  size_t done = 0;
  if (const int e = detail::WriteFully(fd, bytes.data(), bytes.size(), done); e != 0) {
    detail::AbandonReplacement(fd, temp);
    const int err = e == detail::kNoProgress ? ENOSPC : e;
    return {err, name + ": " + std::strerror(err)};
  }
  if (const int e = detail::CommitReplacement(fd, temp, name, detail::Commit::kCreate); e != 0)
    return {e, name + ": " + std::strerror(e)};
  return {};
}

SideError WriteWholeFile(const std::string& name, std::string_view bytes) {
  // A link (a file kept elsewhere) is followed: the file it leads to is
  // replaced, beside itself.
  std::string path = name;
  if (char* real = ::realpath(name.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  std::string temp = path + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), kWholeTempFlags);
  if (fd < 0)
    return Failed(name, "temporary file", errno);
  const auto fail = [&](SideError error) {
    detail::AbandonReplacement(fd, temp);
    return error;
  };
  if (SideError error = TakeModeAndOwner(fd, name, path))
    return fail(std::move(error));
  size_t done = 0;
  if (const int e = detail::WriteFully(fd, bytes.data(), bytes.size(), done); e != 0) {
    const int err = e == detail::kNoProgress ? ENOSPC : e;
    return fail({err, name + ": " + std::strerror(err)});
  }
  if (const int e = detail::CommitReplacement(fd, temp, path); e != 0)
    return {e, name + ": " + std::strerror(e)};
  return {};
}

}  // namespace brixo
