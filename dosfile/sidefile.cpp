#include "dosfile/sidefile.h"

#include <errno.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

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
      // The file holds no bytes, only locks. Never through a link, since its
      // group and mode are changed (ShareAccessOf); made only where no file
      // is, so a name planted in between is opened again, not taken over.
      return {O_RDWR | O_NOFOLLOW, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666, true};
    case SideUse::kMarksSeen:
      // F_OFD_GETLK needs no write access; a missing file holds no marks.
      return {O_RDONLY | O_NOFOLLOW, 0, 0, true};
    case SideUse::kBackup:
      // Never through a link: a planted one would hand another file to a
      // restore, or to the mode given a generation.
      return {O_RDONLY | O_NOFOLLOW, 0, 0, true};
    case SideUse::kLog:
      // O_APPEND: each write() lands whole at the end, whatever other nodes
      // write at the same time. O_NONBLOCK: a FIFO nobody reads fails at
      // once instead of holding the visit, and a full one drops the line.
      return {O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0, 0644, false};
    case SideUse::kDevice:
      // Never made: what is not there is not a device. O_NONBLOCK: a FIFO
      // nobody reads fails at once.
      return {O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0, 0, false};
  }
  return {};
}

// Added to mkostemp's own O_RDWR | O_CREAT | O_EXCL (mode 0600): for an
// anonymous temporary file, and for the temporary file of a whole file.
constexpr int kTempFlags = O_CLOEXEC;

SideError Failed(const std::string& name, std::string_view step, int err) {
  return {err, name + ": " + std::string(step) + ": " + std::strerror(err)};
}

std::string SetMode(mode_t mode) {
  char step[32];
  std::snprintf(step, sizeof step, "set mode %04o", static_cast<unsigned>(mode));
  return step;
}

// `mode` less the umask, as open() would give a new file.
mode_t NewFileMode(mode_t mode = 0666) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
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
    if (opened.err == EEXIST) {  // made by another node since: that one is used
      path = ResolveName(name);
      step = "open";
      opened = detail::OpenRegular(path, policy.flags, 0);
    }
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
  if (!exists)
    mode = NewFileMode();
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

// The copied file's owner and group where this process may give them, and
// its permissions; without its group, the group has no more than others
// have, so the copy is never more readable than the file.
SideError TakeAccessOf(int fd, const std::string& name, const struct stat& model) {
  struct stat own {};
  if (::fstat(fd, &own) != 0)
    return Failed(name, "stat", errno);
  mode_t mode = model.st_mode & 0777;
  if ((own.st_uid != model.st_uid || own.st_gid != model.st_gid) &&
      ::fchown(fd, model.st_uid, model.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), model.st_gid) != 0)
    mode = static_cast<mode_t>((mode & ~mode_t{070}) | ((mode & 07) << 3));
  if (::fchmod(fd, mode) != 0)
    return Failed(name, SetMode(mode), errno);
  return {};
}

// "/dev/stdout", "/dev/fd/3" and the like: the descriptor they name, which is
// written into as it is (a pipe, a terminal, a socket, a file at its
// offset); -1 for any other name.
int DescriptorNamed(const std::string& name) {
  if (name == "/dev/stdout")
    return STDOUT_FILENO;
  if (name == "/dev/stderr")
    return STDERR_FILENO;
  for (const std::string_view dir : {"/dev/fd/", "/proc/self/fd/"}) {
    if (name.size() > dir.size() && name.compare(0, dir.size(), dir) == 0 &&
        name.find_first_not_of("0123456789", dir.size()) == std::string::npos &&
        name.size() - dir.size() <= 9)
      return std::stoi(name.substr(dir.size()));
  }
  return -1;
}

SideError WriteInto(int fd, const std::string& name, std::string_view bytes) {
  size_t done = 0;
  if (const int e = detail::WriteFully(fd, bytes.data(), bytes.size(), done); e != 0) {
    const int err = e == detail::kNoProgress ? ENOSPC : e;
    return {err, name + ": " + std::strerror(err)};
  }
  return {};
}

