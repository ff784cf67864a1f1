#include "dosfile/sidefile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "dosfile/core.h"
#include "dosfile/doordir.h"
#include "dosfile/dosfile.h"
#include "dosfile/faults.h"
#include "platform/posix/dir.h"
#include "platform/posix/io.h"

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
      // O_NOFOLLOW: a link planted at its name would hand the caller's name
      // to another user's file.
      return {O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0,
              0644, false};
    case SideUse::kJournal:
      // It holds callers' records: made only where no file is, never more
      // readable than its maker until given the player file's access.
      return {O_RDWR | O_NOFOLLOW, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, true};
    case SideUse::kJournalSeen:
      return {O_RDONLY | O_NOFOLLOW, 0, 0, true};
  }
  return {};
}

// Added to mkostemp's own O_RDWR | O_CREAT | O_EXCL (mode 0600): for an
// anonymous temporary file, and for the temporary file of a whole file.
constexpr int kTempFlags = O_CLOEXEC;

// A new file of mode 0600 in the located directory, named `at.base` +
// `mark` + six characters of its own, never through a link: its name, with
// the descriptor in `fd` (-1 and errno on failure).
std::string MakeTempIn(const detail::Place& at, int& fd, std::string_view mark = {}) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string stem = at.base;
  if (!mark.empty())
    stem += mark;
  else if (stem.size() >= 6 && stem.ends_with("XXXXXX"))
    stem.resize(stem.size() - 6);
  static unsigned long seed = 0;
  for (int tries = 0; tries < 100; ++tries) {
    seed = seed * 6364136223846793005UL + 1442695040888963407UL +
           static_cast<unsigned long>(::getpid()) +
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&fd));
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long bits = seed ^ static_cast<unsigned long>(now.tv_nsec);
    std::string name = stem;
    for (int i = 0; i < 6; ++i, bits /= 62)
      name += kLetters[bits % 62];
    fd = ::openat(at.dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | kTempFlags, 0600);
    if (fd >= 0 || errno != EEXIST)
      return name;
  }
  return {};
}

// The model of a side file's access, the player file, as its opens find it:
// through its shared link.
bool StatOfDataFile(std::string_view model, struct stat& st) {
  int fd = -1;
  if (FileOpen(model, kRead | kFollowShared, kShareDenyNone, fd) != kFileOk)
    return false;
  const bool seen = ::fstat(fd, &st) == 0;
  ::close(fd);
  return seen;
}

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

SideError Unplaced(const std::string& name, std::string_view step, const detail::Place& at) {
  return at.why.empty() ? Failed(name, step, at.err) : SideError{at.err, at.why};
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
  if (!opened.why.empty())
    return SideFile(SideError{opened.err, opened.why});
  if (opened.not_regular != 0)
    return SideFile(NotRegular(path, opened.not_regular));
  if (opened.fd < 0)
    return SideFile(Failed(path, step, opened.err));
  return {opened.fd, path};
}

// The replaced file's mode, or 0666 less the umask for a new one. Its owner
// and group only where this process may give them (root, or an owner in the
// group); otherwise the new file is the sysop's.
SideError TakeModeAndOwner(int fd, const std::string& name, const detail::Place& at) {
  struct stat old {};
  const bool exists = ::fstatat(at.dir, at.base.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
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
  if (const int e = posix::WriteFully(fd, bytes, detail::SysWrite).error; e != 0) {
    const int err = e == posix::kNoProgress ? ENOSPC : e;
    return {err, name + ": " + std::strerror(err)};
  }
  return {};
}

}  // namespace

SideError SideFile::ShareAccessOf(std::string_view model) const {
  struct stat own {};
  struct stat data {};
  // Only on the descriptor, and only a file this process made: one name, its
  // owner this process, so a file of anyone else is never given away.
  if (::fstat(fd_.get(), &own) != 0 || own.st_uid != ::geteuid() || own.st_nlink != 1 ||
      !StatOfDataFile(model, data))
    return {};
  // Both are tried; the first failure is told. What is already so is left:
  // every start opens these, and a change of an inode every node shares
  // waits for the others'.
  SideError error;
  if (own.st_gid != data.st_gid && ::fchown(fd_.get(), static_cast<uid_t>(-1), data.st_gid) != 0) {
    const int e = errno;
    error = Failed(name_, "set group " + std::to_string(data.st_gid), e);
  }
  const mode_t mode = data.st_mode & 0666;
  if ((own.st_mode & 07777) != mode && ::fchmod(fd_.get(), mode) != 0 && !error) {
    const int e = errno;
    error = Failed(name_, SetMode(mode), e);
  }
  return error;
}

