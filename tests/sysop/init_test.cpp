// init: a door directory made from the shipped files, completed on a second
// run without overwriting anything, given to a group, and the modes it makes.
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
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
using ::testing::StartsWith;

constexpr const char* kShipped[] = {"brixoin.ans", "brixoin.asc", "brplayer.doc"};

class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

mode_t ModeOf(const std::string& path) {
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
    root_ = fs::canonical(".").string();
    share_ = root_ + "/share";
    data_dir_.emplace("BRIXO_DATA_DIR", share_.c_str());
  }

  std::string root_;
  std::string share_;

 private:
  std::optional<ScopedEnv> data_dir_;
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
                          "BRIXO.DAT: made, month " + std::to_string(sysop::CurrentMonth())));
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
  EXPECT_EQ(ModeOf(dir + "/brixo-start.sh"), 0755u);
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
  const std::string march{"\x03\x00", 2};
  WriteFile("door/brixo.dat", march);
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

std::string OwnGroup() {
  const group* g = ::getgrgid(::getegid());
  return g != nullptr ? g->gr_name : "";
}

TEST_F(InitTest, AGroupGetsWhatInitMakesButNoDirectoryThatWasThere) {
  const std::string name = OwnGroup();
  ASSERT_NE(name, "");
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
  int n = 0;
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

TEST_F(InitTest, AGroupAndReadableExcludeEachOther) {
  const Outcome run = Sysop({"init", "door", "--group", OwnGroup(), "--readable"});
  EXPECT_EQ(run.status, 2);
  EXPECT_FALSE(fs::exists("door"));
}

TEST_F(InitTest, AGroupThatDoesNotExistMakesNothing) {
  const Outcome run = Sysop({"init", "door", "--group", "brixo-no-such-group"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "brixo-sysop: group 'brixo-no-such-group' does not exist\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists("door"));
}

TEST_F(InitTest, AGroupOfOtherUsersIsRefused) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root may give files to every group";
  std::vector<gid_t> mine(static_cast<size_t>(::getgroups(0, nullptr)));
  mine.resize(static_cast<size_t>(::getgroups(static_cast<int>(mine.size()), mine.data())));
  mine.push_back(::getegid());
  std::optional<std::string> other;
  ::setgrent();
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

}  // namespace
}  // namespace brixo::test
