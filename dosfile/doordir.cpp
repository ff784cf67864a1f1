/*
 * Opens the working directory as the process-wide door directory and turns file names into a
 * directory descriptor plus a last component. OpenWorking checks and installs the directory; from
 * then on its descriptor and ownership sit in two globals that Locate, FollowShared and
 * DirectoryDistrust consult, until Close puts the previous ones back. Before any install, names
 * resolve against the current directory and the process's own ids stand in where FollowShared
 * compares group and owner. FollowShared walks a chain of links by calling Locate at each step, so
 * every directory on the way meets the same rules.
 */
#include "dosfile/doordir.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "dosfile/core.h"

namespace brixo {
namespace {

// Borrowed: the DoorDirectory object owns the descriptor, and -1 means none is installed.
int g_dir = -1;
DoorTrust g_trust;

// A chain of 39 links still resolves. After the 40th is read the loop gives ELOOP without looking
// at its target, which also ends a circle.
constexpr int kMaxLinks = 40;

std::string Octal(mode_t mode) {
  // The mask leaves at most four octal digits, so the text and its terminator fit: 041777 becomes
  // "1777".
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool TrustedOwner(uid_t uid) {
  return uid == ::geteuid() || uid == 0 || (g_trust.opened && uid == g_trust.owner);
}

// A directory descriptor for reading (so that it can be flushed) or, where
// it may not be read, for its path only.
int OpenDirAt(int at, const char* name, int extra) {
  int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra);
  // Reaching files in a directory needs search permission only, so an unreadable one can still
  // serve the *at() calls. Such a descriptor cannot be flushed.
  if (fd < 0 && errno == EACCES)
    fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | extra);
  return fd;
}

// `rel` beneath `at`, no link followed and no way out: openat2 where the
// kernel has it, otherwise one component at a time.
int OpenBeneath(int at, const std::string& rel) {
  // Remembers ENOSYS for the life of the process, so later calls go straight to the walk below.
  static bool no_openat2 = false;
  if (!no_openat2) {
    for (const uint64_t access : {uint64_t{O_RDONLY}, uint64_t{O_PATH}}) {
      open_how how{};
      how.flags = access | O_DIRECTORY | O_CLOEXEC;
      how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
      const long fd = ::syscall(SYS_openat2, at, rel.c_str(), &how, sizeof how);
      if (fd >= 0)
        return static_cast<int>(fd);
      if (errno == ENOSYS) {
        no_openat2 = true;
        break;
      }
      // Only EACCES earns the second, path-only try; any other errno goes to the caller as it is.
      if (errno != EACCES)
        return -1;
    }
    if (!no_openat2)
      return -1;
  }
  // The walk closes each descriptor it steps from, so it starts on a duplicate; closing `at`
  // itself would close the installed door directory.
  int fd = at == AT_FDCWD ? OpenDirAt(AT_FDCWD, ".", 0) : ::fcntl(at, F_DUPFD_CLOEXEC, 0);
  for (size_t from = 0; from < rel.size() && fd >= 0;) {
    const size_t slash = std::min(rel.find('/', from), rel.size());
    const std::string part = rel.substr(from, slash - from);
    from = slash + 1;
    if (part.empty() || part == ".")
      continue;
    // O_NOFOLLOW guards only the last component of a name, which is why the walk opens one part at
    // a time.
    const int next = OpenDirAt(fd, part.c_str(), O_NOFOLLOW);
    const int e = errno;
    ::close(fd);
    fd = next;
    // Closing may change errno, and Locate reads it when the open failed; a failed open also
    // leaves fd at -1, which ends the loop.
    errno = e;
  }
  return fd;
}

// Compares whole components: "a..b" stays in, while "a/../b" counts as leading out although it
// ends beneath the start.
bool LeadsOut(std::string_view rel) {
  for (size_t from = 0; from <= rel.size();) {
    const size_t slash = std::min(rel.find('/', from), rel.size());
    if (rel.substr(from, slash - from) == "..")
      return true;
    from = slash + 1;
  }
  return false;
}

// Expects a path with its links resolved. The slash test keeps "/device" from matching "/dev".
bool InSystemTree(const std::string& real) {
  for (const std::string_view top : {"/dev", "/proc", "/sys"}) {
    if (real == top || (real.size() > top.size() && real.compare(0, top.size(), top) == 0 &&
                        real[top.size()] == '/'))
      return true;
  }
  return false;
}

std::string RealPathOf(const std::string& dir) {
  std::string real;
  if (char* got = ::realpath(dir.c_str(), nullptr)) {
    real = got;
    ::free(got);
  }
  return real;
}

}  // namespace