SideError SideFile::TrustedBeside(std::string_view model) const {
  struct stat own {};
  if (::fstat(fd_.get(), &own) != 0)
    return Failed(name_, "stat", errno);
  if (own.st_uid == ::geteuid() || own.st_uid == 0)
    return {};
  // Only the owner (or root) gives a file a group, and only one he belongs
  // to; a setgid directory gives its own group only to those who may write
  // in it.
  struct stat data {};
  if (StatOfDataFile(model, data) && own.st_gid == data.st_gid)
    return {};
  return {EPERM, name_ + " belongs to uid " + std::to_string(own.st_uid) +
                     ", neither this user nor one of the group of " + std::string(model)};
}

namespace {

SideFile OpenByPolicy(std::string_view name, const Policy& policy) {
  if (policy.as_data_file)
    return OpenAsDataFile(name, policy);
  std::string path(name);
  const detail::Place at = detail::Locate(path);
  if (!at)
    return SideFile(Unplaced(path, "open", at));
  const int fd = ::openat(at.dir, at.base.c_str(), policy.flags, policy.mode);
  if (fd < 0) {
    if (errno == ELOOP)
      return SideFile(SideError{ELOOP, path + " is a symbolic link, which is never followed"});
    return SideFile(Failed(path, "open", errno));
  }
  SideFile file(fd, path);
  // A FIFO a logger reads, or a file of the nodes: never a device, and never
  // a file with a second name, which a hard link planted there would write.
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return SideFile(Failed(path, "stat", errno));
  if (S_ISFIFO(st.st_mode))
    return file;
  if (!S_ISREG(st.st_mode))
    return SideFile(NotRegular(path, st.st_mode));
  if (st.st_nlink > 1)
    return SideFile(SideError{EMLINK, path + " has " + std::to_string(st.st_nlink) +
                                          " names (a hard link); it is written only with one"});
  const DoorTrust& door = DoorDirectoryTrust();
  if (st.st_uid != ::geteuid() && st.st_uid != 0 && !(door.opened && st.st_uid == door.owner) &&
      !(door.opened && st.st_gid == door.group))
    return SideFile(SideError{EPERM, path + " belongs to uid " + std::to_string(st.st_uid) +
                                         ", neither this user, root, nor of the door directory"});
  return file;
}

}  // namespace

SideFile OpenSideFile(std::string_view name, SideUse use) {
  return OpenByPolicy(name, PolicyOf(use));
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
  const detail::Place at = detail::Locate(path);
  if (!at)
    return false;
  const posix::Fd rd(
      ::openat(at.dir, at.base.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!rd.ok())
    return false;
  struct stat seen {};
  char last = '\n';
  if (::fstat(rd.get(), &seen) == 0 && seen.st_dev == st.st_dev && seen.st_ino == st.st_ino &&
      seen.st_size > 0 && ::pread(rd.get(), &last, 1, seen.st_size - 1) != 1)
    last = '\n';
  return last != '\n';
}

}  // namespace

