#include "dosfile/dosfile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dosfile/core.h"
#include "dosfile/faults.h"
#include "platform/posix/ascii.h"
#include "platform/posix/dir.h"
#include "platform/posix/io.h"

namespace brixo {

namespace {

using Clock = std::chrono::steady_clock;

using Code = FileError::Code;
constexpr Code kNoPath = 3;
constexpr Code kBadHandle = 6;
constexpr Code kWriteFault = 10;
constexpr Code kReadFault = 11;
constexpr Code kInvalidAccess = 12;
constexpr char kCtrlZ = 26;
constexpr auto kHeartbeatEvery = std::chrono::seconds(1);

// Descriptors this process holds locked, for FileHeartbeat.
std::vector<int> g_locked;
Clock::time_point g_last_heartbeat;
std::function<void(std::string_view)> g_warning_output;

// Every call that changes a file goes through one of these (and
// detail::SysWrite), so that a test can make any of them fail
// (dosfile/faults.h).
int SysFsync(int fd) {
  if (faults::Check(faults::Call::kFlush) < 0)
    return -1;
  return ::fsync(fd);
}

std::string DirPrefix(const std::string& path);

int SysRename(const std::string& from, const std::string& to) {
  if (faults::Check(faults::Call::kRename) < 0)
    return -1;
  // Two names of one directory (a rewrite's temporary and its file) share
  // one descriptor of it.
  const detail::Place a = detail::Locate(from);
  if (!a) {
    errno = a.err;
    return -1;
  }
  if (DirPrefix(from) == DirPrefix(to)) {
    const std::string base = to.substr(DirPrefix(to).size());
    return ::renameat(a.dir, a.base.c_str(), a.dir, base.c_str());
  }
  const detail::Place b = detail::Locate(to);
  if (!b) {
    errno = b.err;
    return -1;
  }
  return ::renameat(a.dir, a.base.c_str(), b.dir, b.base.c_str());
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

int SysOpenAt(const detail::Place& at, int flags, mode_t mode) {
  if ((flags & O_CREAT) != 0 && faults::Check(faults::Call::kCreate) < 0)
    return -1;
  return ::openat(at.dir, at.base.c_str(), flags | O_NOFOLLOW, mode);
}

// What the layer says of a name whose directory could not be had: the
// refusal names the directory, not the file.
FileError Unplaced(const std::string& name, const detail::Place& at) {
  const Code code = ErrnoToFileError(at.err);
  return at.why.empty() ? FileError::Of(code, name, std::strerror(at.err))
                        : FileError(code, at.why);
}

FileError Problem(Code code, const std::string& name, int err) {
  return FileError::Of(code, name, std::strerror(err));
}

// The failure of a call on a handle, which has no name: "read: ...".
FileError HandleProblem(Code code, const char* call, int err) {
  return {code, std::string(call) + ": " + std::strerror(err)};
}

FileError NoName() {
  return {kNoPath, "a file was asked for by an empty name"};
}

// A rewrite's step before its Begin succeeded.
FileError NotBegun() {
  return {kBadHandle, "rewrite: no new file has been begun"};
}

std::string_view CutName(std::string_view name) {
  return name.substr(0, std::min(name.size(), kMaxNameLength));
}

// The directory part with its slash ("" for a bare name).
std::string DirPrefix(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool SameLetters(std::string_view a, std::string_view b) {
  // ASCII letters only: CP437 bytes above 127 have no case the file system knows.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

FileError NotRegular(const std::string& name, mode_t mode) {
  FileError e = FileError::About(kAccessDenied, name,
                                 name + " is " + detail::KindOf(mode) + ", not a regular file");
  e.not_regular = true;
  return e;
}

// errno of a failed open or create: a missing directory is "path not found".
FileError OpenError(const std::string& path, int err) {
  Code code = ErrnoToFileError(err);
  if (err == ENOENT) {
    const std::string dir = DirPrefix(path);
    struct stat st {};
    if (!dir.empty() && ::stat(dir.c_str(), &st) != 0)
      code = kNoPath;
  }
  return Problem(code, path, err);
}

// A regular file only (detail::OpenRegular).
// The player file's open under the shared-file rule (kFollowShared): the
// file its link leads to, and never one with a second name, where a hard link
// would let two directories' nodes play and rewrite it apart.
FileError OpenPlain(const std::string& name, int flags, mode_t mode, int& handle,
                    bool shared = false) {
  std::string path = name;
  detail::Followed end;
  if (shared) {
    end = detail::FollowShared(name);
    if (end.path.empty()) {
      FileError e = FileError::About(kAccessDenied, name, std::move(end.why));
      e.not_regular = end.not_regular;
      return e;
    }
    path = end.path;
  }
  const bool seen = end.seen && path.find('/') == std::string::npos;
  const detail::Opened opened = detail::OpenRegular(path, flags, mode, seen ? &end.st : nullptr);
  if (opened.not_regular != 0)
    return NotRegular(path, opened.not_regular);
  if (opened.fd < 0) {
    if (!opened.why.empty())
      return {ErrnoToFileError(opened.err), opened.why};
    return OpenError(path, opened.err);
  }
  // A data file with a second name is never written: a hard link planted
  // under its name would have it write (or touch) a file elsewhere, and a
  // player file so shared would be split by the next rewrite. One with no
  // name left was renamed over since the open, which a locked open sees and
  // opens again.
  const struct stat& st = opened.st;
  if ((shared || (flags & O_ACCMODE) != O_RDONLY) && st.st_nlink > 1) {
    ::close(opened.fd);
    return FileError::About(
        kAccessDenied, name,
        name + " has " + std::to_string(st.st_nlink) + " names (a hard link)" +
            (shared ? ": a player file is shared by one symbolic link per door directory, "
                      "never a hard link, which a rewrite would split"
                    : ", so it is not written"));
  }
  handle = opened.fd;
  return kFileOk;
}

// The identity of what the name names now, as its opens would find it.
bool StatNamed(const std::string& name, bool shared, struct stat& st) {
  std::string path = name;
  if (shared) {
    detail::Followed end = detail::FollowShared(name);
    if (end.path.empty())
      return false;
    if (end.seen) {
      st = end.st;
      return true;
    }
    path = std::move(end.path);
  }
  const detail::Place at = detail::Locate(path);
  return at && ::fstatat(at.dir, at.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Code WriteError(int err) {
  return err == EIO ? kWriteFault : ErrnoToFileError(err);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What a waiter sees of a locked file: any write, truncation, rename over
// it or heartbeat changes it.
struct Seen {
  dev_t dev = 0;
  ino_t ino = 0;
  time_t ctime = 0;
  long ctime_ns = 0;
  off_t size = 0;
  bool operator==(const Seen&) const = default;
};

Seen Look(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec, st.st_size};
}

void WarnTwins(const std::string& dir, std::string_view base, const std::vector<std::string>& names,
               const std::string& used) {
  static std::set<std::string> warned;
  std::string key = dir;
  for (char c : base)
    key += AsciiLower(c);
  if (!warned.insert(key).second)
    return;
  std::string list;
  for (const auto& n : names)
    list += (list.empty() ? "" : ", ") + dir + n;
  const std::string text = "warning: " + list + " differ only in case; " + used + " is used";
  if (g_warning_output)
    g_warning_output(text);
  else
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
}

// What a directory was when a name in it was resolved: its identity and the
// times every entry made, removed or renamed in it changes.
struct DirState {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  timespec ctime{};
  bool operator==(const DirState& o) const {
    return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

// The last listing of each directory names were resolved in. A start
// resolves a dozen names, most of them several times, and every scan reads
// the directory whole (taking the directory's lock, which the nodes creating
// and renaming files there queue behind). While the directory is as it was
// the listing answers every name; once it has changed, it answers for a
// short while the names it holds as given, each checked by a stat, and any
// other name is looked for afresh.
struct Listing {
  DirState dir;
  bool settled = false;  // nothing changed it unseen after it was read
  Clock::time_point taken;
  std::vector<std::string> names;  // in byte order
};
std::map<std::pair<dev_t, ino_t>, Listing> g_listings;
constexpr size_t kMaxListings = 16;
constexpr auto kListingServes = std::chrono::seconds(1);

// A directory changed within the last few milliseconds may change again
// within the same step of its timestamps unseen, so a scan of it is not kept.
constexpr int64_t kSettledNanos = 20'000'000;

bool Settled(const struct stat& dir) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto nanos = [](const timespec& t) {
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
  };
  return nanos(now) - std::max(nanos(dir.st_mtim), nanos(dir.st_ctim)) >= kSettledNanos;
}

}  // namespace

detail::Opened detail::OpenRegular(const std::string& path, int flags, mode_t mode,
                                   const struct stat* seen) {
  const Place at = Locate(path);
  if (!at)
    return {-1, at.err, 0, at.why};
  struct stat st {};
  // A link is what is there: it is never followed.
  const bool there =
      seen != nullptr || ::fstatat(at.dir, at.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (seen != nullptr)
    st = *seen;
  if (there && !S_ISREG(st.st_mode))
    return {-1, 0, st.st_mode, {}};  // before the open: opening a device may act
  const int fd = SysOpenAt(at, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == ELOOP)  // a link put there since the look
      return {-1, 0, S_IFLNK, {}};
    return {-1, errno, 0, {}};
  }
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return {-1, e, 0, {}};
  }
  if (!S_ISREG(st.st_mode)) {  // swapped in since the stat
    ::close(fd);
    return {-1, 0, st.st_mode, {}};
  }
  // The status flags are those the open was given: no F_GETFL is needed to
  // clear the one added.
  ::fcntl(fd, F_SETFL, flags & (O_APPEND | O_DIRECT | O_NOATIME));
  return {fd, 0, 0, {}, st};
}

const char* detail::KindOf(mode_t mode) {
  if (S_ISDIR(mode))
    return "a directory";
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISCHR(mode))
    return "a character device";
  if (S_ISBLK(mode))
    return "a block device";
  if (S_ISSOCK(mode))
    return "a socket";
  if (S_ISLNK(mode))
    return "a symbolic link";
  return "not a regular file";
}

ssize_t detail::SysWrite(int fd, const void* data, size_t count) {
  if (const int f = faults::Check(faults::Call::kWrite); f != 0) {
    if (f < 0)
      return -1;
    count = count > 1 ? count / 2 : count;  // a torn write: half goes through
  }
  return ::write(fd, data, count);
}

int detail::CommitReplacement(int& fd, std::string& temp, const std::string& target, Commit how) {
  auto fail = [&](int e) {
    AbandonReplacement(fd, temp);
    return e;
  };
  if (SysFsync(fd) != 0)
    return fail(errno);
  if (SysClose(std::exchange(fd, -1)) != 0)
    return fail(errno);
  if (how == Commit::kReplace) {
    if (SysRename(temp, target) != 0)
      return fail(errno);
  } else {
    // A link fails on a name that exists: nothing there is ever written over.
    const Place from = Locate(temp), to = Locate(target);
    if (!from || !to)
      return fail(!from ? from.err : to.err);
    if (::linkat(from.dir, from.base.c_str(), to.dir, to.base.c_str(), 0) != 0)
      return fail(errno);
    ::unlinkat(from.dir, from.base.c_str(), 0);
  }
  temp.clear();
  SyncDirectory(DirPrefix(target));  // the rename itself
  return 0;
}

void detail::AbandonReplacement(int& fd, std::string& temp) {
  const int e = errno;
  if (fd >= 0)
    ::close(fd);
  fd = -1;
  if (!temp.empty()) {
    if (const Place at = Locate(temp))
      ::unlinkat(at.dir, at.base.c_str(), 0);
  }
  temp.clear();
  errno = e;
}

// DOS numbers for the errno values a file call can give:
//   ENOENT 2 (file not found; a missing directory is 3, see OpenError);
//   ENOTDIR, ENAMETOOLONG, ELOOP 3 (path not found); EMFILE, ENFILE 4 (too
//   many open files); EACCES, EPERM, EISDIR 5 (access denied); EBADF 6
//   (invalid handle); ENOMEM 8 (not enough memory); EIO 12 (general failure;
//   reads give 11 read fault, writes and flushes 10 write fault); EROFS,
//   ENXIO, ENODEV 21 (write-protected, unknown unit, not ready); EBUSY,
//   ETXTBSY 32 (sharing violation); EDEADLK, ENOLCK 33 (lock violation);
//   EEXIST 80 (file exists); ENOSPC, EDQUOT, EFBIG -1 (the disk is full: a
//   short write); anything else 5.
FileError::Code ErrnoToFileError(int err) {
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
      return kBadHandle;
    case ENOMEM:
      return 8;
    case EIO:
      return 12;
    case EROFS:
    case ENXIO:
    case ENODEV:
      return 21;
    case EBUSY:
    case ETXTBSY:
      return kSharingViolation;
    case EDEADLK:
    case ENOLCK:
      return 33;
    case EEXIST:
      return 80;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kFileShort;
    default:
      return kAccessDenied;
  }
}

void SetWarningOutput(std::function<void(std::string_view)> output) {
  g_warning_output = std::move(output);
}

std::string ResolveName(std::string_view name) {
  std::string given(CutName(name));
  const std::string dir = DirPrefix(given);
  const std::string_view base = std::string_view(given).substr(dir.size());
  if (base.empty() || base == "." || base == "..")
    return given;

  // Taken before the scan: a change made during it shows at the next lookup.
  const detail::Place at = detail::Locate(given);
  if (!at)
    return given;
  struct stat dir_st {};
  const bool known = ::fstatat(at.dir, ".", &dir_st, 0) == 0;
  const DirState state{dir_st.st_dev, dir_st.st_ino, dir_st.st_mtim, dir_st.st_ctim};
  const auto holds_exact = [&](const std::vector<std::string>& matches) {
    return std::find(matches.begin(), matches.end(), base) != matches.end();
  };
  // An exact match, or else the first in byte order.
  const auto pick = [&](const std::vector<std::string>& matches) {
    return matches.empty() || holds_exact(matches) ? std::string(base) : matches.front();
  };
  const auto answer = [&](const std::vector<std::string>& matches, const std::string& entry) {
    std::string used = dir + entry;
    if (matches.size() > 1)
      WarnTwins(dir, base, matches, used);
    return used;
  };
  const auto matching = [&](const std::vector<std::string>& names) {
    std::vector<std::string> matches;
    for (const std::string& n : names) {
      if (SameLetters(n, base))
        matches.push_back(n);
    }
    return matches;
  };

  const auto key = std::make_pair(dir_st.st_dev, dir_st.st_ino);
  if (known) {
    if (const auto it = g_listings.find(key); it != g_listings.end()) {
      const Listing& listing = it->second;
      const std::vector<std::string> matches = matching(listing.names);
      if (listing.settled && listing.dir == state)
        return answer(matches, pick(matches));
      // Changed since: a name it holds as given still wins over any other
      // case when it is still there. A name it holds only in another case is
      // looked for afresh, as a new spelling may come first now.
      struct stat st {};
      if (Clock::now() - listing.taken < kListingServes && holds_exact(matches) &&
          ::fstatat(at.dir, std::string(base).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return answer(matches, std::string(base));
    }
  }
  std::vector<std::string> names = posix::DirectoryNames(at.dir);
  std::vector<std::string> matches = matching(names);
  if (known) {
    if (g_listings.size() >= kMaxListings && !g_listings.contains(key))
      g_listings.clear();
    g_listings.insert_or_assign(key,
                                Listing{state, Settled(dir_st), Clock::now(), std::move(names)});
  }
  return answer(matches, pick(matches));
}

bool FileExists(std::string_view name, int flags) {
  if (name.empty())
    return false;
  int fd = -1;
  if (OpenPlain(ResolveName(name), O_RDONLY, 0, fd, (flags & kFollowShared) != 0) != kFileOk)
    return false;
  ::close(fd);
  return true;
}

FileError FileFind(std::string_view name, int flags) {
  if (name.empty())
    return NoName();
  int fd = -1;
  const FileError err = OpenPlain(ResolveName(name), O_RDONLY, 0, fd, (flags & kFollowShared) != 0);
  if (err == kFileOk)
    ::close(fd);
  return err;
}

FileError FileOpen(std::string_view name, int access, int /*sharing*/, int& handle) {
  // Sharing modes have no POSIX counterpart: every open lets others read and
  // write, which is the only mode the game asks for.
  if (name.empty())
    return NoName();
  int flags = 0;
  switch (access & 3) {
    case kRead:
      flags = O_RDONLY;
      break;
    case kWrite:
      flags = O_WRONLY;
      break;
    case kReadWrite:
      flags = O_RDWR;
      break;
    default:
      return {kInvalidAccess,
              "open: access " + std::to_string(access & 3) + " is none of read, write or both"};
  }
  return OpenPlain(ResolveName(name), flags, 0, handle, (access & kFollowShared) != 0);
}

FileError FileCreate(std::string_view name, int attributes, int& handle) {
  if (name.empty())
    return NoName();
  const mode_t mode = (attributes & 1) ? 0444 : 0666;  // bit 0: read-only
  return OpenPlain(ResolveName(name), O_RDWR | O_CREAT | O_TRUNC, mode, handle,
                   (attributes & kFollowShared) != 0);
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
      return {kFileShort, "read: the file ends before the bytes asked for"};
    if (errno == EINTR)
      continue;
    return HandleProblem(errno == EIO ? kReadFault : ErrnoToFileError(errno), "read", errno);
  }
  return kFileOk;
}

FileError FileWrite(int handle, const void* buffer, size_t count, size_t& done) {
  if (count == 0)
    return kFileOk;
  const posix::Transfer t = posix::WriteFully(
      handle, std::string_view(static_cast<const char*>(buffer), count), detail::SysWrite);
  done = t.done;
  if (t.error == 0)
    return kFileOk;
  // A write that takes nothing and says nothing: the disk is full.
  if (t.error == posix::kNoProgress)
    return HandleProblem(kFileShort, "write", ENOSPC);
  return HandleProblem(WriteError(t.error), "write", t.error);
}

void FileSeekEnd(int handle) {
  ::lseek(handle, 0, SEEK_END);
}

FileError FileSeek(int handle, int64_t position) {
  if (position < 1) {
    // Counting from 0 is a caller's mistake; the position is kept.
    return {kBadHandle,
            "seek: position " + std::to_string(position) + " is before the first byte (1)"};
  }
  if (::lseek(handle, static_cast<off_t>(position - 1), SEEK_SET) >= 0)
    return kFileOk;
  const int e = errno;
  return HandleProblem(ErrnoToFileError(e), "seek", e);
}

int64_t FileSize(int handle) {
  struct stat st {};
  if (::fstat(handle, &st) != 0)
    return 0;
  return static_cast<int64_t>(st.st_size);
}

FileError FileTruncate(int handle, int64_t size) {
  if (handle < 0 || size < 0)
    return HandleProblem(kBadHandle, "truncate", handle < 0 ? EBADF : EINVAL);
  if (SysTruncate(handle, static_cast<off_t>(size)) == 0)
    return kFileOk;
  const int e = errno;
  return HandleProblem(WriteError(e), "truncate", e);
}

FileError FileFlush(int handle) {
  if (SysFsync(handle) == 0)
    return kFileOk;
  const int e = errno;
  return HandleProblem(WriteError(e), "flush", e);
}

FileError FileClose(int handle) {
  if (handle < 0)
    return kFileOk;
  std::erase(g_locked, handle);
  if (SysClose(handle) == 0 || errno == EINTR)
    return kFileOk;
  const int e = errno;
  return HandleProblem(WriteError(e), "close", e);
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

namespace {

// Readers lock a data file one block at a time (FileLockBlock); a writer
// first takes this byte, far past any data, and holds it while it waits for
// the rest of the file, so that no reader begins another block meanwhile: a
// writer waits for one block's read, however long the scan.
constexpr off_t kGateByte = std::numeric_limits<off_t>::max() - 1;

struct flock LockRange(short type, off_t start, off_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return fl;
}

// Tries one lock without waiting: 0 taken, EAGAIN held by another, or the
// errno of a failure.
int TryLock(int fd, struct flock fl) {
  while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR)
      return errno == EACCES ? EAGAIN : errno;
  }
  return 0;
}

// One waiter's patience with a lock's holder, as LockWait tells it. The wait
// itself sleeps in the kernel (F_OFD_SETLKW) until the lock is free; a timer
// of this thread interrupts it once a second so that the waiter can look at
// the file for the holder's progress and ask the waiting callback.
class LockPatience {
 public:
  explicit LockPatience(const LockWait& wait) : wait_(wait) {}
  LockPatience(const LockPatience&) = delete;
  LockPatience& operator=(const LockPatience&) = delete;
  ~LockPatience() { StopTimer(); }

  // The holder was seen to move (a change of the file, a rename over it).
  void Moved() { last_move_ = Clock::now(); }

  // Takes `fl` on `fd`, sleeping while another holds it: 0 taken, EINTR
  // when the timer (or any signal) cut the sleep short, or the errno of a
  // failure. The first call only tries: an uncontended lock costs no timer.
  int Take(int fd, struct flock fl) {
    if (!timing_ && !untimed_) {
      const int e = TryLock(fd, fl);
      if (e != EAGAIN)
        return e;
      if (!StartTimer()) {
        untimed_ = true;
        return EINTR;
      }
    }
    if (untimed_) {
      const int e = TryLock(fd, fl);
      return e == EAGAIN ? EINTR : e;
    }
    if (::fcntl(fd, F_OFD_SETLKW, &fl) == 0)
      return 0;
    return errno == EACCES || errno == EAGAIN ? EINTR : errno;
  }

  // After a wait cut short on `fd` (the file `name`): kFileOk to wait again,
  // or kSharingViolation, saying why, when the holder stalled or the waiting
  // callback said stop.
  FileError Check(int fd, std::string_view name) {
    const auto now = Clock::now();
    struct stat held {};
    if (::fstat(fd, &held) == 0 && !(Look(held) == seen_)) {
      seen_ = Look(held);
      last_move_ = now;
    }
    if (now - last_move_ >= std::chrono::milliseconds(wait_.stall_ms)) {
      return FileError::Of(
          kSharingViolation, std::string(name),
          "locked by another node that has not moved for " +
              std::to_string(
                  std::chrono::duration_cast<std::chrono::seconds>(now - last_move_).count()) +
              " s");
    }
    if (now >= next_call_) {
      // The timer started after start_: each tick finds its second due.
      next_call_ += std::chrono::seconds(1);
      const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
      if (wait_.waiting && !wait_.waiting(static_cast<int>(waited))) {
        return FileError::Of(kSharingViolation, std::string(name),
                             "the wait for another node's lock was given up");
      }
    }
    // Without a timer (none to be had) the wait tries on a slow beat.
    if (untimed_)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return kFileOk;
  }

 private:
  // The tick: a real-time signal meant only for this thread. Anyone else's
  // sending of it goes to the handler it would have met.
  static int TickSignal() { return SIGRTMAX - 1; }

  static void OnTick(int sig, siginfo_t* info, void* context) {
    if (info != nullptr && info->si_code == SI_TIMER)
      return;  // its only work is to end the sleeping fcntl with EINTR
    const struct sigaction& before = tick_before_;
    if ((before.sa_flags & SA_SIGINFO) != 0) {
      if (before.sa_sigaction != nullptr)
        before.sa_sigaction(sig, info, context);
    } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
      before.sa_handler(sig);
    }
  }

  bool StartTimer() {
    if (tick_users_++ == 0) {
      struct sigaction tick {};
      tick.sa_sigaction = OnTick;
      tick.sa_flags = SA_SIGINFO;  // no SA_RESTART: the fcntl must return
      sigemptyset(&tick.sa_mask);
      if (::sigaction(TickSignal(), &tick, &tick_before_) != 0) {
        --tick_users_;
        return false;
      }
    }
    struct sigevent ev {};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = TickSignal();
    ev._sigev_un._tid = ::gettid();
    // Once a second, or at the stall's end when that comes sooner.
    const int ms = std::clamp(wait_.stall_ms, 1, 1000);
    struct itimerspec every {};
    every.it_value.tv_sec = ms / 1000;
    every.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1'000'000;
    every.it_interval = every.it_value;
    if (::timer_create(CLOCK_MONOTONIC, &ev, &timer_) != 0) {
      ReleaseHandler();
      return false;
    }
    if (::timer_settime(timer_, 0, &every, nullptr) != 0) {
      ::timer_delete(timer_);
      ReleaseHandler();
      return false;
    }
    timing_ = true;
    return true;
  }

  void StopTimer() {
    if (!timing_)
      return;
    ::timer_delete(timer_);
    timing_ = false;
    ReleaseHandler();
  }

  static void ReleaseHandler() {
    if (--tick_users_ == 0)
      ::sigaction(TickSignal(), &tick_before_, nullptr);
  }

  // Waits of this process's threads share the one handler.
  static inline std::atomic<int> tick_users_ = 0;
  static inline struct sigaction tick_before_ {};

  const LockWait& wait_;
  const Clock::time_point start_ = Clock::now();
  Clock::time_point last_move_ = start_;
  Clock::time_point next_call_ = start_ + std::chrono::seconds(1);
  Seen seen_;
  bool timing_ = false;
  bool untimed_ = false;
  timer_t timer_{};
};

}  // namespace

namespace {

// What OpenLocked gives when the file system takes no lock as far out as
// the gate.
constexpr Code kNoGate = -2;

// Opens `name`, takes `gate` (unless null) and then `lock`, each sleeping
// while another holds it, and checks that the locks lie on the file the name
// names now: a rewrite may have renamed a new file over the one waited on,
// which is then opened again.
FileError OpenLocked(std::string_view name, int access, const struct flock* gate, struct flock lock,
                     LockPatience& patience, int& handle) {
  const bool shared = (access & kFollowShared) != 0;
  for (;;) {
    int fd = -1;
    if (const FileError err = FileOpen(name, access, kShareDenyNone, fd); err != kFileOk)
      return err;
    bool gated = gate == nullptr;
    bool reopen = false;
    while (!reopen) {
      const int e = patience.Take(fd, gated ? lock : *gate);
      if (!gated && (e == EINVAL || e == EOVERFLOW)) {
        ::close(fd);
        return kNoGate;
      }
      if (!gated && e == 0) {
        gated = true;
        continue;
      }
      struct stat held {
      }, named{};
      const bool same = ::fstat(fd, &held) == 0 && StatNamed(ResolveName(name), shared, named) &&
                        SameFile(held, named);
      if (e == 0) {
        if (same) {
          handle = fd;
          g_locked.push_back(fd);
          return kFileOk;
        }
        break;
      }
      if (e != EINTR) {
        ::close(fd);
        return Problem(ErrnoToFileError(e), std::string(name), e);
      }
      // Renamed over: the holder is done with the old file; the new one is
      // the one to wait for.
      if (!same) {
        patience.Moved();
        reopen = true;
        break;
      }
      if (const FileError err = patience.Check(fd, name); err != kFileOk) {
        ::close(fd);
        return err;
      }
    }
    ::close(fd);
  }
}

}  // namespace

FileError FileOpenLocked(std::string_view name, int access, int& handle, const LockWait& wait) {
  if (name.empty())
    return NoName();
  LockPatience patience(wait);
  // POSIX grants an exclusive lock only on a descriptor open for writing;
  // a read-only handle takes a shared one, which still waits for writers.
  const bool writer = (access & 3) != kRead;
  const short type = writer ? F_WRLCK : F_RDLCK;
  // A writer takes the gate first, then the whole file (which the gate
  // joins: one lock of one descriptor).
  const struct flock gate = LockRange(type, kGateByte, 1);
  const FileError err =
      OpenLocked(name, access, writer ? &gate : nullptr, LockRange(type, 0, 0), patience, handle);
  // A file system that takes no lock so far out goes without the gate.
  if (err == kNoGate)
    return OpenLocked(name, access, nullptr, LockRange(type, 0, 0), patience, handle);
  return err;
}

FileRange FileEndRange() {
  return {kGateByte - 1, 1};
}

FileError FileOpenRangeLocked(std::string_view name, int access, FileRange range, int& handle,
                              const LockWait& wait) {
  if (name.empty())
    return NoName();
  LockPatience patience(wait);
  access = (access & ~3) | kReadWrite;  // a shared lock needs reading, an exclusive one writing
  // The gate shared first (no rewrite runs meanwhile), then the range.
  const struct flock gate = LockRange(F_RDLCK, kGateByte, 1);
  const FileError err = OpenLocked(name, access, &gate,
                                   LockRange(F_WRLCK, range.start, range.length), patience, handle);
  // No lock so far out: the whole file, as a rewrite takes it.
  if (err == kNoGate)
    return OpenLocked(name, access, nullptr, LockRange(F_WRLCK, 0, 0), patience, handle);
  return err;
}

namespace {

// Calls `take` (a lock on `handle`, as LockPatience::Take answers) until it
// is had, the holder stalls or the waiting callback says stop.
template <typename Take>
FileError WaitOnHandle(int handle, std::string_view name, const LockWait& wait, Take take) {
  LockPatience patience(wait);
  for (;;) {
    const int e = take(patience);
    if (e == 0)
      return kFileOk;
    if (e != EINTR)
      return Problem(ErrnoToFileError(e), std::string(name), e);
    if (const FileError err = patience.Check(handle, name); err != kFileOk)
      return err;
  }
}

}  // namespace

FileError FileLockRange(int handle, std::string_view name, FileRange range, const LockWait& wait) {
  return WaitOnHandle(handle, name, wait, [&](LockPatience& patience) {
    const int e = patience.Take(handle, LockRange(F_WRLCK, range.start, range.length));
    // Only the end lies so far out, and where no lock does the handle holds
    // the whole file already (FileOpenRangeLocked fell back to it).
    return e == EINVAL || e == EOVERFLOW ? 0 : e;
  });
}

void FileUnlockRange(int handle, FileRange range) {
  struct flock fl = LockRange(F_UNLCK, range.start, range.length);
  ::fcntl(handle, F_OFD_SETLK, &fl);
}

FileError FileLockBlock(int handle, std::string_view name, const LockWait& wait) {
  return WaitOnHandle(handle, name, wait, [&](LockPatience& patience) {
    // Past the gate, no writer holds the file: it would hold the gate too.
    int e = patience.Take(handle, LockRange(F_RDLCK, kGateByte, 1));
    if (e == EINVAL || e == EOVERFLOW) {  // no gate on this file system
      e = patience.Take(handle, LockRange(F_RDLCK, 0, 0));
    } else if (e == 0) {
      e = patience.Take(handle, LockRange(F_RDLCK, 0, kGateByte));
      struct flock gate = LockRange(F_UNLCK, kGateByte, 1);
      ::fcntl(handle, F_OFD_SETLK, &gate);
    }
    return e;
  });
}

void FileUnlockBlock(int handle) {
  struct flock all = LockRange(F_UNLCK, 0, 0);
  ::fcntl(handle, F_OFD_SETLK, &all);
}

void FileHeartbeat() {
  const auto now = Clock::now();
  if (g_locked.empty() || now - g_last_heartbeat < kHeartbeatEvery)
    return;
  g_last_heartbeat = now;
  for (int fd : g_locked)
    ::futimens(fd, nullptr);
}

void SyncDirectory(const std::string& dir) {
  // Any name in it locates the directory; a descriptor for its path only
  // cannot be flushed, and then nothing more can be done.
  const std::string inside = dir.empty() ? "x" : (dir.back() == '/' ? dir : dir + "/") + "x";
  if (const detail::Place at = detail::Locate(inside)) {
    if (at.dir == AT_FDCWD) {
      if (const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
      }
    } else {
      ::fsync(at.dir);
    }
  }
}

FileError FileRewrite::Begin(std::string_view name, int flags) {
  Abandon();
  if (name.empty())
    return NoName();
  std::string target = ResolveName(name);
  if ((flags & kFollowShared) != 0) {
    detail::Followed end = detail::FollowShared(target);
    if (end.path.empty()) {
      FileError e = FileError::About(kAccessDenied, target, std::move(end.why));
      e.not_regular = end.not_regular;
      return e;
    }
    target = std::move(end.path);
  }
  const detail::Place at = detail::Locate(target);
  if (!at)
    return Unplaced(target, at);
  struct stat old {};
  const bool exists = ::fstatat(at.dir, at.base.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && !S_ISREG(old.st_mode))
    return NotRegular(target, old.st_mode);
  if (!exists && errno != ENOENT)
    return OpenError(target, errno);

  // Callers hold the file's lock, so one fixed name serves: what a crash left
  // under it is ours to clear.
  const std::string temp = target + ".tmp";
  detail::Place temp_at = detail::Locate(temp);
  struct stat st {};
  if (::fstatat(temp_at.dir, temp_at.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) {
      return FileError::About(kAccessDenied, temp,
                              temp + " is " + detail::KindOf(st.st_mode) +
                                  " in the way of the rewrite of " + target + "; remove it");
    }
    if (::unlinkat(temp_at.dir, temp_at.base.c_str(), 0) != 0)
      return OpenError(temp, errno);
  }
  const int fd = SysOpenAt(temp_at, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
  if (fd < 0)
    return OpenError(temp, errno);
  fd_ = fd;
  temp_ = temp;
  target_ = target;
  if (!exists)
    return kFileOk;

  // The old file's owner, group and mode, before any data: nodes that run as
  // other users of one group keep their access. The owner only root may give.
  struct stat now {};
  ::fstat(fd, &now);
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    const int e = errno;
    const mode_t group = (old.st_mode >> 3) & 7, others = old.st_mode & 7;
    if (group != others) {
      Abandon();
      return FileError::About(kAccessDenied, temp,
                              "cannot give " + temp + " the group of " + target + " (gid " +
                                  std::to_string(old.st_gid) + "): " + std::strerror(e));
    }
  }
  if (::fchmod(fd, old.st_mode & 07777) != 0) {
    const int e = errno;
    Abandon();
    return Problem(ErrnoToFileError(e), temp, e);
  }
  return kFileOk;
}

FileError FileRewrite::TakeAccessOf(int model) {
  struct stat from {
  }, own{};
  if (fd_ < 0)
    return NotBegun();
  if (::fstat(model, &from) != 0 || ::fstat(fd_, &own) != 0)
    return HandleProblem(kBadHandle, "stat", errno);
  mode_t mode = from.st_mode & 0777;
  if (own.st_gid != from.st_gid && ::fchown(fd_, static_cast<uid_t>(-1), from.st_gid) != 0)
    mode = static_cast<mode_t>((mode & ~mode_t{070}) | ((mode & 07) << 3));  // no more than others
  if (::fchmod(fd_, mode & own.st_mode) != 0)
    return Problem(ErrnoToFileError(errno), temp_, errno);
  return kFileOk;
}

FileError FileRewrite::Write(const void* data, size_t count) {
  if (fd_ < 0)
    return NotBegun();
  size_t done = 0;
  const FileError err = FileWrite(fd_, data, count, done);
  if (err != kFileOk)
    return err == kFileShort ? Problem(kFileShort, target_, ENOSPC)
                             : FileError::Of(err.code, target_, err.text);
  FileHeartbeat();
  return kFileOk;
}

FileError FileRewrite::Commit() {
  if (fd_ < 0)
    return NotBegun();
  if (const int e = detail::CommitReplacement(fd_, temp_, target_); e != 0)
    return Problem(WriteError(e), target_, e);
  return kFileOk;
}

void FileRewrite::Abandon() {
  detail::AbandonReplacement(fd_, temp_);
}

FileError ReplaceFileContents(std::string_view name, std::string_view contents, int flags) {
  FileRewrite rewrite;
  if (const FileError err = rewrite.Begin(name, flags); err != kFileOk)
    return err;
  if (const FileError err = rewrite.Write(contents.data(), contents.size()); err != kFileOk)
    return err;
  return rewrite.Commit();
}

}  // namespace brixo
