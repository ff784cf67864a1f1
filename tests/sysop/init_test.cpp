// init: a door directory made from the shipped files, completed on a second
// run without overwriting anything, given to a group, and the modes it makes.
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/environment.h"
#include "support/sysop_fixture.h"

namespace brixo::test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// SetUp writes these into the share directory and several tests loop over them. The lists of
// expected entries and output lines spell the names out again, so they must change together with
// this one.
constexpr const char* kShipped[] = {"brixoin.ans", "brixoin.asc", "brplayer.doc"};

class Umask {
 public:
  // umask sets the new mask and returns the old one in a single call. The destructor puts the old
  // one back; with no copies that happens once, and a nested Umask returns to the mask of the one
  // around it.
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

struct stat StatOf(const std::string& path) {
  struct stat st {};
  // stat follows links, so this is the target's state. A failure is only recorded, and the caller
  // then gets a zeroed struct, which reads as mode 0.
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

mode_t ModeOf(const std::string& path) {
  // 07777 drops the file type but keeps the set-group-ID and sticky bits, so a directory can be
  // compared with 02770.
  return StatOf(path).st_mode & 07777;
}

// What init tells root that makes a directory for no group.
std::string RootWarning(const std::string& dir) {
  return "brixo-sysop: warning: " + dir +
         " is root's and only root may write it and its files: nodes running as other users "
         "will not be able to use it (--group GROUP gives it to their group)\n";
}

std::string Shipped(const std::string& name) {
  return "shipped " + name + "\r\n";
}

// A share directory of its own (BRIXO_DATA_DIR) in the test's directory,
// under the usual umask.
class InitTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    fs::create_directory("share");
    for (const char* name : kShipped)
      WriteFile(std::string("share/") + name, Shipped(name));
    // The canonical path, since init prints real paths: with a link on the way to the temporary
    // directory the expected lines would not match.
    root_ = fs::canonical(".").string();
    share_ = root_ + "/share";
    data_dir_.emplace("BRIXO_DATA_DIR", share_.c_str());
  }

  std::string root_;
  std::string share_;

 private:
  // Optional because its value, the share path, is known only once SetUp has made the directory;
  // from then on it lasts as long as the fixture.
  std::optional<ScopedEnv> data_dir_;
  // Takes effect when the fixture is constructed, before SetUp makes anything, so the modes
  // expected of ordinary directories, such as 0755 for a parent, do not hang on the caller's mask.
  Umask umask_{022};
};