SideError AppendLine(const std::string& path, std::string_view line, mode_t mode) {
  Policy policy = PolicyOf(SideUse::kLog);
  policy.mode = mode;
  const SideFile file = OpenByPolicy(path, policy);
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

int RenameEntry(const std::string& from, const std::string& to) {
  if (faults::Check(faults::Call::kRename) < 0)
    return errno;
  const detail::Place a = detail::Locate(from), b = detail::Locate(to);
  if (!a || !b)
    return !a ? a.err : b.err;
  return ::renameat(a.dir, a.base.c_str(), b.dir, b.base.c_str()) == 0 ? 0 : errno;
}

int LinkEntry(const std::string& from, const std::string& to) {
  const detail::Place a = detail::Locate(from), b = detail::Locate(to);
  if (!a || !b)
    return !a ? a.err : b.err;
  return ::linkat(a.dir, a.base.c_str(), b.dir, b.base.c_str(), 0) == 0 ? 0 : errno;
}

int OpenEntry(const std::string& path, int flags, mode_t mode) {
  if ((flags & O_CREAT) != 0 && faults::Check(faults::Call::kCreate) < 0)
    return -1;
  const detail::Place at = detail::Locate(path);
  if (!at) {
    errno = at.err;
    return -1;
  }
  return ::openat(at.dir, at.base.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int WriteEntry(int fd, std::string_view bytes) {
  const int e = posix::WriteFully(fd, bytes, detail::SysWrite).error;
  return e == posix::kNoProgress ? ENOSPC : e;
}

int SyncFileSystemOf(int fd) {
  if (faults::Check(faults::Call::kFlush) < 0)
    return errno;
  return ::syncfs(fd) == 0 ? 0 : errno;
}

int MakeDirectoryEntry(const std::string& path, mode_t mode) {
  const detail::Place at = detail::Locate(path);
  if (!at)
    return at.err;
  return ::mkdirat(at.dir, at.base.c_str(), mode) == 0 ? 0 : errno;
}

int RemoveEntry(const std::string& path) {
  const detail::Place at = detail::Locate(path);
  if (!at)
    return at.err;
  return ::unlinkat(at.dir, at.base.c_str(), 0) == 0 ? 0 : errno;
}

int StatEntry(const std::string& path, struct stat& st) {
  const detail::Place at = detail::Locate(path);
  if (!at)
    return at.err;
  return ::fstatat(at.dir, at.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int OpenDirectoryEntry(const std::string& dir) {
  const detail::Place at = detail::Locate(dir + "/x");
  if (!at) {
    errno = at.err;
    return -1;
  }
  return ::openat(at.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::vector<std::string> ListEntries(const std::string& dir) {
  const detail::Place at = detail::Locate(dir + "/x");
  return at ? posix::DirectoryNames(at.dir) : std::vector<std::string>();
}

SideFile MakeAnonymousTemp(const std::string& dir, std::string_view prefix) {
  const std::string path = dir + "/" + std::string(prefix);
  const detail::Place at = detail::Locate(path + "XXXXXX");
  if (!at)
    return SideFile(Unplaced(dir, "temporary file", at));
  int fd = -1;
  const std::string name = MakeTempIn(at, fd);
  if (fd < 0)
    return SideFile(Failed(dir, "temporary file", errno));
  ::unlinkat(at.dir, name.c_str(), 0);  // only the descriptor holds it now
  return {fd, path};
}

namespace {

// Between the target's name and mkostemp's six characters.
constexpr char kTempMark[] = ".brixo-";

// Removes the temporaries of `target` that a killed run left: this
// program's pattern only, regular files of this user only, and only those no
// living writer holds locked.
void ClearStaleTemporaries(const detail::Place& at) {
  const std::string prefix = at.base + std::string(kTempMark);
  for (const std::string& name : posix::DirectoryNames(at.dir)) {
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix))
      continue;
    const posix::Fd fd(
        ::openat(at.dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.ok())
      continue;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
      (void)::unlinkat(at.dir, name.c_str(), 0);
  }
}

}  // namespace

WholeFileWriter::~WholeFileWriter() {
  detail::AbandonReplacement(fd_, temp_);
}

SideError WholeFileWriter::Begin(const std::string& shown, const std::string& target) {
  detail::AbandonReplacement(fd_, temp_);
  shown_ = shown;
  target_ = target;
  const detail::Place at = detail::Locate(target);
  if (!at)
    return Unplaced(shown, "temporary file", at);
  ClearStaleTemporaries(at);
  const std::string name = MakeTempIn(at, fd_, kTempMark);
  if (fd_ < 0)
    return Failed(shown, "temporary file", errno);
  const size_t slash = target.rfind('/');
  temp_ = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + name;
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
  const detail::Place at = detail::Locate(path);
  if (!at)
    return Unplaced(path, "stat", at);
  struct stat there {};
  if (::fstatat(at.dir, at.base.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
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
  const detail::Place at = detail::Locate(name);
  if (!at)
    return Unplaced(name, "temporary file", at);
  struct stat st {};
  if (::fstatat(at.dir, at.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode))
      return {EISDIR, name + ": " + std::strerror(EISDIR)};
    // Written into, a FIFO whose reader stalls would hold the program for
    // good, and a link or a device would take the bytes outside.
    if (!S_ISREG(st.st_mode))
      return {EINVAL, name + " is " + detail::KindOf(st.st_mode) +
                          ", which is never written (a regular file or a new name is replaced; "
                          "/dev/stdout is written into)"};
  } else if (errno != ENOENT) {
    return Failed(name, "stat", errno);
  }
  WholeFileWriter file;
  if (SideError error = file.Begin(name, name))
    return error;
  if (SideError error = TakeModeAndOwner(file.fd(), name, at))
    return file.Fail(std::move(error));
  if (SideError error = file.Write(bytes))
    return error;
  return file.Commit();
}

}  // namespace brixo
