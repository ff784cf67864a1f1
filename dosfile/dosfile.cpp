#include "dosfile/dosfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "dosfile/faults.h"

namespace brixo {

namespace {

constexpr size_t kMaxName = 79;
constexpr FileError kNoPath = 3;
constexpr FileError kAccessDenied = 5;
constexpr FileError kInvalidAccess = 12;
constexpr FileError kWriteFault = 29;
constexpr FileError kReadFault = 30;
constexpr char kCtrlZ = 26;
constexpr auto kLockRetry = std::chrono::milliseconds(10);

std::string_view CutName(std::string_view name) {
  return name.substr(0, std::min(name.size(), kMaxName));
}

// Every call that changes a file goes through one of these, so that a test can
// make any of them fail (dosfile/faults.h).
ssize_t SysWrite(int fd, const void* data, size_t count) {
  if (const int f = faults::Check(faults::Call::kWrite); f != 0) {
    if (f < 0)
      return -1;
    count = count > 1 ? count / 2 : count;  // a torn write: half goes through
  }
  return ::write(fd, data, count);
}

int SysFsync(int fd) {
  if (faults::Check(faults::Call::kFlush) < 0)
    return -1;
  return ::fsync(fd);
}

int SysRename(const char* from, const char* to) {
  if (faults::Check(faults::Call::kRename) < 0)
    return -1;
  return ::rename(from, to);
}

int SysTruncate(int fd, off_t size) {
  if (faults::Check(faults::Call::kTruncate) < 0)
    return -1;
  return ::ftruncate(fd, size);
}

// A failed close still releases the descriptor, as close() itself does.
int SysClose(int fd) {
  if (faults::Check(faults::Call::kClose) < 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return ::close(fd);
}

int SysOpen(const char* path, int flags, mode_t mode) {
  if ((flags & O_CREAT) != 0 && faults::Check(faults::Call::kCreate) < 0)
    return -1;
  return ::open(path, flags, mode);
}

bool SameLetters(std::string_view a, std::string_view b) {
  // ASCII letters only: CP437 bytes above 127 have no case the file system knows.
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

int OpenFlags(int access) {
  switch (access & 3) {
    case kRead:
      return O_RDONLY;
    case kWrite:
      return O_WRONLY;
    case kReadWrite:
      return O_RDWR;
    default:
      return -1;
  }
}

// Opens without blocking (a FIFO or a device must not hang the visit), then
// makes the descriptor blocking again; directories are refused.
FileError OpenPlain(const std::string& path, int flags, mode_t mode, int& handle) {
  int fd = SysOpen(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0)
    return ErrnoToFileError(errno);
  struct stat st {};
  int err = ::fstat(fd, &st) == 0 ? 0 : errno;
  if (err == 0 && S_ISDIR(st.st_mode))
    err = EISDIR;
  if (err != 0) {
    ::close(fd);
    return ErrnoToFileError(err);
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0)
    ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  handle = fd;
  return kFileOk;
}

FileError WriteAll(int fd, const char* data, size_t count, size_t& done) {
  done = 0;
  while (done < count) {
    const ssize_t n = SysWrite(fd, data + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n == 0)
      return kFileShort;
    if (errno == EIO)
      return kWriteFault;
    return ErrnoToFileError(errno);
  }
  return kFileOk;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// DOS numbers for the errno values a file call can give:
//   ENOENT 2 (file not found); ENOTDIR, ENAMETOOLONG, ELOOP 3 (path not found);
//   EMFILE, ENFILE 4 (too many open files); EACCES, EPERM, EISDIR 5 (access
//   denied); EBADF 6 (invalid handle); ENOMEM 8 (insufficient memory);
//   EROFS 21 and ENXIO, ENODEV 21 (write-protected, unknown unit, not ready);
//   EIO 30 (read fault; writes report 29 themselves); EBUSY, ETXTBSY 32
//   (sharing violation); EDEADLK, ENOLCK 33 (lock violation);
//   ENOSPC, EDQUOT, EFBIG -1 (the disk is full: a short write);
//   anything else 5.
FileError ErrnoToFileError(int err) {
  switch (err) {
    case 0:
      return kFileOk;
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kNoPath;
    case EMFILE:
    case ENFILE:
      return 4;
    case EBADF:
      return 6;
    case ENOMEM:
      return 8;
    case EROFS:
    case ENXIO:
    case ENODEV:
      return 21;
    case EIO:
      return kReadFault;
    case EBUSY:
    case ETXTBSY:
      return kSharingViolation;
    case EDEADLK:
    case ENOLCK:
      return 33;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kFileShort;
    default:
      return kAccessDenied;
  }
}

std::string ResolveName(std::string_view name) {
  std::string given(CutName(name));
  const size_t slash = given.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : given.substr(0, slash + 1);
  const std::string_view base = slash == std::string::npos
                                    ? std::string_view(given)
                                    : std::string_view(given).substr(slash + 1);
  if (base.empty() || base == "." || base == "..")
    return given;

  struct stat st {};
  if (::lstat(given.c_str(), &st) == 0)
    return given;  // an exact match wins

  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr)
    return given;
  std::string best;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view entry(e->d_name);
    // Several entries may differ only in case; the smallest keeps the choice stable.
    if (SameLetters(entry, base) && (best.empty() || entry < best))
      best = entry;
  }
  ::closedir(d);
  if (best.empty())
    return given;
  return slash == std::string::npos ? best : given.substr(0, slash + 1) + best;
}

bool FileExists(std::string_view name) {
  if (name.empty())
    return false;
  const int fd = ::open(ResolveName(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

FileError FileOpen(std::string_view name, int access, int /*sharing*/, int& handle) {
  // Sharing modes have no POSIX counterpart: every open lets others read and
  // write, which is the only mode the game asks for.
  if (name.empty())
    return kNoPath;
  const int flags = OpenFlags(access);
  if (flags < 0)
    return kInvalidAccess;
  return OpenPlain(ResolveName(name), flags, 0, handle);
}

FileError FileCreate(std::string_view name, int attributes, int& handle) {
  if (name.empty())
    return kNoPath;
  const mode_t mode = (attributes & 1) ? 0444 : 0666;  // bit 0: read-only
  return OpenPlain(ResolveName(name), O_RDWR | O_CREAT | O_TRUNC, mode, handle);
}

FileError FileRead(int handle, void* buffer, size_t count, size_t& done) {
  if (count == 0)
    return kFileOk;
  char* data = static_cast<char*>(buffer);
  done = 0;
  while (done < count) {
    const ssize_t n = ::read(handle, data + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n == 0)
      return kFileShort;
    if (errno == EINTR)
      continue;
    return ErrnoToFileError(errno);
  }
  return kFileOk;
}

FileError FileWrite(int handle, const void* buffer, size_t count, size_t& done) {
  if (count == 0)
    return kFileOk;
  return WriteAll(handle, static_cast<const char*>(buffer), count, done);
}

void FileSeekEnd(int handle) {
  ::lseek(handle, 0, SEEK_END);
}

void FileSeek(int handle, int64_t position) {
  if (position >= 1)
    ::lseek(handle, static_cast<off_t>(position - 1), SEEK_SET);
}

int64_t FileSize(int handle) {
  struct stat st {};
  if (::fstat(handle, &st) != 0)
    return 0;
  return static_cast<int64_t>(st.st_size);
}

FileError FileClose(int handle) {
  if (handle < 0)
    return kFileOk;
  return SysClose(handle) == 0 || errno == EINTR ? kFileOk : ErrnoToFileError(errno);
}

FileError FileFlush(int handle) {
  if (SysFsync(handle) == 0)
    return kFileOk;
  return errno == EIO ? kWriteFault : ErrnoToFileError(errno);
}

FileError FileReadLine(int handle, std::string& buffer, size_t& length) {
  const size_t capacity = buffer.size();
  size_t got = 0;
  const FileError err = FileRead(handle, buffer.data(), capacity, got);
  if (err > 0) {
    length = 0;
    return err;
  }
  for (size_t i = 0; i + 1 < got; ++i) {
    if (buffer[i] == '\r' && buffer[i + 1] == '\n') {
      length = i;
      // Give back what lies after the line feed to the next call.
      ::lseek(handle, static_cast<off_t>(i + 2) - static_cast<off_t>(got), SEEK_CUR);
      return kFileOk;
    }
  }
  length = (got > 0 && buffer[0] == kCtrlZ) ? 0 : got;
  return got < capacity ? kFileShort : kFileOk;
}

FileError FileOpenLocked(std::string_view name, int access, int& handle, int timeout_ms) {
  if (name.empty())
    return kNoPath;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int fd = -1;
    if (const FileError err = FileOpen(name, access, kShareDenyNone, fd); err != kFileOk)
      return err;
    // POSIX grants an exclusive lock only on a descriptor open for writing;
    // a read-only handle takes a shared one, which still waits for writers.
    struct flock fl {};
    fl.l_type = (access & 3) == kRead ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    bool locked = false;
    for (;;) {
      if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) {
        locked = true;
        break;
      }
      const int e = errno;
      if (e == EINTR)
        continue;
      if (e != EAGAIN && e != EACCES) {
        ::close(fd);
        return ErrnoToFileError(e);
      }
      if (std::chrono::steady_clock::now() >= deadline)
        break;
      std::this_thread::sleep_for(kLockRetry);
    }
    if (!locked) {
      ::close(fd);
      return kSharingViolation;
    }
    // A rewrite may have renamed a new file over the one we waited on.
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::stat(ResolveName(name).c_str(), &named) == 0 &&
        SameFile(held, named)) {
      handle = fd;
      return kFileOk;
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline)
      return kSharingViolation;
  }
}

FileError ReplaceFileContents(std::string_view name, std::string_view contents) {
  if (name.empty())
    return kNoPath;
  const std::string target = ResolveName(name);
  // Callers hold the file's lock, so one fixed name serves: a temporary file
  // left by a crash is reused by the next rewrite instead of piling up.
  const std::string temp = target + ".tmp";

  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode))
    return kAccessDenied;

  const int fd = SysOpen(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0)
    return ErrnoToFileError(errno);
  auto fail = [&](FileError err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return err;
  };
  if (exists)
    ::fchmod(fd, old.st_mode & 07777);
  size_t done = 0;
  if (const FileError err = WriteAll(fd, contents.data(), contents.size(), done); err != kFileOk)
    return fail(err);
  if (SysFsync(fd) != 0)
    return fail(errno == EIO ? kWriteFault : ErrnoToFileError(errno));
  if (SysClose(fd) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return e == EIO ? kWriteFault : ErrnoToFileError(e);
  }
  if (SysRename(temp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return ErrnoToFileError(e);
  }
  // Make the rename itself durable; a file system that cannot sync a
  // directory has already done what it can.
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return kFileOk;
}

FileError FileTruncate(int handle, int64_t size) {
  if (handle < 0 || size < 0)
    return 6;
  return SysTruncate(handle, static_cast<off_t>(size)) == 0 ? kFileOk : ErrnoToFileError(errno);
}

}  // namespace brixo
