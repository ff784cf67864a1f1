// init: a door directory in one command. The shipped screens and document
// are copied and the data files made, never over a file that exists, so a
// second init (after an upgrade) only adds what is missing and a sysop's own
// title screen survives; then the lines for each BBS package's door set-up.
//
// init is often run by root in a directory the nodes' group may write, where
// any member may have put a link, a FIFO or a directory at any name. So DIR
// is reached one component at a time without following a link another user
// owns, everything after goes through the one descriptor of DIR, every file
// is made with O_EXCL|O_NOFOLLOW, and only what this run made has its group
// or mode changed, through its own descriptor.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/ascii.h"
#include "platform/posix/dir.h"
#include "platform/posix/fd.h"
#include "platform/posix/io.h"
#include "players/core/month_file.h"
#include "players/core/record.h"
#include "sysop/commands/command.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

namespace fs = std::filesystem;

constexpr Operand kOperands[] = {{"DIR", "directory"}};
constexpr Option kOptions[] = {{.name = "--group", .value = "GROUP", .what = "group"},
                               {.name = "--readable", .or_previous = true}};

// What the install ships for every door directory.
constexpr const char* kShipped[] = {"brixoin.ans", "brixoin.asc", "brplayer.doc"};
constexpr const char* kStartScript = "brixo-start.sh";
// Magicka's start script, as the installed example names it: the sysop's.
constexpr const char* kMagickaScript = "magicka-brixo.sh";

// What init gives what it makes. With a group, nodes running as different
// users of it all read and write, files made later in the directory get its
// group (setgid), and no one outside it may open a data file: whoever can
// open one can take a lock on it and stall every node. The start script is
// executed by the nodes, so none of them may write it.
struct Modes {
  mode_t dir;
  mode_t data;     // BUSER.DAT, BRIXO.DAT
  mode_t screens;  // the shipped screens and document, read by the door
  mode_t script;
};
constexpr Modes kGroupModes{02770, 0660, 0640, 0755};
constexpr Modes kOwnModes{0700, 0600, 0600, 0755};
// --readable: for a BBS that runs the door as another user, which only reads.
constexpr Modes kReadableModes{0755, 0644, 0644, 0755};

// What the nodes of the group need of an existing file: read, or read and
// write, and of the directory all three and setgid.
constexpr mode_t kGroupReads = 0040;
constexpr mode_t kGroupRuns = 0050;
constexpr mode_t kGroupWrites = 0060;
constexpr mode_t kGroupDirNeeds = 02070;

// Links followed on the way to DIR before it is given up, as the kernel does.
constexpr int kMaxLinks = 40;

using posix::Fd;

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// A path's components, without the empty ones and ".".
std::deque<std::string> Parts(std::string_view path) {
  std::deque<std::string> parts;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".")
      parts.emplace_back(part);
    if (slash == std::string_view::npos)
      break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts)
    path += "/" + part;
  return path.empty() ? "/" : path;
}

std::string UserName(uid_t uid) {
  const passwd* p = ::getpwuid(uid);
  return p != nullptr ? std::string("user ") + p->pw_name : "uid " + std::to_string(uid);
}

// The running user or root: whoever else owns a link or a directory may
// have put it there to lead root's init somewhere.
bool Trusted(uid_t uid) {
  return uid == ::geteuid() || uid == 0;
}

// What a name holds that is no regular file, for the sysop.
const char* Kind(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFLNK:
      return "a symbolic link";
    case S_IFDIR:
      return "a directory";
    case S_IFIFO:
      return "a FIFO";
    case S_IFSOCK:
      return "a socket";
    case S_IFCHR:
    case S_IFBLK:
      return "a device";
    default:
      return "not a regular file";
  }
}

// The directory this program was started from, as the kernel has it.
std::optional<fs::path> OwnDirectory() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec)
    return std::nullopt;
  return self.parent_path();
}

