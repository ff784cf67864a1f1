// init: a door directory made from the shipped files, completed on a second
// run without overwriting anything, and given to a group.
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

// SetUp puts these into the share directory and the first test looks for them in the door
// directory. The expected lists further down spell the names out again, so a file added here must
// be added there too.
constexpr const char* kShipped[] = {"brixoin.ans", "brixoin.asc", "brplayer.doc"};

// Sets the process's umask for as long as the object lives. Objects nest: one made inside a test
// puts back the fixture's mask before the fixture puts back the one it found. Copying is deleted
// because a copy would restore the mask a second time, at its own end of life.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

// A failed stat is recorded as a test failure but does not stop the test; the caller then gets a
// zeroed struct. The word struct is needed because a function is also called stat.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// The mask drops the file type and keeps the permissions with the set-id and sticky bits, so a
// directory's 042775 becomes 02775.
mode_t ModeOf(const std::string& path) {
  return StatOf(path).st_mode & 07777;
}

// The name is part of the contents, so one file copied in place of another would show, as would a
// changed line ending.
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
    // Taken once the base class has set up the directory, and with symbolic links resolved,
    // because init prints real paths and the tests compare them as text.
    root_ = fs::canonical(".").string();
    share_ = root_ + "/share";
    data_dir_.emplace("BRIXO_DATA_DIR", share_.c_str());
  }

  std::string root_;
  std::string share_;

 private:
  // Optional because the value to set is not known until SetUp has worked out the share
  // directory's path.
  std::optional<ScopedEnv> data_dir_;
  // Set while the fixture is constructed, before SetUp and the test body. With it a file asked for
  // as 0666 comes out 0644 and a directory asked for as 0777 comes out 0755, whatever the umask of
  // the shell that started the tests.
  Umask umask_{022};
};

