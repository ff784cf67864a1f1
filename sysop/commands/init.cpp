// init: a door directory in one command. The shipped screens and document
// are copied and the data files made, never over a file that exists, so a
// second init (after an upgrade) only adds what is missing and a sysop's own
// title screen survives; then the lines for each BBS package's door set-up.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "dosfile/sidefile.h"
#include "players/core/month_file.h"
#include "players/core/player_file.h"
#include "players/core/record.h"
#include "players/core/side_files.h"
#include "sysop/commands/command.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

namespace fs = std::filesystem;

constexpr Operand kOperands[] = {{"DIR", "directory"}};
constexpr Option kOptions[] = {{.name = "--group", .value = "GROUP", .what = "group"}};

// What the install ships for every door directory.
constexpr const char* kShipped[] = {"brixoin.ans", "brixoin.asc", "brplayer.doc"};
constexpr const char* kStartScript = "brixo-start.sh";

// With --group, what init gives the directory and what it makes: nodes
// running as different users of the group all read and write, and files
// made later in the directory get its group (setgid).
constexpr mode_t kGroupDirMode = 02775;
constexpr mode_t kGroupFileMode = 0664;

// Gives the file just made under `name` a group (unless nullopt) and a mode
// through a descriptor opened without following a link: a link or another
// kind of file put there since is never what changes. 0, or the errno.
int GiveAccess(const std::string& name, std::optional<gid_t> group, mode_t mode) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  struct stat st {};
  int e = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (e == 0 && group && ::fchown(fd, static_cast<uid_t>(-1), *group) != 0)
    e = errno;
  if (e == 0 && ::fchmod(fd, mode) != 0)
    e = errno;
  ::close(fd);
  return e;
}

// Where the shipped files are taken from. BRIXO_DATA_DIR in the environment
// is for a build tree and tests. Else where the install puts them; a build
// tree that was never installed has no such directory, and then takes the
// source tree's data/, which BRIXO_SOURCE_DATA names in a build from the
// source tree.
std::string ShareDirectory(const Settings& settings) {
  if (!settings.data_dir.empty())
    return settings.data_dir;
#ifdef BRIXO_SOURCE_DATA
  struct stat st {};
  if (::stat(BRIXO_DATA_DIR, &st) != 0)
    return BRIXO_SOURCE_DATA;
#endif
  return BRIXO_DATA_DIR;
}

// The door as a BBS is to start it: the program beside this one (a build
// tree, or an install that keeps the two together), else where the install
// puts it.
std::string DoorProgram() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = self.parent_path() / "brixo";
    if (::access(beside.c_str(), X_OK) == 0)
      return beside.string();
  }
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

// Goes back to the working directory it found: init works inside DIR, as
// the data-file core names its files bare, and a caller in the same process
// (the tests) stays where it was.
class WorkingDirectoryKept {
 public:
  WorkingDirectoryKept() : fd_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  WorkingDirectoryKept(const WorkingDirectoryKept&) = delete;
  WorkingDirectoryKept& operator=(const WorkingDirectoryKept&) = delete;
  ~WorkingDirectoryKept() {
    if (fd_ < 0)
      return;
    if (::fchdir(fd_) != 0) {
      // Nowhere better to be: the program ends after its command.
    }
    ::close(fd_);
  }

 private:
  int fd_;
};

class DoorDirectory {
 public:
  DoorDirectory(const Call& call, std::optional<gid_t> group) : call_(call), group_(group) {}