// `relative` from this program's directory, when it names an existing file
// of `type`: the install's layout wherever its prefix was put.
[[maybe_unused]] std::optional<std::string> FromOwnDirectory(std::string_view relative,
                                                             fs::file_type type) {
  const std::optional<fs::path> own = OwnDirectory();
  if (!own)
    return std::nullopt;
  const fs::path path = (*own / relative).lexically_normal();
  std::error_code ec;
  if (fs::status(path, ec).type() != type)
    return std::nullopt;
  return path.string();
}

// Where the shipped files are taken from. BRIXO_DATA_DIR in the environment
// is for a build tree and tests. Else where the install put them beside
// this program, then where the configured install puts them; a build tree
// that was never installed has no such directory, and then takes the source
// tree's data/, which BRIXO_SOURCE_DATA names in a build from the source
// tree.
std::string ShareDirectory(const Settings& settings) {
  if (!settings.data_dir.empty())
    return settings.data_dir;
#ifdef BRIXO_DATA_FROM_BIN
  if (std::optional<std::string> installed =
          FromOwnDirectory(BRIXO_DATA_FROM_BIN, fs::file_type::directory))
    return *installed;
#endif
#ifdef BRIXO_SOURCE_DATA
  struct stat st {};
  if (::stat(BRIXO_DATA_DIR, &st) != 0)
    return BRIXO_SOURCE_DATA;
#endif
  return BRIXO_DATA_DIR;
}

// The door as a BBS is to start it: the program beside this one (a build
// tree, or an install that keeps the two together), else where the install
// put it relative to this one, else where the configured install puts it.
std::string DoorProgram() {
  if (const std::optional<fs::path> own = OwnDirectory()) {
    const fs::path beside = *own / "brixo";
    if (::access(beside.c_str(), X_OK) == 0)
      return beside.string();
  }
#ifdef BRIXO_DOOR_FROM_BIN
  if (std::optional<std::string> installed =
          FromOwnDirectory(BRIXO_DOOR_FROM_BIN, fs::file_type::regular);
      installed && ::access(installed->c_str(), X_OK) == 0)
    return *installed;
#endif
  return BRIXO_DOOR_PROGRAM;
}

std::string GroupName(gid_t gid) {
  const group* g = ::getgrgid(gid);
  return g != nullptr ? g->gr_name : std::to_string(gid);
}

// Whether this user may give files to the group: root, or one of the
// user's own groups.
bool MayUse(gid_t gid) {
  if (::geteuid() == 0 || ::getegid() == gid)
    return true;
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
  const int got = ::getgroups(count, groups.data());
  return std::find(groups.begin(), groups.begin() + std::max(got, 0), gid) !=
         groups.begin() + std::max(got, 0);
}

// The start script init writes for `program`. The exec line is all that
// differs between two programs, so a script is known as init's own, unchanged
// since, when it is this text for the program its exec line names.
constexpr std::string_view kScriptExec = "exec \"";
constexpr std::string_view kScriptTail = "\" \"$1\"\n";
// Inside the shell's double quotes these four keep a meaning of their own.
constexpr std::string_view kShellSpecial = "\"\\$`";

std::string StartScriptText(std::string_view program) {
  std::string text =
      "#!/bin/sh\n"
      "# Starts the door in its door directory (where this script is), with the\n"
      "# drop file's path, the script's only argument, as the door's only one.\n"
      "cd \"$(dirname \"$0\")\" || exit 1\n";
  text += kScriptExec;
  for (const char c : program) {
    if (kShellSpecial.find(c) != std::string_view::npos)
      text += '\\';
    text += c;
  }
  return text += kScriptTail;
}