TEST_F(InitTest, AFreshDirectoryGetsEveryFileAndTheSetUpLines) {
  const Outcome run = Sysop({"init", "bbs/doors/brixo"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string dir = root_ + "/bbs/doors/brixo";
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 8u);
  // The order is part of what is checked: directories from the outermost in, then the shipped
  // files, then the two data files. The size check above must be fatal, or begin() + 8 could run
  // past the end.
  EXPECT_THAT(std::vector(lines.begin(), lines.begin() + 8),
              ElementsAre(root_ + "/bbs: made", root_ + "/bbs/doors: made", dir + ": made",
                          "brixoin.ans: made", "brixoin.asc: made", "brplayer.doc: made",
                          "BUSER.DAT: made, no players",
                          "BRIXO.DAT: made, month " + std::to_string(sysop::CurrentMonth())));
  // The names come sorted by byte, so the hyphen of brixo-start.sh puts it before the dot of
  // brixo.dat. The script is made although the eight lines above do not report it.
  EXPECT_THAT(Entries(dir), ElementsAre("brixo-start.sh", "brixo.dat", "brixoin.ans",
                                        "brixoin.asc", "brplayer.doc", "buser.dat"));
  for (const char* name : kShipped) {
    EXPECT_EQ(ReadFile(dir + "/" + name), Shipped(name));
    EXPECT_EQ(ModeOf(dir + "/" + name), 0644u) << name;
  }
  EXPECT_EQ(ReadFile(dir + "/buser.dat"), "");
  EXPECT_EQ(ReadFile(dir + "/brixo.dat"), ThisMonth());
  EXPECT_EQ(ModeOf(dir + "/buser.dat"), 0644u);
  EXPECT_EQ(ModeOf(dir), 0755u);

  // Every package's lines, with the directory's path and the door program's.
  for (const char* package : {"Synchronet", "ENiGMA\xC2\xBD", "WWIV", "Mystic", "Magicka"})
    EXPECT_THAT(run.out, HasSubstr(std::string("\n") + package + ": ")) << package;
  EXPECT_THAT(run.out, HasSubstr("  Start-up Directory   " + dir + "\n"));
  EXPECT_THAT(run.out, HasSubstr("      cwd: " + dir + "\n"));
  // Packages that cannot set the working directory start the door through
  // the script init made there.
  EXPECT_THAT(run.out, HasSubstr("  Filename             " + dir + "/brixo-start.sh %R\n"));
  EXPECT_EQ(ModeOf(dir + "/brixo-start.sh"), 0755u);
  // The script must change to its own directory before it starts the door, and stop if it cannot.
  // Its last words pass on its first argument, quoted so that a path with spaces stays whole.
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
  // The length is given because the second byte is zero and would otherwise end the string.
  // Outside March this differs from the current month, so an init that wrote the file again would
  // be caught.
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
  // Capitals sort first. There must be no brixoin.asc beside BRIXOIN.ASC: the report uses the
  // lower-case name, but the file was found under the other one.
  EXPECT_THAT(Entries("door"), ElementsAre("BRIXOIN.ASC", "brixo-start.sh", "brixo.dat",
                                           "brixoin.ans", "brplayer.doc", "buser.dat"));
  EXPECT_EQ(ReadFile("door/brixoin.ans"), "the sysop's own title");
  EXPECT_EQ(ReadFile("door/brplayer.doc"), Shipped("brplayer.doc"));
  EXPECT_EQ(ReadFile("door/buser.dat"), players);
  EXPECT_EQ(ReadFile("door/brixo.dat"), march);
}

TEST_F(InitTest, AMissingShippedFileIsNamedAndTheRestIsMade) {
  fs::remove("share/brixoin.asc");
  // One missing source makes the status 1 without ending the run: the other files, the script and
  // the set-up lines must still come.
  const Outcome run = Sysop({"init", "door"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "brixo-sysop: " + share_ + "/brixoin.asc: No such file or directory\n");
  EXPECT_THAT(Entries("door"), ElementsAre("brixo-start.sh", "brixo.dat", "brixoin.ans",
                                           "brplayer.doc", "buser.dat"));
  EXPECT_THAT(run.out, HasSubstr("  Start-up Directory   " + root_ + "/door\n"));
}

TEST_F(InitTest, AGroupGetsTheDirectoryAndWhatInitMakes) {
  // The process's own effective group is used because a user who is not root can give files to a
  // group he belongs to, so the test needs no privileges.
  const gid_t gid = ::getegid();
  const group* g = ::getgrgid(gid);
  ASSERT_NE(g, nullptr);
  // Copied at once, since getgrgid returns storage that a later group lookup may overwrite.
  const std::string name = g->gr_name;
  // Made without a group first: init then changes the directory only.
  ASSERT_EQ(Sysop({"init", "plain"}).status, 0);
  Outcome run = Sysop({"init", "plain", "--group", name});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(Lines(run.out),
              Contains(root_ + "/plain: left as it was; now group " + name + ", mode 2775"));
  // Shown for the nodes' sake: the player file is not the group's to write.
  EXPECT_THAT(Lines(run.out),
              Contains("BUSER.DAT: left as it was (group " + name + ", mode 0644)"));
  EXPECT_THAT(Lines(run.out), Contains("brixoin.ans: left as it was"));
  // The leading 2 is the set-group-id bit, which on Linux makes files created in the directory
  // take its group. The player file inside was there already and keeps 0644.
  EXPECT_EQ(ModeOf("plain"), 02775u);
  EXPECT_EQ(ModeOf("plain/buser.dat"), 0644u);

  const Umask strict(077);  // the modes are init's own, whatever the umask
  run = Sysop({"init", "door", "--group", name});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, StartsWith(root_ + "/door: made, group " + name + ", mode 2775\n"));
  EXPECT_EQ(ModeOf("door"), 02775u);
  EXPECT_EQ(StatOf("door").st_gid, gid);
  for (const std::string file :
       {"brixoin.ans", "brixoin.asc", "brplayer.doc", "buser.dat", "brixo.dat"}) {
    // Under the umask of 077 a file merely created as 0664 would end up 0600, so this holds only
    // if init sets the mode itself.
    EXPECT_EQ(ModeOf("door/" + file), 0664u) << file;
    EXPECT_EQ(StatOf("door/" + file).st_gid, gid) << file;
  }
}

TEST_F(InitTest, AGroupThatDoesNotExistMakesNothing) {
  const Outcome run = Sysop({"init", "door", "--group", "brixo-no-such-group"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "brixo-sysop: group 'brixo-no-such-group' does not exist\n");
  EXPECT_EQ(run.out, "");
  // The group must be looked up before the first directory is made, or a mistyped name would leave
  // a half-made door behind.
  EXPECT_FALSE(fs::exists("door"));
}

TEST_F(InitTest, AGroupOfOtherUsersIsRefused) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root may give files to every group";
  // With a size of zero getgroups returns the number of groups and writes nothing. The second call
  // fills the vector, which is then cut to what was really returned.
  std::vector<gid_t> mine(static_cast<size_t>(::getgroups(0, nullptr)));
  mine.resize(static_cast<size_t>(::getgroups(static_cast<int>(mine.size()), mine.data())));
  // POSIX leaves open whether getgroups includes the effective group, so it is added; a duplicate
  // does no harm to the search.
  mine.push_back(::getegid());
  std::optional<std::string> other;
  ::setgrent();
  // Walks the system's groups and keeps the first that is not in the list. The name is copied into
  // a string because the next call may reuse the entry.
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