TEST_F(InitTest, AFreshDirectoryGetsEveryFileAndTheSetUpLines) {
  const Outcome run = Sysop({"init", "bbs/doors/brixo"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string dir = root_ + "/bbs/doors/brixo";
  EXPECT_EQ(run.err, ::geteuid() != 0 ? "" : RootWarning(dir));
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_THAT(std::vector(lines.begin(), lines.begin() + 8),
              ElementsAre(root_ + "/bbs: made", root_ + "/bbs/doors: made",
                          dir + ": made, mode 0700", "brixoin.ans: made", "brixoin.asc: made",
                          "brplayer.doc: made", "BUSER.DAT: made, no players",
                          "BRIXO.DAT: made, month " + std::to_string(sysop::CurrentMonth(Wall()))));
  EXPECT_THAT(Entries(dir), ElementsAre("brixo-start.sh", "brixo.dat", "brixoin.ans", "brixoin.asc",
                                        "brplayer.doc", "buser.dat"));
  for (const char* name : kShipped) {
    EXPECT_EQ(ReadFile(dir + "/" + name), Shipped(name));
    EXPECT_EQ(ModeOf(dir + "/" + name), 0600u) << name;
  }
  EXPECT_EQ(ReadFile(dir + "/buser.dat"), "");
  EXPECT_EQ(ReadFile(dir + "/brixo.dat"), ThisMonth());
  EXPECT_EQ(ModeOf(dir + "/buser.dat"), 0600u);
  EXPECT_EQ(ModeOf(dir), 0700u);
  EXPECT_EQ(ModeOf(root_ + "/bbs"), 0755u);  // the parents as mkdir -p makes them

  // Every package's lines, with the directory's path and the door program's.
  for (const char* package : {"Synchronet", "ENiGMA\xC2\xBD", "WWIV", "Mystic", "Magicka"})
    EXPECT_THAT(run.out, HasSubstr(std::string("\n") + package + ": ")) << package;
  EXPECT_THAT(run.out, HasSubstr("  Start-up Directory   " + dir + "\n"));
  EXPECT_THAT(run.out, HasSubstr("      cwd: " + dir + "\n"));
  // Packages that cannot set the working directory start the door through
  // the script init made there.
  EXPECT_THAT(run.out, HasSubstr("  Filename             " + dir + "/brixo-start.sh %R\n"));
  // Magicka's script is the sysop's: named as the installed example names it.
  EXPECT_THAT(run.out, AllOf(HasSubstr("  command = " + dir + "/magicka-brixo.sh\n"),
                             HasSubstr(" \"$MAGICKA/node$1/door.sys\"\n")));
  EXPECT_EQ(ModeOf(dir + "/brixo-start.sh"), 0755u);
  // The script changes to its own directory before it starts the door, and hands on its first
  // argument, the %R of the set-up line above.
  EXPECT_THAT(ReadFile(dir + "/brixo-start.sh"),
              AllOf(StartsWith("#!/bin/sh\n"), HasSubstr("\ncd \"$(dirname \"$0\")\" || exit 1\n"),
                    EndsWith("\" \"$1\"\n")));
  if (fs::exists(BRIXO_BINARY)) {  // the door built beside the program that runs
    EXPECT_THAT(run.out, HasSubstr("      cmd: " BRIXO_BINARY "\n"));
  }

  EXPECT_EQ(fs::current_path(), root_);  // init leaves the process where it was
  const Outcome check = Sysop({"-d", dir, "check"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "BRIXO.DAT, BUSER.DAT: no faults\n");
}

TEST_F(InitTest, ASecondInitAddsWhatIsMissingAndLeavesTheRest) {
  ASSERT_EQ(Sysop({"init", "door"}).status, 0);
  WriteFile("door/brixoin.ans", "the sysop's own title");
  fs::rename("door/brixoin.asc", "door/BRIXOIN.ASC");  // the door reads it in any case
  fs::remove("door/brplayer.doc");
  const std::string players = Bytes(Player("Ann", "700")) + Bytes(Player("Bob", "9"));
  WriteFile("door/buser.dat", players);
  // The length is given because the second byte is zero: without it the string would stop after
  // one byte. Read low byte first, the two bytes are 3.
  const std::string march{"\x03\x00", 2};
  WriteFile("door/brixo.dat", march);
  // The link is made by the user running init, so it is followed; PlantedTest covers links of
  // another user.
  fs::create_directory_symlink("door", "door-link");

  const Outcome run = Sysop({"init", "door-link"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string dir = root_ + "/door";  // the real path, not the link's
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_THAT(std::vector(lines.begin(), lines.begin() + 6),
              ElementsAre(dir + ": left as it was", "brixoin.ans: left as it was",
                          "brixoin.asc: left as it was", "brplayer.doc: made",
                          "BUSER.DAT: left as it was", "BRIXO.DAT: left as it was"));
  EXPECT_THAT(run.out, HasSubstr("      cwd: " + dir + "\n"));
  // The capital name sorts first by byte value, and no lower-case brixoin.asc stands beside it:
  // init has to look for a name in any case before it makes one.
  EXPECT_THAT(Entries("door"), ElementsAre("BRIXOIN.ASC", "brixo-start.sh", "brixo.dat",
                                           "brixoin.ans", "brplayer.doc", "buser.dat"));
  EXPECT_EQ(ReadFile("door/brixoin.ans"), "the sysop's own title");
  EXPECT_EQ(ReadFile("door/brplayer.doc"), Shipped("brplayer.doc"));
  EXPECT_EQ(ReadFile("door/buser.dat"), players);
  EXPECT_EQ(ReadFile("door/brixo.dat"), march);
}

TEST_F(InitTest, AMissingShippedFileIsNamedAndTheRestIsMade) {
  fs::remove("share/brixoin.asc");
  const Outcome run = Sysop({"init", "door"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, (::geteuid() != 0 ? "" : RootWarning(root_ + "/door")) +
                         "brixo-sysop: " + share_ + "/brixoin.asc: No such file or directory\n");
  EXPECT_THAT(Entries("door"), ElementsAre("brixo-start.sh", "brixo.dat", "brixoin.ans",
                                           "brplayer.doc", "buser.dat"));
  EXPECT_THAT(run.out, HasSubstr("  Start-up Directory   " + root_ + "/door\n"));
}

std::string GroupName(gid_t gid) {
  const group* g = ::getgrgid(gid);
  // A group with no entry in the database gives null, so its number stands in for the name.
  return g != nullptr ? g->gr_name : std::to_string(gid);
}

std::string OwnGroup() {
  // The effective group is one that a process may give its own files to, so the tests with --group
  // also run without root.
  return GroupName(::getegid());
}

TEST_F(InitTest, AGroupGetsWhatInitMakesButNoDirectoryThatWasThere) {
  const std::string name = OwnGroup();
  // Made without a group first, so plain has the modes 0700 and 0600, which the second init must
  // not widen.
  ASSERT_EQ(Sysop({"init", "plain"}).status, 0);
  const Outcome run = Sysop({"init", "plain", "--group", name});
  EXPECT_EQ(run.status, 0) << run.err;
  // Shown for the nodes' sake: neither is the group's to write.
  EXPECT_THAT(Lines(run.out),
              AllOf(Contains(root_ + "/plain: left as it was (group " + name + ", mode 0700)"),
                    Contains("BUSER.DAT: left as it was (group " + name + ", mode 0600)"),
                    Contains("brixoin.ans: left as it was (group " + name + ", mode 0600)")));
  EXPECT_EQ(ModeOf("plain"), 0700u);
  EXPECT_EQ(ModeOf("plain/buser.dat"), 0600u);

  const Outcome made = Sysop({"init", "door", "--group", name});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "");
  // The leading 2 is the set-group-ID bit: files made later in the directory take its group rather
  // than that of the user who makes them.
  EXPECT_THAT(made.out, StartsWith(root_ + "/door: made, group " + name + ", mode 2770\n"));
  for (const std::string file : {"", "/brixoin.ans", "/brixo.dat", "/brixo-start.sh"})
    EXPECT_EQ(StatOf("door" + file).st_gid, ::getegid()) << file;
}

// Exact, whatever the umask: with a group no one outside it opens a data
// file, and the script the nodes run is theirs to read, never to write.
TEST_F(InitTest, TheModesAreInitsOwnWhateverTheUmask) {
  struct Case {
    std::vector<std::string> options;
    mode_t dir, data, screens;
  };
  const Case cases[] = {
      {{}, 0700, 0600, 0600},
      {{"--readable"}, 0755, 0644, 0644},
      {{"--group", OwnGroup()}, 02770, 0660, 0640},
  };
  // Numbers the directories door0 to door5, since one that already exists would be left as it was
  // and its modes would prove nothing.
  int n = 0;
  // A mask of 077 would turn a requested 0660 into 0600, and 00 would let through any bits asked
  // for in excess, so the same modes under both show that init does not lean on the mask.
  for (const mode_t mask : {00, 077}) {
    const Umask under(mask);
    for (const Case& c : cases) {
      const std::string dir = "door" + std::to_string(n++);
      std::vector<std::string> args{"init", dir};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const Outcome run = Sysop(args);
      SCOPED_TRACE(dir + " " + (c.options.empty() ? "" : c.options[0]));
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(ModeOf(dir), c.dir);
      EXPECT_EQ(ModeOf(dir + "/buser.dat"), c.data);
      EXPECT_EQ(ModeOf(dir + "/brixo.dat"), c.data);
      for (const char* name : kShipped)
        EXPECT_EQ(ModeOf(dir + "/" + name), c.screens) << name;
      EXPECT_EQ(ModeOf(dir + "/brixo-start.sh"), 0755u);
    }
  }
}

TEST_F(InitTest, ASecondInitNamesWhatIsMoreOpenThanItMakesAndChangesNothing) {
  ASSERT_EQ(Sysop({"init", "door"}).status, 0);
  // Each mode adds bits to init's own: 0750 has 0050 beyond 0700, 0666 has 0066 beyond 0600 and
  // 0775 has 0020 beyond 0755. The files not touched here get the plain line.
  fs::permissions("door", fs::perms(0750));
  fs::permissions("door/buser.dat", fs::perms(0666));
  fs::permissions("door/brixo-start.sh", fs::perms(0775));  // as the last version made it
  const Outcome run = Sysop({"init", "door"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 7u);
  EXPECT_THAT(
      std::vector(lines.begin(), lines.begin() + 7),
      ElementsAre(root_ + "/door: left as it was (mode 0750, more open than init's 0700)",
                  "brixoin.ans: left as it was", "brixoin.asc: left as it was",
                  "brplayer.doc: left as it was",
                  "BUSER.DAT: left as it was (mode 0666, more open than init's 0600)",
                  "BRIXO.DAT: left as it was",
                  "brixo-start.sh: left as it was (mode 0775, more open than init's 0755)"));
  EXPECT_EQ(ModeOf("door"), 0750u);
  EXPECT_EQ(ModeOf("door/buser.dat"), 0666u);
  EXPECT_EQ(ModeOf("door/brixo-start.sh"), 0775u);
}

// The script init made starts the door where it was; once the door has
// moved (a source install replaced by the package), init writes it again,
// keeping its mode less any write bit of others, unless the sysop changed
// it: then it is his, and left as it was.
TEST_F(InitTest, AStartScriptOfInitsOwnFollowsTheProgramAndOneTheSysopChangedStays) {
  ASSERT_EQ(Sysop({"init", "door"}).status, 0);
  const std::string made = ReadFile("door/brixo-start.sh");
  // The last exec line is sought, and the 7 added to its position below is the length of this
  // pattern: newline, exec, space and quote.
  const size_t exec = made.rfind("\nexec \"");
  ASSERT_NE(exec, std::string::npos) << made;
  const std::string head = made.substr(0, exec + 7);  // to the program's path
  const std::string tail = "\" \"$1\"\n";
  ASSERT_THAT(made, EndsWith(tail));
  const std::string moved = head + "/usr/local/games/brixo" + tail;
  struct Case {
    std::string before;
    mode_t mode;
    bool rewritten;
    std::string said;
  };
  // A rewrite needs the whole file to match init's own form around one quoted path. A line added
  // after the tail or before exec, or a path without quotes, makes it the sysop's. In the quoted
  // case the file holds backslashes before the quotes and the dollar sign, and the message shows
  // the path without them.
  const Case cases[] = {
      {moved, 0755, true, "brixo-start.sh: made again, it started /usr/local/games/brixo"},
      // Its own mode kept, never writable by the nodes.
      {moved, 0775, true, "brixo-start.sh: made again, it started /usr/local/games/brixo"},
      {moved, 0750, true, "brixo-start.sh: made again, it started /usr/local/games/brixo"},
      // A path init had to quote for the shell.
      {head + "/opt/my \\\"games\\\"/\\$HOME/brixo" + tail, 0755, true,
       "brixo-start.sh: made again, it started /opt/my \"games\"/$HOME/brixo"},
      {made, 0755, false, "brixo-start.sh: left as it was"},
      // The sysop's own lines, or his path in a form init does not write.
      {head + "/usr/local/games/brixo" + tail + "# mine\n", 0755, false,
       "brixo-start.sh: left as it was"},
      {moved.substr(0, exec) + "\nexport TERM=ansi" + moved.substr(exec), 0755, false,
       "brixo-start.sh: left as it was"},
      {head.substr(0, head.size() - 1) + "/usr/local/games/brixo \"$1\"\n", 0755, false,
       "brixo-start.sh: left as it was"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    fs::remove("door/brixo-start.sh");
    WriteFile("door/brixo-start.sh", c.before);
    fs::permissions("door/brixo-start.sh", fs::perms(c.mode));
    const Outcome run = Sysop({"init", "door"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(Lines(run.out), Contains(StartsWith(c.said)));
    EXPECT_EQ(ReadFile("door/brixo-start.sh"), c.rewritten ? made : c.before);
    // A rewritten script gets its old mode with write for group and others masked off: 0775 & 0755
    // is 0755, and 0750 stays 0750, not widened to 0755. One left alone keeps its mode whole.
    EXPECT_EQ(ModeOf("door/brixo-start.sh"), c.rewritten ? (c.mode & 0755) : c.mode);
    // No name made of the script's own, a dot and more may remain, so a temporary file used for
    // the rewrite has to be gone.
    EXPECT_THAT(Entries("door"), Not(Contains(StartsWith("brixo-start.sh."))));
  }
}

TEST_F(InitTest, AGroupAndReadableExcludeEachOther) {
  const Outcome run = Sysop({"init", "door", "--group", OwnGroup(), "--readable"});
  // Status 2, unlike the 1 of the other failing runs here, and no directory: the options are
  // turned down before any work.
  EXPECT_EQ(run.status, 2);
  EXPECT_FALSE(fs::exists("door"));
}

TEST_F(InitTest, AGroupThatDoesNotExistMakesNothing) {
  const Outcome run = Sysop({"init", "door", "--group", "brixo-no-such-group"});
  EXPECT_EQ(run.status, 1);
  // The group is looked up before anything is made, so a misspelt name leaves no directory to
  // clean up.
  EXPECT_EQ(run.err, "brixo-sysop: group 'brixo-no-such-group' does not exist\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists("door"));
}

TEST_F(InitTest, AGroupOfOtherUsersIsRefused) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root may give files to every group";
  // With size 0 getgroups only returns the count; the second call fills the vector, which is then
  // cut to the number really written.
  std::vector<gid_t> mine(static_cast<size_t>(::getgroups(0, nullptr)));
  mine.resize(static_cast<size_t>(::getgroups(static_cast<int>(mine.size()), mine.data())));
  // Whether getgroups includes the effective group depends on the system, so it is added; a
  // duplicate does no harm to the search.
  mine.push_back(::getegid());
  std::optional<std::string> other;
  ::setgrent();
  // The loop reads the database to its end but keeps only the first group that is not the user's.
  // The name is copied into a string because getgrent may reuse its buffer at the next call.
  while (const group* g = ::getgrent())
    if (!other && std::find(mine.begin(), mine.end(), g->gr_gid) == mine.end())
      other = g->gr_name;
  ::endgrent();
  if (!other)
    GTEST_SKIP() << "every group is one of this user's";
  const Outcome run = Sysop({"init", "door", "--group", *other});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "brixo-sysop: group '" + *other +
                         "' is not one of yours, so its files cannot be given to it\n");
  EXPECT_FALSE(fs::exists("door"));
}

// What a hostile member of the nodes' group may put at a name: none of it
// leads init to create, write, chmod or chown anything outside DIR.
enum class Planted { kLinkOut, kDanglingLink, kFifo, kDirectory, kHardLink };

constexpr uid_t kOtherUser = 65534;  // nobody: a link root's init must not trust
constexpr gid_t kOtherGroup = 65534;

std::string OtherUser() {
  const passwd* p = ::getpwuid(kOtherUser);
  return p != nullptr ? std::string("user ") + p->pw_name : "uid " + std::to_string(kOtherUser);
}

// Everything under `dir` as lstat and the bytes show it.
std::vector<std::string> Snapshot(const std::string& dir) {
  std::vector<std::string> seen;
  // The iterator does not go into linked directories, and lstat describes a link itself, so
  // nothing a link leads to is recorded.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    // The nanoseconds of the modification time can show a rewrite with the same bytes. Only
    // regular files are read, since opening a FIFO could block. The link count is left out, so a
    // hard link planted to a file in the directory makes no difference.
    seen.push_back(entry.path().string() + " " + std::to_string(st.st_mode) + " " +
                   std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
                   std::to_string(st.st_mtim.tv_nsec) +
                   (S_ISREG(st.st_mode) ? " " + ReadFile(entry.path()) : ""));
  }
  std::sort(seen.begin(), seen.end());
  return seen;
}

// SetUp builds outside and takes its snapshot last, a test plants things, some leading there, and
// TearDown compares before the base class cleans up. So each test of this class also checks that
// outside was left alone, even when it says nothing of it.
class PlantedTest : public InitTest {
 protected:
  void SetUp() override {
    InitTest::SetUp();
    fs::create_directory("outside");
    WriteFile("outside/sentinel", "not init's");
    fs::permissions("outside/sentinel", fs::perms(0600));
    fs::create_directory("outside/closed");
    fs::permissions("outside/closed", fs::perms(0700));
    before_ = Snapshot("outside");
  }
  void TearDown() override {
    EXPECT_EQ(Snapshot("outside"), before_);
    EXPECT_FALSE(fs::exists("outside/made-through-link"));
    InitTest::TearDown();
  }

  static bool Root() { return ::geteuid() == 0; }

  // Puts `what` at `path`; a link made as root is given to another user,
  // as a member of the group would have made it.
  void Plant(Planted what, const std::string& path, const std::string& to) {
    // The target is relative to root_ and begins with a slash; it matters only for kLinkOut and
    // kHardLink. kDanglingLink points to a name in outside that does not exist, so a file made
    // through it would turn up there.
    switch (what) {
      case Planted::kLinkOut:
      case Planted::kDanglingLink:
        fs::create_symlink(root_ + (what == Planted::kLinkOut ? to : "/outside/made-through-link"),
                           path);
        // lchown changes the link itself, where chown would follow it to the target. A failed
        // ASSERT leaves only Plant, not the test that called it.
        if (Root()) {
          ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherGroup), 0);
        }
        return;
      case Planted::kFifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
        return;
      case Planted::kDirectory:
        fs::create_directory(path);
        return;
      case Planted::kHardLink:
        // The same file as the target under a second name, so a write or chmod here would alter
        // the sentinel and show in the snapshot.
        fs::create_hard_link(root_ + to, path);
        return;
    }
  }

 private:
  std::vector<std::string> before_;
};

TEST_F(PlantedTest, AnythingButAFileAtANameInitMakesIsAnErrorAndTheRestIsMade) {
  struct Case {
    Planted what;
    const char* says;
  };
  const Case cases[] = {
      {Planted::kLinkOut, " is a symbolic link; init makes no file through a link: remove it"},
      {Planted::kDanglingLink, " is a symbolic link; init makes no file through a link: remove it"},
      {Planted::kFifo, " is a FIFO, where init makes a file: remove it"},
      {Planted::kDirectory, " is a directory, where init makes a file: remove it"},
      {Planted::kHardLink,
       " has 2 links (another name for it may be outside DIR): left as it was; make it a file "
       "of its own"},
  };
  // BRIXO.DAT is in capitals so that a planted name in another case has to be found too. Were
  // brixo.dat made beside it, the directory would hold seven entries and not the six counted
  // below.
  const std::vector<std::string> names{"brixoin.ans", "brixoin.asc", "brplayer.doc",
                                       "buser.dat",   "BRIXO.DAT",   "brixo-start.sh"};
  int n = 0;
  for (const Case& c : cases) {
    for (const std::string& name : names) {
      const bool link = c.what == Planted::kLinkOut || c.what == Planted::kDanglingLink;
      // The running user's own link there is a shared player file.
      if (link && name == "buser.dat" && !Root())
        continue;
      const std::string dir = root_ + "/door" + std::to_string(n++);
      SCOPED_TRACE(dir + "/" + name);
      fs::create_directory(dir);
      fs::permissions(dir, fs::perms(0700));
      Plant(c.what, dir + "/" + name, "/outside/sentinel");
      const Outcome run = Sysop({"init", dir, "--group", OwnGroup()});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "brixo-sysop: " + dir + "/" + name + c.says + "\n");
      // The newline matters: the existing directory is reported as left with its group and mode in
      // brackets, so a bare "left as it was" could only be one of the names.
      EXPECT_THAT(run.out, Not(HasSubstr("left as it was\n")));
      // The other names are made all the same, and the setup lines shown.
      EXPECT_EQ(Entries(dir).size(), names.size());
      EXPECT_THAT(run.out, HasSubstr("  Start-up Directory   " + dir + "\n"));
      struct stat st {};
      // lstat, as StatOf would follow a link and fail on the dangling one. Only the hard link is a
      // regular file, so this shows the planted thing is still in place.
      ASSERT_EQ(::lstat((dir + "/" + name).c_str(), &st), 0);
      EXPECT_EQ(S_ISREG(st.st_mode), c.what == Planted::kHardLink);
      fs::remove(dir + "/" + name);  // the sentinel's links counted afresh
    }
  }
}

TEST_F(PlantedTest, ALinkOfAnotherUserAtOrOnTheWayToDirIsRefused) {
  if (!Root())
    GTEST_SKIP() << "a link of another user is made by root";
  struct Case {
    Planted what;
    const char* to;
    const char* dir;  // what init is given, under the planted "link"
  };
  // The link stands at DIR itself in the first two rows and on the way to it in the last two, once
  // before a directory that exists and once before one init would have to make. Plant does not use
  // the empty target of the second row.
  const Case cases[] = {
      {Planted::kLinkOut, "/outside/closed", "link"},
      {Planted::kDanglingLink, "", "link"},
      {Planted::kLinkOut, "/outside", "link/closed"},
      {Planted::kLinkOut, "/outside", "link/new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " -> " + c.to);
    Plant(c.what, "link", c.to);
    const Outcome run = Sysop({"init", c.dir, "--group", OwnGroup()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "brixo-sysop: " + root_ + "/link is a symbolic link of " + OtherUser() +
                           ", neither yours nor root's: "
                           "init follows no link another user may have put there\n");
    fs::remove("link");
  }
}

TEST_F(PlantedTest, AnExistingDirOfAnotherUserOrThatOthersMayWriteIsRefused) {
  struct Case {
    mode_t mode;
    bool other_owner;  // root only: the directory given to another user
    bool other_group;  // root only: its group not --group's
    std::string says;
  };
  const std::string mine = GroupName(::getegid());
  // In the first two rows the bits for others are 7 and 3, both with write, and the sticky bit of
  // 01773 does not make it acceptable. 0770 is refused for whose group it is, and 0700 for its
  // owner.
  const std::vector<Case> cases{
      {0777, false, false, "may be written by every user (mode 0777)"},
      {01773, false, false, "may be written by every user (mode 1773)"},
      {0770, false, true,
       "may be written by group " + GroupName(kOtherGroup) + " (mode 0770), not " + mine},
      {0700, true, false, "belongs to " + OtherUser() + ", neither you nor root"},
  };
  int n = 0;
  for (const Case& c : cases) {
    if ((c.other_owner || c.other_group) && !Root())
      continue;
    const std::string dir = root_ + "/door" + std::to_string(n++);
    SCOPED_TRACE(dir + " " + c.says);
    fs::create_directory(dir);
    // chmod sets the mode exactly, where the umask of 022 would have cut it at creation: 0777 to
    // 0755.
    ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
    if (c.other_owner || c.other_group) {
      // An id of -1 leaves that id as it is, so each row changes only the owner or only the group.
      ASSERT_EQ(
          ::chown(dir.c_str(), c.other_owner ? kOtherUser : -1, c.other_group ? kOtherGroup : -1),
          0);
    }
    const struct stat before = StatOf(dir);
    const Outcome run = Sysop({"init", dir, "--group", mine});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err,
                AllOf(StartsWith("brixo-sysop: " + dir + " " + c.says),
                      EndsWith(c.other_owner ? ": init sets up only a directory of yours\n"
                                             : ": init sets up no directory that others may "
                                               "write\n")));
    EXPECT_THAT(Entries(dir), ElementsAre());
    EXPECT_EQ(StatOf(dir).st_mode, before.st_mode);
    EXPECT_EQ(StatOf(dir).st_gid, before.st_gid);
  }

  // Writable by --group's own group is what a door directory is.
  fs::create_directory("grouped");
  ASSERT_EQ(::chmod("grouped", 0770), 0);
  EXPECT_EQ(Sysop({"init", "grouped", "--group", mine}).status, 0);
  // The same directory is refused without --group, as nothing then says which group may write
  // there. The 0770 in the message shows that the accepted run before did not change the mode.
  const Outcome alone = Sysop({"init", "grouped"});
  EXPECT_EQ(alone.status, 1);
  EXPECT_THAT(alone.err, HasSubstr("(mode 0770), and no --group was given"));
}

TEST_F(PlantedTest, DirThatIsNoDirectoryIsAnError) {
  ASSERT_EQ(::mkfifo("fifo", 0666), 0);
  const Outcome run = Sysop({"init", "fifo/door"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "brixo-sysop: " + root_ + "/fifo: Not a directory\n");
}

TEST_F(PlantedTest, TheSysopsOwnLinkToASharedPlayerFileIsKept) {
  fs::create_directory("shared");
  WriteFile("shared/buser.dat", "");
  const std::vector<std::string> shared = Snapshot("shared");
  fs::create_directory("door");
  fs::permissions("door", fs::perms(0700));
  // Not made with Plant, which as root would give the link to another user; here it has to belong
  // to the user running init to be followed.
  fs::create_symlink(root_ + "/shared/buser.dat", "door/buser.dat");
  const Outcome run = Sysop({"init", "door"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(Lines(run.out),
              AllOf(Contains("BUSER.DAT: left as it was (a link: the player file is shared)"),
                    Contains("BRIXO.DAT: beside the shared player file, where the door keeps it")));
  EXPECT_EQ(Snapshot("shared"), shared);
  // init makes no month file beside the link, and the equal snapshot above shows that it made none
  // beside the shared file either; it only says where the file belongs.
  EXPECT_FALSE(fs::exists("door/brixo.dat"));
}

}  // namespace
}  // namespace brixo::test