// The program a start script of init's names, or nothing when the script is
// not one init wrote (or it was changed since).
std::optional<std::string> StartScriptProgram(std::string_view text) {
  const size_t line = text.rfind(std::string("\n") + std::string(kScriptExec));
  if (line == std::string_view::npos || !text.ends_with(kScriptTail))
    return std::nullopt;
  const size_t from = line + 1 + kScriptExec.size();
  const size_t to = text.size() - kScriptTail.size();
  if (from > to)
    return std::nullopt;
  std::string program;
  for (size_t i = from; i < to; ++i) {
    if (text[i] == '\\' && i + 1 < to)
      ++i;
    program += text[i];
  }
  if (StartScriptText(program) != text)
    return std::nullopt;
  return program;
}

class DoorDirectory {
 public:
  DoorDirectory(const Call& call, std::optional<gid_t> group, const Modes& modes)
      : call_(call), group_(group), modes_(modes) {}

  // Reaches `given`, making it and any parents missing as mkdir -p does,
  // one component at a time: a directory is opened only as itself (never
  // through a link), and a link is followed only when this user or root
  // owns it. Then DIR is opened once, for everything after. An existing DIR
  // must be this user's or root's and not open to writers outside --group.
  bool Enter(const std::string& given) {
    std::vector<std::string> at;  // the real path reached so far
    Fd fd(::open(given.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!given.starts_with('/')) {
      std::error_code ec;
      const fs::path here = fs::current_path(ec);
      if (ec)
        return Error(given, ec.value());
      for (std::string& part : Parts(here.string()))
        at.push_back(std::move(part));
    }
    if (!fd.ok())
      return Error(given, errno);
    std::deque<std::string> todo = Parts(given);
    int turns = 0;  // links followed and names that changed under init
    bool made_last = false;
    while (!todo.empty()) {
      const std::string part = std::move(todo.front());
      todo.pop_front();
      if (part == "..") {
        fd = Fd(::openat(fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!fd.ok())
          return Error(Joined(at) + "/..", errno);
        if (!at.empty())
          at.pop_back();
        made_last = false;
        continue;
      }
      at.push_back(part);
      const std::string path = Joined(at);
      at.pop_back();
      struct stat st {};
      made_last = false;
      if (::fstatat(fd.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
          return Error(path, errno);
        // DIR itself is made closed and opened up once it is known as made.
        if (::mkdirat(fd.get(), part.c_str(), todo.empty() ? 0700 : 0777) == 0) {
          made_.push_back(path);
          made_last = true;
        } else if (errno != EEXIST || ++turns > kMaxLinks) {
          return Error(path, errno);
        } else {
          todo.push_front(part);  // made by someone else meanwhile: looked at again
          continue;
        }
      } else if (S_ISLNK(st.st_mode)) {
        if (!Trusted(st.st_uid))
          return Refuse(path + " is a symbolic link of " + UserName(st.st_uid) +
                        ", neither yours nor root's: init follows no link another user may "
                        "have put there");
        if (++turns > kMaxLinks)
          return Error(path, ELOOP);
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(fd.get(), part.c_str(), target.data(), target.size());
        if (n < 0)
          return Error(path, errno);
        target.resize(static_cast<size_t>(n));
        if (target.starts_with('/')) {
          fd = Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
          if (!fd.ok())
            return Error("/", errno);
          at.clear();
        }
        std::deque<std::string> parts = Parts(target);
        todo.insert(todo.begin(), parts.begin(), parts.end());
        continue;
      } else if (!S_ISDIR(st.st_mode)) {
        return Error(path, ENOTDIR);
      }
      Fd next(::openat(fd.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next.ok())
        return Error(path, errno);  // put in its place since: ELOOP or ENOTDIR
      fd = std::move(next);
      at.push_back(part);
    }
    dir_ = Fd(::openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    real_ = Joined(at);
    if (!dir_.ok() || ::fstat(dir_.get(), &dir_st_) != 0)
      return Error(real_, errno);
    // A directory made by this run is this user's; another put in its
    // place since is treated as one that was there.
    made_dir_ = made_last && dir_st_.st_uid == ::geteuid();
    if (made_last)
      made_.pop_back();
    return made_dir_ || MayTakeOver();
  }

  // Says what was made on the way and of DIR itself; gives a DIR made now
  // its group and mode.
  void Directory() {
    for (const std::string& path : made_)
      call_.out << path << ": made\n";
    if (!made_dir_) {
      call_.out << real_ << ": left as it was" << Note(dir_st_, modes_.dir, kGroupDirNeeds) << "\n";
      return;
    }
    if (group_ && ::fchown(dir_.get(), static_cast<uid_t>(-1), *group_) != 0) {
      Error(real_, errno);
      return;
    }
    if (::fchmod(dir_.get(), modes_.dir) != 0) {
      Error(real_, errno);
      return;
    }
    call_.out << real_ << ": made, " << (group_ ? "group " + GroupName(*group_) + ", " : "")
              << "mode " << Octal(modes_.dir) << "\n";
  }

  // A shipped file copied, unless a file of that name exists in any case
  // (the door reads it whatever its case).
  void Shipped(const std::string& share, const std::string& name) {
    if (Present(name, name, modes_.screens, kGroupReads))
      return;
    const std::string from = (fs::path(share) / name).string();
    std::ifstream in(from, std::ios::binary);
    if (!in) {
      Error(from, errno != 0 ? errno : ENOENT);
      return;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) {
      Error(from, EIO);
      return;
    }
    Make(name, name, bytes, modes_.screens, "made");
  }

  // The start script for BBS packages that cannot set a door's working
  // directory: it starts the door in this directory with the drop file's
  // path, its only argument. One init made for another program, unchanged
  // since, is written again for this one (the door moved: a source install
  // replaced by the package); one the sysop changed is his.
  void StartScript(const std::string& program) {
    const std::string text = StartScriptText(program);
    if (const std::optional<std::string> found = Find(kStartScript)) {
      if (*found == kStartScript && Rewrite(text))
        return;
    }
    if (Present(kStartScript, kStartScript, modes_.script, kGroupRuns))
      return;
    Make(kStartScript, kStartScript, text, modes_.script, "made");
  }

  void PlayerFile() {
    if (const std::optional<std::string> found = Find(kPlayerFile)) {
      struct stat st {};
      // The sysop's own link to a player file several door directories
      // share; its BRIXO.DAT is beside the file it leads to, which is no
      // concern of this directory's init.
      if (::fstatat(dir_.get(), found->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode) && Trusted(st.st_uid) && st.st_nlink == 1) {
        shared_ = true;
        call_.out << "BUSER.DAT: left as it was (a link: the player file is shared)\n";
        return;
      }
    }
    if (!Present(kPlayerFile, "BUSER.DAT", modes_.data, kGroupWrites))
      Make(kPlayerFile, "BUSER.DAT", "", modes_.data, "made, no players");
  }

  void GameDataFile() {
    if (shared_ && !Find(kGameDataFile)) {
      call_.out << "BRIXO.DAT: beside the shared player file, where the door keeps it\n";
      return;
    }
    if (Present(kGameDataFile, "BRIXO.DAT", modes_.data, kGroupWrites))
      return;
    const int month = CurrentMonth(call_.clock);
    const auto bytes = MonthBytes(static_cast<int16_t>(month));
    Make(kGameDataFile, "BRIXO.DAT", {bytes.data(), bytes.size()}, modes_.data,
         "made, month " + std::to_string(month));
  }

  // What was made lasts a crash once its directory entry does.
  void Flush() {
    if (::fsync(dir_.get()) != 0)
      Error(real_, errno);
  }

  const std::string& real() const { return real_; }
  bool failed() const { return failed_; }

  bool Error(const std::string& path, int err) { return Refuse(path + ": " + std::strerror(err)); }

 private:
  bool Refuse(const std::string& why) {
    failed_ = true;
    call_.err << "brixo-sysop: " << why << "\n";
    return false;
  }

  std::string Path(const std::string& name) const {
    return (real_ == "/" ? "" : real_) + "/" + name;
  }

  // An existing DIR init may work in. Not another user's, who could swap
  // what it holds; none that others may write (to plant things in it).
  bool MayTakeOver() {
    const mode_t mode = dir_st_.st_mode;
    if (!Trusted(dir_st_.st_uid))
      return Refuse(real_ + " belongs to " + UserName(dir_st_.st_uid) +
                    ", neither you nor root: init sets up only a directory of yours");
    if ((mode & S_IWOTH) != 0)
      return Refuse(real_ + " may be written by every user (mode " + Octal(mode) +
                    "): init sets up no directory that others may write");
    if ((mode & S_IWGRP) != 0 && !(group_ && dir_st_.st_gid == *group_))
      return Refuse(real_ + " may be written by group " + GroupName(dir_st_.st_gid) + " (mode " +
                    Octal(mode) + ")" +
                    (group_ ? ", not " + GroupName(*group_) : ", and no --group was given") +
                    ": init sets up no directory that others may write");
    return true;
  }

  // The entry of `name` in DIR, in any case (the exact name first).
  std::optional<std::string> Find(const std::string& name) const {
    std::vector<std::string> matches = posix::DirectoryNames(dir_.get());
    std::erase_if(matches, [&](std::string_view entry) {
      return !std::equal(entry.begin(), entry.end(), name.begin(), name.end(),
                         [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
    });
    if (matches.empty())
      return std::nullopt;
    return std::find(matches.begin(), matches.end(), name) != matches.end() ? name
                                                                            : matches.front();
  }

  // True when `name` is there in any case, and said: a regular file of one
  // link is left as it was, with its group and mode when the nodes cannot
  // use it (`group_bits`) or it is more open than init makes (`made`). Any
  // other kind of file there is an error, as nothing is made through it.
  bool Present(const std::string& name, const std::string& shown, mode_t made, mode_t group_bits) {
    const std::optional<std::string> found = Find(name);
    if (!found)
      return false;
    struct stat st {};
    if (::fstatat(dir_.get(), found->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Error(Path(*found), errno);
      return true;
    }
    if (S_ISLNK(st.st_mode)) {
      Refuse(Path(*found) + " is a symbolic link; init makes no file through a link: remove it");
      return true;
    }
    if (!S_ISREG(st.st_mode)) {
      Refuse(Path(*found) + " is " + Kind(st.st_mode) + ", where init makes a file: remove it");
      return true;
    }
    if (st.st_nlink != 1) {
      // Another name of the same file, which may be anywhere on the file system.
      Refuse(Path(*found) + " has " + std::to_string(st.st_nlink) +
             " links (another name for it may be outside DIR): left as it was; make it a "
             "file of its own");
      return true;
    }
    call_.out << shown << ": left as it was" << Note(st, made, group_bits) << "\n";
    return true;
  }

  // For an existing file or DIR: its group and mode when the group's nodes
  // cannot use it as they need, or it is more open than what init makes.
  std::string Note(const struct stat& st, mode_t made, mode_t group_bits) const {
    const bool short_of_group =
        group_ && (st.st_gid != *group_ || (st.st_mode & group_bits) != group_bits);
    const bool more_open = (st.st_mode & 0777 & ~made) != 0;
    if (!short_of_group && !more_open)
      return "";
    std::string note = " (";
    if (group_)
      note += "group " + GroupName(st.st_gid) + ", ";
    note += "mode " + Octal(st.st_mode);
    if (more_open)
      note += ", more open than init's " + Octal(made);
    return note + ")";
  }

  // The start script written again when it is init's own text for another
  // program: a new file beside it, with its group and its mode (never
  // writable by the group or others), renamed over it. True when done, or
  // when it failed and said so; false leaves the script to Present.
  bool Rewrite(const std::string& text) {
    const Fd old(::openat(dir_.get(), kStartScript,
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!old.ok() || ::fstat(old.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        st.st_size > 4096)
      return false;
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    if (::pread(old.get(), bytes.data(), bytes.size(), 0) != st.st_size || bytes == text)
      return false;
    const std::optional<std::string> before = StartScriptProgram(bytes);
    if (!before)
      return false;
    const mode_t mode = st.st_mode & 0755;
    std::string temp;
    Fd fd;
    for (unsigned attempt = 0; !fd.ok() && attempt < 100; ++attempt) {
      temp = std::string(kStartScript) + ".brixo-" + TempSuffix();
      fd = Fd(::openat(dir_.get(), temp.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
      if (!fd.ok() && errno != EEXIST)
        break;
    }
    if (!fd.ok()) {
      Error(Path(temp), errno);
      return true;
    }
    const int written = posix::WriteFully(fd.get(), text).error;
    int e = written == posix::kNoProgress ? EIO : written;
    struct stat made {};
    if (e == 0 && ::fstat(fd.get(), &made) != 0)
      e = errno;
    if (e == 0 && made.st_gid != st.st_gid &&
        ::fchown(fd.get(), static_cast<uid_t>(-1), st.st_gid) != 0)
      e = errno;
    if (e == 0 && ::fchmod(fd.get(), mode) != 0)
      e = errno;
    if (e == 0 && ::fsync(fd.get()) != 0)
      e = errno;
    if (e == 0 && ::renameat(dir_.get(), temp.c_str(), dir_.get(), kStartScript) != 0)
      e = errno;
    if (e != 0) {
      ::unlinkat(dir_.get(), temp.c_str(), 0);
      Error(Path(kStartScript), e);
      return true;
    }
    call_.out << kStartScript << ": made again, it started " << *before << "\n";
    return true;
  }

  // Six characters for a temporary name no other run is likely to take.
  static std::string TempSuffix() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::random_device device;
    std::string suffix(6, 'x');
    for (char& c : suffix)
      c = kChars[device() % (sizeof kChars - 1)];
    return suffix;
  }

  // A new file, never over one that is there nor through a link: made
  // closed, written, given the group and `mode` through its descriptor.
  // One that cannot be written whole is removed, if it is still the one.
  void Make(const std::string& name, const std::string& shown, std::string_view bytes, mode_t mode,
            const std::string& what) {
    const Fd fd(::openat(dir_.get(), name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd.ok()) {
      Error(Path(name), errno);
      return;
    }
    const int written = posix::WriteFully(fd.get(), bytes).error;
    int e = written == posix::kNoProgress ? EIO : written;
    if (e == 0 && group_ && ::fchown(fd.get(), static_cast<uid_t>(-1), *group_) != 0)
      e = errno;
    if (e == 0 && ::fchmod(fd.get(), mode) != 0)
      e = errno;
    if (e == 0 && ::fsync(fd.get()) != 0)
      e = errno;
    if (e != 0) {
      struct stat made {};
      struct stat named {};
      if (::fstat(fd.get(), &made) == 0 &&
          ::fstatat(dir_.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          made.st_dev == named.st_dev && made.st_ino == named.st_ino)
        ::unlinkat(dir_.get(), name.c_str(), 0);
      Error(Path(name), e);
      return;
    }
    call_.out << shown << ": " << what << "\n";
  }

  const Call& call_;
  std::optional<gid_t> group_;
  Modes modes_;
  Fd dir_;
  struct stat dir_st_ {};
  std::vector<std::string> made_;  // the parents made, as absolute paths
  bool made_dir_ = false;
  bool shared_ = false;  // buser.dat is the sysop's link to a shared file
  std::string real_;     // DIR's real path
  bool failed_ = false;
};

// The door set-up of each BBS package, with the door directory's real path
// and the program's: the packages' own menu and field names.
void SetupLines(std::ostream& out, const std::string& dir, const std::string& program) {
  out << "\nThe door's set-up in each BBS package (the package's own names; check them\n"
         "against the version you run):\n"
         "\nSynchronet: SCFG, External Programs, Online Programs (Doors), a new program:\n"
         "  Start-up Directory   "
      << dir
      << "\n"
         "  Command Line         "
      << program
      << " %nDOOR.SYS\n"
         "  Native Executable    Yes\n"
         "  I/O Method           Standard\n"
         "  BBS Drop File Type   DOOR.SYS\n"
         "  Place Drop File In   Node Directory\n"
         "\nENiGMA\xC2\xBD: a menu entry using the abracadabra module:\n"
         "  doorBrixo: {\n"
         "    desc: BRIXO\n"
         "    module: abracadabra\n"
         "    config: {\n"
         "      name: BRIXO\n"
         "      dropFileType: DOOR\n"
         "      cmd: "
      << program
      << "\n"
         "      args: [ \"{dropFilePath}\" ]\n"
         "      cwd: "
      << dir
      << "\n"
         "      io: stdio\n"
         "    }\n"
         "  }\n"
         "\nWWIV: wwivconfig, Chains, a new chain (DOOR.SYS in the node's temporary\n"
         "directory):\n"
         "  Filename             "
      << dir << "/" << kStartScript
      << " %R\n"
         "  Exec Mode            STDIO\n"
         "\nMystic: a menu command D3 (a DOOR32.SYS door; the socket is handed over):\n"
         "  Command              D3\n"
         "  Data                 "
      << dir << "/" << kStartScript
      << " %Pdoor32.sys\n"
         "\nMagicka: a section of doors.ini running a start script with standard I/O:\n"
         "  [BRIXO]\n"
         "  command = "
      << dir << "/" << kMagickaScript
      << "\n"
         "  stdio = true\n"
         "where "
      << kMagickaScript
      << " is yours to make (Magicka gives it the node's number, and\n"
         "only you know the BBS's directory, MAGICKA): these lines, then chmod 755 it:\n"
         "  #!/bin/sh\n"
         "  MAGICKA=/home/bbs/magicka\n"
         "  cd \""
      << dir << "\" || exit 1\n  exec \"" << program << "\" \"$MAGICKA/node$1/door.sys\"\n";
}

}  // namespace

const std::span<const Operand> kInitOperands = kOperands;
const std::span<const Option> kInitOptions = kOptions;

int Init(const Call& call) {
  std::optional<gid_t> gid;
  bool readable = false;
  for (const auto& [option, value] : call.args.options) {
    if (option == "--readable") {
      readable = true;
      continue;
    }
    const struct group* g = ::getgrnam(value.c_str());
    if (g == nullptr) {
      call.err << "brixo-sysop: group '" << value << "' does not exist\n";
      return kExitFault;
    }
    if (!MayUse(g->gr_gid)) {
      call.err << "brixo-sysop: group '" << value
               << "' is not one of yours, so its files cannot be given to it\n";
      return kExitFault;
    }
    gid = g->gr_gid;
  }
  const std::string share = ShareDirectory(call.settings);
  DoorDirectory door(call, gid, gid ? kGroupModes : readable ? kReadableModes : kOwnModes);
  if (!door.Enter(call.args.operands[0]))
    return kExitFault;
  if (!gid && ::geteuid() == 0)
    call.err << "brixo-sysop: warning: " << door.real()
             << " is root's and only root may write it and its files: nodes running as other "
                "users will not be able to use it (--group GROUP gives it to their group)\n";
  door.Directory();
  for (const char* name : kShipped)
    door.Shipped(share, name);
  door.PlayerFile();
  door.GameDataFile();
  door.StartScript(DoorProgram());
  door.Flush();
  SetupLines(call.out, door.real(), DoorProgram());
  return door.failed() ? kExitFault : kExitOk;
}

}  // namespace brixo::sysop
