// The commands that write: set, remove, allow and reset.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sysop_fixture.h"
#include "sysop/text.h"

namespace brixo::test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

TEST_F(SysopTest, SetTakesAmountsByTheGamesRules) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string money, best;
    int16_t plays;
  };
  const Case cases[] = {
      {{"money", "0012.345"}, 0, "12.34", "1000", 1},
      {{"money", ".5"}, 0, "0.5", "1000", 1},
      {{"best", "2500"}, 0, "700", "2500", 1},
      {{"plays", "7"}, 0, "700", "1000", 7},
      {{"money", "12x"}, 2, "700", "1000", 1},
      {{"money", "-5"}, 2, "700", "1000", 1},
      {{"money", std::string(26, '9')}, 2, "700", "1000", 1},
      {{"money", std::string(24, '9') + ".5"}, 2, "700", "1000", 1},  // 27 characters
      {{"plays", "32768"}, 2, "700", "1000", 1},
      {{"plays", "-1"}, 2, "700", "1000", 1},
      {{"colour", "1"}, 2, "700", "1000", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    WritePlayers({Player("Zed", "5"), Player("Ann", "700")});
    std::vector<std::string> args = {"set", "Ann"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = Sysop(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    const PlayerRecord ann = ReadPlayers()[1];
    EXPECT_EQ(ann.Money, c.money);
    EXPECT_EQ(ann.Best, c.best);
    EXPECT_EQ(ann.Plays, c.plays);
    EXPECT_EQ(ReadPlayers()[0].Money, "5");
  }
}

TEST_F(SysopTest, NamesAreFoundAsTheAdmissionFindsThem) {
  // The first exact match: case and leading blanks count; the typed UTF-8
  // name maps onto the CP437 bytes the door holds.
  WritePlayers({Player("ann", "1"), Player(" Ann", "2"), Player("Ann", "3"), Player("Ann", "4"),
                Player("J\x81rgen", "5")});
  EXPECT_EQ(Sysop({"set", "Ann", "money", "30"}).status, 0);
  EXPECT_EQ(Sysop({"set", "J\xC3\xBCrgen", "money", "50"}).status, 0);
  const Outcome missing = Sysop({"set", "ANN", "money", "1"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "brixo-sysop: BUSER.DAT: no record for \"ANN\"\n");
  std::vector<std::string> money;
  for (const PlayerRecord& r : ReadPlayers())
    money.push_back(r.Money);
  EXPECT_THAT(money, ElementsAreArray({"1", "2", "30", "4", "50"}));
  EXPECT_THAT(Sysop({"show", "Ann"}).out, HasSubstr("Record:     3 of 5\n"));
}

TEST_F(SysopTest, RemoveAllowAndResetKeepTheFileBefore) {
  WritePlayers({Player("Ann", "700", 3, "900", sysop::PackedToday()), Player("Bob", "1500", 2),
                Player("Cy", "20")});
  const std::string first = ReadFile("buser.dat");

  Outcome run = Sysop({"allow", "Ann"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "BUSER.DAT: \"Ann\" may play again today\n");
  EXPECT_EQ(ReadPlayers()[0].LastDate, sysop::PackedYesterday());
  EXPECT_EQ(ReadFile("BUSER.BAK"), first);
  // Nothing to allow: no write.
  const std::string second = ReadFile("buser.dat");
  run = Sysop({"allow", "Ann"});
  EXPECT_EQ(run.out, "BUSER.DAT: \"Ann\" may already play today\n");
  EXPECT_EQ(ReadFile("BUSER.BAK"), first);

  EXPECT_EQ(Sysop({"remove", "Bob"}).status, 0);
  EXPECT_EQ(ReadFile("BUSER.BAK"), second);
  ASSERT_EQ(ReadPlayers().size(), 2u);
  EXPECT_EQ(ReadPlayers()[1].Name, "Cy");

  const std::string third = ReadFile("buser.dat");
  WriteFile("brixo.dat", std::string("\x05\0", 2));
  EXPECT_EQ(Sysop({"reset"}).status, 0);
  EXPECT_EQ(ReadFile("BUSER.BAK"), third);
  EXPECT_EQ(ReadFile("brixo.dat"), ThisMonth());
  for (const PlayerRecord& r : ReadPlayers()) {
    EXPECT_EQ(r.Money, "0");
    EXPECT_EQ(r.Plays, 0);
  }
  EXPECT_EQ(ReadPlayers()[0].Best, "900");
}

}  // namespace
}  // namespace brixo::test
