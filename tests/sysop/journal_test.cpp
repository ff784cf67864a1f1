// The save journal as brixo-sysop meets it: check tells of one not yet
// applied, and every write (nightly's first step among them) applies it first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "players/core/save_journal.h"
#include "support/sysop_fixture.h"

namespace brixo::test {
namespace {

using ::testing::HasSubstr;

TEST_F(SysopTest, CheckTellsOfAJournalAndEveryWriteAppliesItFirst) {
  for (const std::vector<std::string>& write :
       {std::vector<std::string>{"nightly"},
        std::vector<std::string>{"set", "Bob", "plays", "7"}}) {
    SCOPED_TRACE(write[0]);
    WritePlayers({Player("Ann", "5000", 3), Player("Bob", "200", 1)});
    ASSERT_FALSE(JournalSave(1, Bytes(Player("Ann", "9000", 4))));
    const Outcome check = Sysop({"check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_THAT(check.out, HasSubstr("BUSER.JNL: 1 save not yet applied"));

    const Outcome wrote = Sysop(write);
    EXPECT_EQ(wrote.status, 0) << wrote.err;
    EXPECT_FALSE(JournalWaiting());
    const std::vector<PlayerRecord> after = ReadPlayers();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].Money, "9000");
    EXPECT_EQ(after[0].Plays, 4);
    EXPECT_EQ(Sysop({"check"}).status, 0);
  }
}

// A journal that cannot be applied stops the reset, which names it and why
// (it had said nothing of the cause before).
TEST_F(SysopTest, AResetThatCannotApplyTheJournalSaysWhy) {
  WritePlayers({Player("Ann", "5000", 3)});
  const std::string before = ReadFile("buser.dat");
  std::filesystem::create_directory("BUSER.JNL");
  const Outcome reset = Sysop({"reset", "--yes"});
  EXPECT_EQ(reset.status, 1);
  EXPECT_THAT(reset.err,
              HasSubstr("BUSER.JNL is a directory, not a regular file; nothing was reset"))
      << reset.err;
  EXPECT_EQ(ReadFile("buser.dat"), before);
}

}  // namespace
}  // namespace brixo::test
