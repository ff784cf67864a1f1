#include "sysop/modes.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dosfile/dosfile.h"
#include "league/format.h"
#include "platform/posix/dir.h"
#include "platform/posix/fd.h"
#include "players/core/month_standings.h"
#include "players/core/record.h"
#include "players/core/save_journal.h"
#include "players/core/side_files.h"
#include "players/core/visit_note.h"
#include "sysop/backups.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

// What a name of the door directory is to the rules.
enum class Kind : uint8_t {
  kDoorDirectory,
  kData,    // the player file, the month file, the marks
  kKept,    // a month's standings, a generation of the player file
  kLeague,  // league/ and everything in it
  kScript,  // the start script
  kOther,   // only world-writable, or writable by a group not the directory's
};

// How deep league/ goes: league/months/YYYY-MM/packet.
constexpr int kLeagueDepth = 3;

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

class Rules {
 public:
  explicit Rules(const struct stat& door)
      : group_((door.st_mode & S_ISGID) != 0), gid_(door.st_gid) {}

  // The player file as it should be is what the kept files are held to.
  void Player(const struct stat& st) { player_ = st.st_mode & Allowed(Kind::kData, st); }

  // The bits a file of `kind` may have; any other is one too many.
  mode_t Allowed(Kind kind, const struct stat& st) const {
    const bool dir = S_ISDIR(st.st_mode);
    const bool ours = st.st_gid == gid_;
    // Directories keep setgid (the nodes' group for what is made in them)
    // and the sticky bit; search goes with read.
    const mode_t dirs = group_ ? 03770 : 01755;
    switch (kind) {
      case Kind::kDoorDirectory:
        return dirs;
      case Kind::kScript:
        return 0755;
      case Kind::kOther:
        return ours ? 07775 : 07755;
      default:
        break;
    }
    // Without a shared group, the directory's own group may write a data
    // file (a sysop's private group); a file of any other group is held
    // closer: in group mode that group is no node's.
    mode_t allowed = dir ? dirs : group_ ? 0660 : ours ? 0664 : 0644;
    if (!ours)
      allowed &= group_ ? ~mode_t{070} : ~mode_t{020};
    if (kind != Kind::kData) {
      mode_t like = 07700 | (player_ & 077);
      if (dir)
        like |= (like & 0044) >> 2;
      allowed &= like;
    }
    return allowed;
  }

 private:
  bool group_;
  gid_t gid_;
  mode_t player_ = 0777;  // no player file: nothing to be held to
};

// A name as it was looked at, without following a link.
struct Seen {
  int dir;            // the directory it is in
  std::string name;   // in that directory
  std::string shown;  // its path for the sysop, safe on a terminal
  Kind kind;
  struct stat st;

  // A kind of file the rules are for: at the door's own names only a
  // regular file (a directory in league/).
  bool Fits() const {
    if (kind == Kind::kDoorDirectory)
      return S_ISDIR(st.st_mode);
    if (kind == Kind::kLeague || kind == Kind::kOther)
      return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
    return S_ISREG(st.st_mode);
  }
};

// The names in the directory open as `dir`, in byte order.
std::vector<std::string> Names(int dir) {
  std::vector<std::string> names = posix::DirectoryNames(dir);
  std::erase_if(names, [](const std::string& name) { return name == "." || name == ".."; });
  return names;
}

// Every name the rules know in the door directory, with what it is; the side
// files of a player file reached through a link lie elsewhere and are not
// the door directory's.
std::vector<std::pair<std::string, Kind>> DoorNames() {
  std::vector<std::pair<std::string, Kind>> names = {{kPlayerFile, Kind::kData},
                                                     {kStartScriptName, Kind::kScript}};
  const SideFiles side = FindSideFiles();
  if (side.error.empty()) {
    names.emplace_back(side.GameData(), Kind::kData);
    names.emplace_back(side.Marks(), Kind::kData);
    names.emplace_back(side.dir + kVisitsFile, Kind::kData);
    names.emplace_back(side.dir + kJournalFile, Kind::kData);
  }
  for (int n = 0; n < kGenerations; ++n)
    names.emplace_back(GenerationFile(n), Kind::kKept);
  names.emplace_back((side.error.empty() ? side.dir : std::string()) + kBackupNotesFile,
                     Kind::kKept);
  for (const Month& month : KeptMonths())
    names.emplace_back(StandingsFileName(month), Kind::kKept);
  const std::string_view standings = league::kStandingsFile;
  names.emplace_back(standings.substr(0, standings.find('/')), Kind::kLeague);
  std::erase_if(names, [](const auto& n) { return n.first.find('/') != std::string::npos; });
  return names;
}

// Gives `each` the door directory and everything in it the rules are for,
// in order: a file the door reads in any case of its name is known in any.
class Walk {
 public:
  explicit Walk(std::function<void(const Seen&, const Rules&)> each) : each_(std::move(each)) {}