// A FIFO or a character device: written into, never replaced.
SideError WriteIntoDevice(const std::string& name, bool fifo, std::string_view bytes) {
  const SideFile file = OpenSideFile(name, SideUse::kDevice);
  if (!file) {
    if (file.error().err == ENXIO && fifo)
      return {ENXIO, name + ": a FIFO that nobody reads"};
    return file.error();
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0)
    return Failed(name, "stat", errno);
  if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))  // swapped since the look
    return {EINVAL, name + " changed while it was opened"};
  if (const int fl = ::fcntl(file.get(), F_GETFL); fl >= 0)
    ::fcntl(file.get(), F_SETFL, fl & ~O_NONBLOCK);  // a reader is there: it is waited on
  return WriteInto(file.get(), name, bytes);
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
  // Only on the descriptor, and only a file this process made: one name, its
  // owner this process, so a file of anyone else is never given away.
  if (::fstat(fd_, &own) != 0 || own.st_uid != ::geteuid() || own.st_nlink != 1 ||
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

SideError SideFile::TrustedBeside(std::string_view model) const {
  struct stat own {};
  if (::fstat(fd_, &own) != 0)
    return Failed(name_, "stat", errno);
  if (own.st_uid == ::geteuid() || own.st_uid == 0)
    return {};
  // Only the owner (or root) gives a file a group, and only one he belongs
  // to; a setgid directory gives its own group only to those who may write
  // in it.
  struct stat data {};
  if (::stat(ResolveName(model).c_str(), &data) == 0 && own.st_gid == data.st_gid)
    return {};
  return {EPERM, name_ + " belongs to uid " + std::to_string(own.st_uid) +
                     ", neither this user nor one of the group of " + std::string(model)};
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

namespace {

// True when the regular file open for appending as `fd` ends in a line
// without its LF (a write cut short by a full disk). Read through a second
// descriptor, as the log is opened write-only; one that cannot be read is
// taken as whole.
bool EndsInTornLine(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
    return false;
  const int rd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (rd < 0)
    return false;
  struct stat seen {};
  char last = '\n';
  if (::fstat(rd, &seen) == 0 && seen.st_dev == st.st_dev && seen.st_ino == st.st_ino &&
      seen.st_size > 0 && ::pread(rd, &last, 1, seen.st_size - 1) != 1)
    last = '\n';
  ::close(rd);
  return last != '\n';
}

}  // namespace

SideError AppendLine(const std::string& path, std::string_view line) {
  const SideFile file = OpenSideFile(path, SideUse::kLog);
  if (!file)
    return file.error();
  // A torn line before is ended first, in the same write, so that it never
  // runs into this one.
  std::string ended;
  if (EndsInTornLine(file.get(), path)) {
    ended = "\n";
    ended += line;
    line = ended;
  }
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

namespace {

// Between the target's name and mkostemp's six characters.
constexpr char kTempMark[] = ".brixo-";

// Removes the temporaries of `target` that a killed run left: this
// program's pattern only, regular files of this user only, and only those no
// living writer holds locked.
void ClearStaleTemporaries(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string prefix =
      (slash == std::string::npos ? target : target.substr(slash + 1)) + std::string(kTempMark);
  DIR* entries = ::opendir(dir.c_str());
  if (entries == nullptr)
    return;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix))
      continue;
    const int fd = ::openat(::dirfd(entries), entry->d_name,
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      (void)::unlinkat(::dirfd(entries), entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(entries);
}

}  // namespace

WholeFileWriter::~WholeFileWriter() {
  detail::AbandonReplacement(fd_, temp_);
}

SideError WholeFileWriter::Begin(const std::string& shown, const std::string& target) {
  detail::AbandonReplacement(fd_, temp_);
  shown_ = shown;
  target_ = target;
  ClearStaleTemporaries(target);
  temp_ = target + kTempMark + "XXXXXX";
  fd_ = ::mkostemp(temp_.data(), kTempFlags);
  if (fd_ < 0) {
    const int e = errno;
    temp_.clear();
    return Failed(shown, "temporary file", e);
  }
  // Held while the file is written: a later run sees the temporary is alive.
  (void)::flock(fd_, LOCK_EX | LOCK_NB);
  return {};
}

SideError WholeFileWriter::Write(std::string_view bytes) {
  if (fd_ < 0)
    return {EBADF, shown_ + ": " + std::strerror(EBADF)};
  SideError error = WriteInto(fd_, shown_, bytes);
  if (error)
    detail::AbandonReplacement(fd_, temp_);
  return error;
}

SideError WholeFileWriter::Commit(bool only_new) {
  if (fd_ < 0)
    return {EBADF, shown_ + ": " + std::strerror(EBADF)};
  if (const int e = detail::CommitReplacement(
          fd_, temp_, target_, only_new ? detail::Commit::kCreate : detail::Commit::kReplace);
      e != 0)
    return {e, shown_ + ": " + std::strerror(e)};
  return {};
}

SideError WholeFileWriter::Fail(SideError error) {
  detail::AbandonReplacement(fd_, temp_);
  return error;
}

SideError WholeFileWriter::BeginCopy(const std::string& name, int model) {
  const std::string path = ResolveName(name);
  struct stat there {};
  if (::lstat(path.c_str(), &there) == 0) {
    if (!S_ISREG(there.st_mode))
      return NotRegular(path, there.st_mode);
  } else if (errno != ENOENT) {
    return Failed(path, "stat", errno);
  }
  struct stat copied {};
  if (::fstat(model, &copied) != 0)
    return Failed(path, "stat", errno);
  if (SideError error = Begin(path, path))
    return error;
  if (SideError error = TakeAccessOf(fd_, path, copied))
    return Fail(std::move(error));
  return {};
}

SideError WriteCopyFile(const std::string& name, int model, std::string_view bytes) {
  WholeFileWriter copy;
  if (SideError error = copy.BeginCopy(name, model))
    return error;
  if (SideError error = copy.Write(bytes))
    return error;
  return copy.Commit();
}

SideError CreateWholeFile(const std::string& name, std::string_view bytes, mode_t mode_bits) {
  WholeFileWriter file;
  if (SideError error = file.Begin(name, name))
    return error;
  const mode_t mode = NewFileMode(mode_bits);
  if (::fchmod(file.fd(), mode) != 0) {
    const int e = errno;
    return file.Fail(Failed(name, SetMode(mode), e));
  }
  if (SideError error = file.Write(bytes))
    return error;
  return file.Commit(true);
}

SideError WriteWholeFile(const std::string& name, std::string_view bytes) {
  if (const int fd = DescriptorNamed(name); fd >= 0)
    return WriteInto(fd, name, bytes);
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return {EISDIR, name + ": " + std::strerror(EISDIR)};
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))
      return WriteIntoDevice(name, S_ISFIFO(st.st_mode), bytes);
    if (!S_ISREG(st.st_mode))
      return {EINVAL, name + " is " + detail::KindOf(st.st_mode) + ", which is not written"};
  } else if (errno != ENOENT) {
    return Failed(name, "stat", errno);
  } else if (::lstat(name.c_str(), &st) == 0) {
    return {ENOENT, name + " is a symbolic link to a file that does not exist"};
  }
  // A link (a file kept elsewhere) is followed: the file it leads to is
  // replaced, beside itself.
  std::string path = name;
  if (char* real = ::realpath(name.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  WholeFileWriter file;
  if (SideError error = file.Begin(name, path))
    return error;
  if (SideError error = TakeModeAndOwner(file.fd(), name, path))
    return file.Fail(std::move(error));
  if (SideError error = file.Write(bytes))
    return error;
  return file.Commit();
}

}  // namespace brixo