// `shown` only words the messages; what is opened is always ".". On failure error_ is set and the
// globals stay as they were.
DoorDirectory DoorDirectory::OpenWorking(const std::string& shown) {
  DoorDirectory dir;
  posix::Fd fd(OpenDirAt(AT_FDCWD, ".", 0));
  struct stat st {};
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0) {
    dir.error_ = shown + ": " + std::strerror(errno);
    return dir;
  }
  if (std::string why = DirectoryDistrust(st, shown, true); !why.empty()) {
    dir.error_ = std::move(why);
    return dir;
  }
  // Install reads fd_, so the descriptor must be moved in first.
  dir.fd_ = std::move(fd);
  dir.Install(st);
  return dir;
}

void DoorDirectory::Install(const struct stat& st) {
  previous_ = g_dir;
  g_dir = fd_.get();
  g_trust = {st.st_uid, st.st_gid, st.st_mode, true};
}

// The globals hold the descriptor's number, not the object's address, so a move needs no new
// install.
DoorDirectory::DoorDirectory(DoorDirectory&& other) noexcept
    : fd_(std::move(other.fd_)),
      previous_(std::exchange(other.previous_, -1)),
      error_(std::move(other.error_)) {}

DoorDirectory& DoorDirectory::operator=(DoorDirectory&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::move(other.fd_);
    previous_ = std::exchange(other.previous_, -1);
    error_ = std::move(other.error_);
  }
  return *this;
}

DoorDirectory::~DoorDirectory() {
  Close();
}

void DoorDirectory::Close() {
  if (!fd_.ok())
    return;
  // Only the directory now installed restores its predecessor; one that a later install replaced
  // just closes its own descriptor. Trust is read again with fstat because only the predecessor's
  // number was kept.
  if (g_dir == fd_.get()) {
    g_dir = previous_;
    struct stat st {};
    g_trust = previous_ >= 0 && ::fstat(previous_, &st) == 0
                  ? DoorTrust{st.st_uid, st.st_gid, st.st_mode, true}
                  : DoorTrust{};
  }
  fd_.reset();
}

int DoorDirectoryFd() {
  return g_dir >= 0 ? g_dir : AT_FDCWD;
}

const DoorTrust& DoorDirectoryTrust() {
  return g_trust;
}

// Empty means accepted. Mode 1777 passes when not strict, since the sticky bit stops users from
// removing or renaming each other's files, but is refused when strict; 0777 is refused either way.
std::string DirectoryDistrust(const struct stat& st, const std::string& shown, bool strict) {
  const mode_t mode = st.st_mode;
  if ((mode & S_IWOTH) != 0 && (strict || (mode & S_ISVTX) == 0))
    return shown + ": anyone may write this directory (mode " + Octal(mode) +
           "), so anyone could plant the files the programs open there; chmod o-w it";
  // A directory the sysop named outside (a mailer's box its group shares)
  // may be written by others: no name in it is opened through a link, so
  // what they put there is refused or read as data, never written through.
  if (!strict)
    return {};
  // With nothing installed there is no group to compare with, so the group and owner tests below
  // both pass. Otherwise a matching group is enough even for an unknown owner.
  const bool door_group = !g_trust.opened || st.st_gid == g_trust.group;
  if ((mode & S_IWGRP) != 0 && !door_group)
    return shown + ": members of group " + std::to_string(st.st_gid) +
           " may write this directory, which is not the door directory's group; chmod g-w it";
  if (!TrustedOwner(st.st_uid) && !door_group)
    return shown + ": the directory belongs to uid " + std::to_string(st.st_uid) +
           ", who is neither this user, root nor the door directory's owner";
  return {};
}

namespace detail {

// `dir` may be the number held by owned_, so the two must move together.
Place::Place(Place&& other) noexcept
    : dir(std::exchange(other.dir, -1)),
      base(std::move(other.base)),
      err(other.err),
      why(std::move(other.why)),
      owned_(std::move(other.owned_)) {}

Place& Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    dir = std::exchange(other.dir, -1);
    base = std::move(other.base);
    err = other.err;
    why = std::move(other.why);
    owned_ = std::move(other.owned_);
  }
  return *this;
}