  void Run() {
    const posix::Fd door(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!door.ok() || ::fstat(door.get(), &st) != 0)
      return;
    Rules rules(st);
    struct stat player {};
    if (::fstatat(door.get(), ResolveName(kPlayerFile).c_str(), &player, 0) == 0 &&
        S_ISREG(player.st_mode))
      rules.Player(player);
    const std::string shown = ShownUtf8(DoorPath("."));
    each_({door.get(), ".", shown, Kind::kDoorDirectory, st}, rules);
    known_ = DoorNames();
    Directory(door.get(), shown + "/", 0, rules);
  }

 private:
  // At depth 0 the door directory, below it league/.
  Kind KindOf(const std::string& name, int depth) const {
    if (depth > 0)
      return Kind::kLeague;
    const auto found = std::find_if(known_.begin(), known_.end(), [&](const auto& k) {
      return ::strcasecmp(k.first.c_str(), name.c_str()) == 0;
    });
    return found == known_.end() ? Kind::kOther : found->second;
  }

  void Directory(int dir, const std::string& shown, int depth, const Rules& rules) {
    for (const std::string& name : Names(dir)) {
      // Anyone who may write a directory names its files.
      Seen seen{dir, name, shown + ShownUtf8(name), KindOf(name, depth), {}};
      if (::fstatat(dir, name.c_str(), &seen.st, AT_SYMLINK_NOFOLLOW) != 0)
        continue;  // gone since the listing
      if (seen.kind == Kind::kOther && !seen.Fits())
        continue;
      each_(seen, rules);
      if (seen.kind != Kind::kLeague || !S_ISDIR(seen.st.st_mode) || depth >= kLeagueDepth)
        continue;
      // Only the directory that was looked at, never one a link leads to.
      const posix::Fd inner(
          ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat now {};
      if (!inner.ok() || ::fstat(inner.get(), &now) != 0 || now.st_ino != seen.st.st_ino ||
          now.st_dev != seen.st.st_dev)
        continue;
      Directory(inner.get(), seen.shown + "/", depth + 1, rules);
    }
  }

  std::vector<std::pair<std::string, Kind>> known_;
  std::function<void(const Seen&, const Rules&)> each_;
};

std::string Misfit(mode_t mode) {
  if (S_ISLNK(mode))
    return "a symbolic link, left as it is (no mode is changed through a link)";
  return std::string(S_ISFIFO(mode)  ? "a FIFO"
                     : S_ISDIR(mode) ? "a directory"
                                     : "not") +
         ", not a regular file: left as it is";
}

// Narrows what `seen` names, through a descriptor of the very file looked at.
void Narrow(const Seen& seen, const Rules& rules, std::ostream& out, ModeRepair& done) {
  auto left = [&](const std::string& why) {
    out << seen.shown << ": " << why << "\n";
    ++done.left;
  };
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                    (S_ISDIR(seen.st.st_mode) ? O_DIRECTORY : 0);
  const posix::Fd file(::openat(seen.dir, seen.name.c_str(), flags));
  struct stat st {};
  if (!file.ok() || ::fstat(file.get(), &st) != 0)
    return left(std::string("mode not narrowed: ") + std::strerror(errno));
  if (st.st_ino != seen.st.st_ino || st.st_dev != seen.st.st_dev ||
      (st.st_mode & S_IFMT) != (seen.st.st_mode & S_IFMT))
    return left("changed while it was looked at: left as it is");
  const mode_t mode = st.st_mode & 07777;
  const mode_t wanted = mode & rules.Allowed(seen.kind, st);
  if (wanted == mode)
    return;
  // Another name of the file may be outside the door directory.
  if (!S_ISDIR(st.st_mode) && st.st_nlink > 1)
    return left("mode " + ModeText(mode) + ", should be " + ModeText(wanted) + ": " +
                std::to_string(st.st_nlink) + " names (a hard link), left as it is");
  if (::fchmod(file.get(), wanted) != 0 || ::fstat(file.get(), &st) != 0)
    return left("mode " + ModeText(mode) + " not narrowed: " + std::strerror(errno));
  out << seen.shown << ": mode " << ModeText(mode) << " narrowed to " << ModeText(st.st_mode)
      << "\n";
  ++done.narrowed;
}

}  // namespace

void CheckModes(const std::function<void(const Fault&)>& each) {
  Walk([&](const Seen& seen, const Rules& rules) {
    if (!seen.Fits())
      return;
    const mode_t mode = seen.st.st_mode & 07777;
    const mode_t wanted = mode & rules.Allowed(seen.kind, seen.st);
    if (wanted != mode)
      each({seen.shown, 0, "mode " + ModeText(mode) + ", should be " + ModeText(wanted)});
  }).Run();
}

ModeRepair RepairModes(std::ostream& out) {
  ModeRepair done;
  Walk([&](const Seen& seen, const Rules& rules) {
    if (!seen.Fits()) {
      out << seen.shown << ": " << Misfit(seen.st.st_mode) << "\n";
      return;
    }
    const mode_t mode = seen.st.st_mode & 07777;
    if ((mode & rules.Allowed(seen.kind, seen.st)) != mode)
      Narrow(seen, rules, out, done);
  }).Run();
  return done;
}

}  // namespace brixo::sysop