  // Makes `dir` and any parents missing, as mkdir -p does, and goes into it.
  bool Enter(const std::string& dir) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(dir, ec);
    if (ec)
      return Error(dir, ec.value());
    fs::path at;
    for (const fs::path& part : absolute) {
      at /= part;
      if (::mkdir(at.c_str(), 0777) == 0) {
        made_.push_back(at.string());
      } else if (errno != EEXIST) {
        return Error(at.string(), errno);
      }
    }
    if (::chdir(dir.c_str()) != 0)
      return Error(dir, errno);
    real_ = fs::current_path(ec).string();
    if (ec)
      return Error(dir, ec.value());
    // The last directory made is DIR unless DIR was there already (a path
    // such as "new/.." makes a parent only).
    made_dir_ = !made_.empty() && fs::equivalent(made_.back(), ".", ec);
    if (made_dir_)
      made_.pop_back();
    return true;
  }

  // Says what was made on the way and of DIR itself; with --group gives DIR
  // the group and its mode.
  void Directory() {
    for (const std::string& path : made_)
      call_.out << path << ": made\n";
    std::string what = made_dir_ ? "made" : "left as it was";
    if (group_) {
      if (::chown(".", static_cast<uid_t>(-1), *group_) != 0 || ::chmod(".", kGroupDirMode) != 0) {
        Error(real_, errno);
        return;
      }
      what += made_dir_ ? ", group " : "; now group ";
      what += GroupName(*group_) + ", mode 2775";
    }
    call_.out << real_ << ": " << what << "\n";
  }

  // A shipped file copied, unless a file of that name exists in any case
  // (the door reads it whatever its case).
  void Shipped(const std::string& share, const std::string& name) {
    if (LeftAlone(name, name, 0040))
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
    MakeWhole(name, bytes, 0666, kGroupFileMode);
  }

  // The start script for BBS packages that cannot set a door's working
  // directory: it starts the door in this directory with the drop file's
  // path, its only argument.
  void StartScript(const std::string& program) {
    if (LeftAlone(kStartScript, kStartScript, 0050))
      return;
    const std::string script =
        "#!/bin/sh\n"
        "# Starts the door in its door directory (where this script is), with the\n"
        "# drop file's path, the script's only argument, as the door's only one.\n"
        "cd \"$(dirname \"$0\")\" || exit 1\n"
        "exec \"" + program + "\" \"$1\"\n";
    MakeWhole(kStartScript, script, 0777, kGroupFileMode | 0111);
  }

  void PlayerFile() {
    if (LeftAlone(kPlayerFile, "BUSER.DAT", 0060))
      return;
    if (const FileError e = CreatePlayerFile(); e != kFileOk) {
      failed_ = true;
      call_.Failed("BUSER.DAT", e);
      return;
    }
    Made(kPlayerFile, "BUSER.DAT", "made, no players");
  }

  void GameDataFile() {
    // Beside the player file, as the door keeps it.
    const std::string file = FindSideFiles().GameData();
    if (LeftAlone(file.c_str(), "BRIXO.DAT", 0060))
      return;
    const int month = CurrentMonth();
    const Created created = CreateGameDataFile(file, static_cast<int16_t>(month));
    if (created.result == Creation::kNotCreated) {
      failed_ = true;
      call_.err << "brixo-sysop: " << LastFileProblem() << "\n";
      return;
    }
    if (created.result == Creation::kNotWritten) {
      // A file without its month is not left for the next init to keep.
      ::unlink(file.c_str());
      Error("BRIXO.DAT", created.err);
      return;
    }
    Made(file.c_str(), "BRIXO.DAT", "made, month " + std::to_string(month));
  }

  const std::string& real() const { return real_; }
  bool failed() const { return failed_; }

  bool Error(const std::string& path, int err) {
    failed_ = true;
    call_.err << "brixo-sysop: " << path << ": " << std::strerror(err) << "\n";
    return false;
  }

 private:
  // True (and said) when `name` exists in any case. With --group, a file
  // the group cannot use as the nodes need (`group_bits`: read, or read and
  // write) is shown with its group and mode: init changes no file it did
  // not make.
  bool LeftAlone(const std::string& name, const std::string& shown, mode_t group_bits) {
    struct stat st {};
    if (::lstat(ResolveName(name).c_str(), &st) != 0)
      return false;
    call_.out << shown << ": left as it was";
    if (group_ && (st.st_gid != *group_ || (st.st_mode & group_bits) != group_bits)) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      call_.out << " (group " << GroupName(st.st_gid) << ", mode " << mode << ")";
    }
    call_.out << "\n";
    return true;
  }

  // A new file written whole, never over one that is there: `mode` less the
  // umask, or with --group `group_mode` and the group.
  void MakeWhole(const std::string& name, const std::string& bytes, mode_t mode,
                 mode_t group_mode) {
    if (const SideError e = CreateWholeFile(name, bytes, mode)) {
      failed_ = true;
      call_.err << "brixo-sysop: " << e.text << "\n";
      return;
    }
    Made(name, name, "made", group_mode);
  }

  // The file `name` made by init: with --group given the group and mode.
  void Made(const std::string& name, const std::string& shown, const std::string& what,
            mode_t group_mode = kGroupFileMode) {
    if (group_) {
      if (const int e = GiveAccess(name, group_, group_mode); e != 0) {
        Error(shown, e);
        return;
      }
    }
    call_.out << shown << ": " << what << "\n";
  }

  const Call& call_;
  std::optional<gid_t> group_;
  std::vector<std::string> made_;  // the parents made, as absolute paths
  bool made_dir_ = false;
  std::string real_;  // DIR's real path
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
      << dir
      << "/start.sh\n"
         "  stdio = true\n"
         "and the script, made executable (chmod +x), MAGICKA the BBS's own directory\n"
         "and $1 the node number it is given:\n"
         "  #!/bin/sh\n"
         "  cd "
      << dir << " && exec " << program << " MAGICKA/node$1/door.sys\n";
}

}  // namespace

const std::span<const Operand> kInitOperands = kOperands;
const std::span<const Option> kInitOptions = kOptions;

int Init(const Call& call) {
  std::optional<gid_t> gid;
  for (const auto& [option, value] : call.args.options) {
    if (option != "--group")
      continue;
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
  const WorkingDirectoryKept kept;
  DoorDirectory door(call, gid);
  if (!door.Enter(call.args.operands[0]))
    return kExitFault;
  door.Directory();
  for (const char* name : kShipped)
    door.Shipped(share, name);
  door.PlayerFile();
  door.GameDataFile();
  door.StartScript(DoorProgram());
  SetupLines(call.out, door.real(), DoorProgram());
  return door.failed() ? kExitFault : kExitOk;
}

}  // namespace brixo::sysop