// Splits at the last slash: "data/x.dat" gives directory "data" and base "x.dat". The base itself
// is not looked at, so it may be missing or a link; callers must handle both.
Place Locate(const std::string& path) {
  Place place;
  const size_t slash = path.rfind('/');
  place.base = slash == std::string::npos ? path : path.substr(slash + 1);
  // A name such as "logs/" has no last component to open.
  if (place.base.empty() || place.base == "." || place.base == "..") {
    place.err = EISDIR;
    return place;
  }
  if (slash == std::string::npos) {
    // Borrowed from the door directory; owned_ stays empty, so destroying the Place does not close
    // it.
    place.dir = DoorDirectoryFd();
    return place;
  }
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  if (path.front() != '/' && !LeadsOut(dir)) {
    place.owned_.reset(OpenBeneath(DoorDirectoryFd(), dir));
    if (!place.owned_.ok()) {
      place.err = errno;
      if (errno == ELOOP || errno == EXDEV)
        place.why = dir +
                    " is or passes through a symbolic link; names in the door directory "
                    "are never opened through one";
      return place;
    }
    place.dir = place.owned_.get();
    return place;
  }
  // Outside the door directory: a path the sysop chose, taken only where
  // nobody untrusted could have planted what it holds.
  const std::string real = RealPathOf(dir);
  if (real.empty()) {
    place.err = errno;
    return place;
  }
  if (InSystemTree(real)) {
    place.err = EPERM;
    // Names the top directory alone: "/proc/self" is reported as "/proc".
    place.why = "the programs open no file in " + real.substr(0, real.find('/', 1));
    return place;
  }
  // Opens the resolved path and then checks the open descriptor, so the mode and owner judged
  // belong to the very directory later used.
  place.owned_.reset(OpenDirAt(AT_FDCWD, real.c_str(), O_NOFOLLOW));
  struct stat st {};
  if (!place.owned_.ok() || ::fstat(place.owned_.get(), &st) != 0) {
    place.err = errno;
    return place;
  }
  if (std::string why = DirectoryDistrust(st, dir, false); !why.empty()) {
    place.err = EPERM;
    place.why = std::move(why);
    return place;
  }
  place.dir = place.owned_.get();
  return place;
}

// Reads one link at a time instead of resolving the whole chain at once, so that Locate can refuse
// any directory along it.
Followed FollowShared(const std::string& start) {
  std::string path = start;
  for (int i = 0;; ++i) {
    if (i == kMaxLinks)
      return {{}, start + ": " + std::strerror(ELOOP)};
    const Place at = Locate(path);
    if (!at)
      return {{},
              (i == 0 ? path : start + " leads to " + path) + ": " +
                  (at.why.empty() ? std::string(std::strerror(at.err)) : at.why)};
    struct stat st {};
    if (::fstatat(at.dir, at.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (i == 0)
        return {path, {}};  // nothing there: nothing to follow
      // A later link leads nowhere; the second look after the loop words that failure.
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      // Hands the lstat result on whatever kind of file it is; the caller must still check for a
      // regular file.
      if (i == 0)
        return {path, {}, false, true, st};  // no link: nothing to follow
      break;
    }
    std::string to(4096, '\0');
    const ssize_t n = ::readlinkat(at.dir, at.base.c_str(), to.data(), to.size());
    if (n <= 0)
      return {{}, path + ": " + std::strerror(errno)};
    // readlinkat writes no terminator, so the text is cut to the count it returned.
    to.resize(static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    // A relative target counts from the link's own directory: "data/p.dat" pointing to
    // "../share/p.dat" becomes "data/../share/p.dat", which Locate then treats as a path outside.
    path = to.front() == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
  }
  // The end of the chain: what a node may share with the others.
  const Place at = Locate(path);
  if (!at)
    return {{},
            start + " leads to " + path + ": " +
                (at.why.empty() ? std::string(std::strerror(at.err)) : at.why)};
  struct stat st {};
  if (::fstatat(at.dir, at.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return {{},
            start + " leads to " + path + ", which " +
                (errno == ENOENT ? std::string("does not exist")
                                 : std::string("cannot be seen: ") + std::strerror(errno))};
  // The one refusal that sets not_regular, so callers can tell it from the others.
  if (!S_ISREG(st.st_mode))
    return {
        {},
        start + " leads to " + path + ", which is " + KindOf(st.st_mode) + ", not a regular file",
        true};
  if (st.st_nlink > 1)
    return {{},
            start + " leads to " + path + ", which has " + std::to_string(st.st_nlink) +
                " names (a hard link); share the file by one symbolic link per directory"};
  // Whoever may fill the directory could have put any file there, a node's
  // own private one among them: only the door directory's owner or root.
  struct stat dir {};
  ::fstat(at.dir, &dir);
  const gid_t group = g_trust.opened ? g_trust.group : ::getegid();
  const uid_t owner = g_trust.opened ? g_trust.owner : ::geteuid();
  if (st.st_gid != group)
    return {{},
            start + " leads to " + path + ", whose group (gid " + std::to_string(st.st_gid) +
                ") is not the door directory's (gid " + std::to_string(group) +
                "); a shared player file has the nodes' group"};
  // Stricter than DirectoryDistrust: a matching group does not make up for another owner here.
  if (dir.st_uid != 0 && dir.st_uid != owner)
    return {{},
            start + " leads to " + path + ", in a directory of uid " + std::to_string(dir.st_uid) +
                ", who is neither root nor the door directory's owner"};
  if (std::string why = DirectoryDistrust(dir, path.substr(0, path.rfind('/') + 1), true);
      !why.empty())
    return {{}, start + " leads to " + path + ": " + why};
  // `seen` stays false after a followed chain, so the open that comes next looks at the file
  // itself.
  return {path, {}};
}

}  // namespace detail
}  // namespace brixo
