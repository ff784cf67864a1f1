// The generations of the player file: how they move, and what stops them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/sysop_fixture.h"

namespace brixo::test {
namespace {

using ::testing::HasSubstr;

std::string Kept(int n) {
  const std::string name = n == 0 ? "BUSER.BAK" : "BUSER.BAK." + std::to_string(n);
  return fs::exists(name) ? ReadFile(name) : "-";
}

TEST_F(SysopTest, GenerationsMoveUpToTheFirstFreeNumber) {
  WritePlayers({Player("Ann", "1")});
  WriteFile("BUSER.BAK", "zero");
  WriteFile("BUSER.BAK.1", "one");
  WriteFile("BUSER.BAK.3", "three");
  WriteFile("BUSER.BAK.4", "four");
  const std::string before = ReadFile("buser.dat");
  ASSERT_EQ(Sysop({"set", "Ann", "plays", "2"}).status, 0);
  const std::vector<std::string> kept = {Kept(0), Kept(1), Kept(2), Kept(3), Kept(4), Kept(5)};
  EXPECT_EQ(kept, (std::vector<std::string>{before, "zero", "one", "three", "four", "-"}));
  // The reset's copy moves them the same way.
  ASSERT_EQ(Sysop({"reset", "--yes"}).status, 0);
  EXPECT_EQ(Kept(1), before);
  EXPECT_EQ(Kept(5), "four");
}

// Each generation names the command that made it, however the rotation
// has moved it since; one made by other means names none.
TEST_F(SysopTest, BackupsNameTheCommandThatMadeEachGeneration) {
  WritePlayers({Player("Ann Lee", "1"), Player("Bob", "2")});
  WriteFile("BUSER.BAK", ReadFile("buser.dat"));  // not made by brixo-sysop
  ASSERT_EQ(Sysop({"set", "Ann Lee", "money", "5"}).status, 0);
  ASSERT_EQ(Sysop({"remove", "--yes", "Bob"}).status, 0);
  ASSERT_EQ(Sysop({"allow", "it's\tme"}).status, 1);  // no such caller: nothing made
  ASSERT_EQ(Sysop({"reset", "--yes"}).status, 0);
  const Outcome listed = Sysop({"backups"});
  EXPECT_EQ(listed.status, 0);
  const std::vector<std::string> lines = Lines(listed.out);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_THAT(lines[1], ::testing::EndsWith("BUSER.BAK  made by: brixo-sysop reset --yes"));
  EXPECT_THAT(lines[2], ::testing::EndsWith("BUSER.BAK.1  made by: brixo-sysop remove --yes Bob"));
  EXPECT_THAT(lines[3],
              ::testing::EndsWith("BUSER.BAK.2  made by: brixo-sysop set 'Ann Lee' money 5"));
  EXPECT_THAT(lines[4], ::testing::EndsWith("BUSER.BAK.3"));
  // The notes keep only the generations there are, no more readable than
  // the player file.
  ASSERT_EQ(::chmod("buser.dat", 0600), 0);
  for (int n = 0; n < 8; ++n)
    ASSERT_EQ(Sysop({"set", "Ann Lee", "plays", std::to_string(n)}).status, 0);
  EXPECT_EQ(Lines(ReadFile("BUSER.BAK.why")).size(), 7u);
  struct stat st {};
  ASSERT_EQ(::stat("BUSER.BAK.why", &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_THAT(Lines(Sysop({"backups"}).out).back(),
              HasSubstr("made by: brixo-sysop set 'Ann Lee' plays 1"));
}

TEST_F(SysopTest, AGenerationThatIsNoFileStopsTheRewrite) {
  WritePlayers({Player("Ann", "1")});
  WriteFile("BUSER.BAK", "zero");
  WriteFile("BUSER.BAK.1", "one");
  WriteFile("elsewhere", "kept");
  ASSERT_EQ(::symlink("elsewhere", "BUSER.BAK.2"), 0);
  const std::string before = ReadFile("buser.dat");
  // BUSER.BAK.2 would move: refused, nothing moved or written.
  const Outcome run = Sysop({"set", "Ann", "plays", "2"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "brixo-sysop: BUSER.BAK.2 is a symbolic link, not a regular file\n");
  EXPECT_EQ(ReadFile("buser.dat"), before);
  EXPECT_EQ(Kept(1), "one");
  EXPECT_EQ(ReadFile("elsewhere"), "kept");
  // Past the first free number it is never touched; backups names it.
  ASSERT_EQ(::rename("BUSER.BAK.2", "BUSER.BAK.5"), 0);
  EXPECT_EQ(Sysop({"set", "Ann", "plays", "2"}).status, 0);
  EXPECT_EQ(Kept(2), "one");
  const Outcome listed = Sysop({"backups"});
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.err, "brixo-sysop: BUSER.BAK.5 is a symbolic link, not a regular file\n");
  EXPECT_EQ(Lines(listed.out).size(), 4u);  // the heading and three generations
}

TEST_F(SysopTest, RestoreGivesBackEveryByteAndKeepsWhatItReplaced) {
  WritePlayers({Player("Ann", "1")});
  const std::string torn = ReadFile("buser.dat") + "torn";
  WriteFile("BUSER.BAK.1", torn);
  ::chmod("BUSER.BAK.1", 0640);
  ::chmod("buser.dat", 0600);
  const std::string before = ReadFile("buser.dat");
  const Outcome run = Sysop({"restore", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "BUSER.DAT: BUSER.BAK.1 put back (1 record); the file it replaced is kept as "
            "BUSER.BAK\n");
  EXPECT_EQ(ReadFile("buser.dat"), torn);
  EXPECT_EQ(Kept(0), before);
  EXPECT_EQ(Kept(1), torn);  // nothing moved: there was no BUSER.BAK
  struct stat st {};
  ASSERT_EQ(::stat("BUSER.BAK.1", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // no more readable than the player file
  EXPECT_THAT(Sysop({"backups"}).out, HasSubstr("BUSER.BAK.1 (a torn record at the end)\n"));
  // A lost player file is put back too, with nothing kept of it.
  ::unlink("buser.dat");
  ::unlink("BUSER.BAK.1");
  ASSERT_EQ(Sysop({"restore", "0"}).status, 0);
  EXPECT_EQ(ReadFile("buser.dat"), before);
  EXPECT_EQ(Kept(0), before);
  EXPECT_EQ(Kept(1), "-");  // BUSER.BAK stayed where it was
  // Without the generation nothing is made.
  ::unlink("buser.dat");
  const Outcome none = Sysop({"restore", "4"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err,
            "brixo-sysop: BUSER.BAK.4: no such backup ('brixo-sysop backups' lists them)\n");
  EXPECT_FALSE(fs::exists("buser.dat"));
}

}  // namespace
}  // namespace brixo::test
