// The door and brixo-sysop read one player file: what the sysop's program
// finds, stores and allows must be what the door's admission then finds,
// plays with and refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "players/admission.h"
#include "players/core/days.h"
#include "support/player_files.h"
#include "support/sysop_fixture.h"
#include "support/visit.h"

namespace brixo::test {
namespace {

// Today as the sysop's program sees it, for the door's fake clock too.
std::string TodayText() {
  RealClock clock;
  return clock.DateText();
}

// A local visit by `name` up to the end of admission: the record it took
// (0 when he met the new caller's question, which nobody answers) and how
// it ended ("" when admitted).
struct Admitted {
  int32_t record = 0;
  std::string way_out;
  std::string money;
  std::string best;
  std::string winnings;
};

Admitted AdmitByDoor(const std::string& name) {
  FakeVisit v(/*local_mode=*/true, 12 * 3600.0, TodayText());
  v.ctx.session.CallerName = name;
  Admitted a;
  try {
    AdmitPlayer(v.ctx);
  } catch (const ExitTaken& e) {
    a.way_out = e.which;
  }
  a.record = v.ctx.game.RecordNumber;
  a.money = v.ctx.game.Money;
  a.best = v.ctx.game.Best;
  a.winnings = v.ctx.game.WinningsText;
  return a;
}

using AgreementTest = InTempDir;

TEST_F(AgreementTest, NamesAreTheSameCallersForBoth) {
  const std::vector<std::string> stored = {"Bob Smith", " Bob Smith", "bob smith", "Zo\x89"};
  struct Case {
    std::string typed;  // for the sysop, UTF-8 where the name has a CP437 letter
    std::string door;   // the drop file's name, CP437
  };
  const Case cases[] = {{"Bob Smith", "Bob Smith"},
                        {" Bob Smith", " Bob Smith"},
                        {"bob smith", "bob smith"},
                        {"BOB SMITH", "BOB SMITH"},
                        {"Bob Smith ", "Bob Smith "},
                        {"Zo\xc3\xab", "Zo\x89"},
                        {"Bob", "Bob"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::vector<PlayerRecord> records;
    for (const std::string& name : stored)
      records.push_back(Player(name, "5000"));
    WritePlayers(records);
    const bool sysop_finds = Sysop({"show", c.typed}).status == 0;
    const Admitted door = AdmitByDoor(c.door);
    EXPECT_EQ(sysop_finds, door.record >= 1 && door.record <= 4);
  }
}

TEST_F(AgreementTest, AmountsTheSysopSetsAreTheDoorsMoney) {
  struct Case {
    std::string value;
    std::string money;  // what the door plays with: whole dollars, at least 1000
  };
  const Case cases[] = {{"2500", "2500"},
                        {"0002500", "2500"},
                        {"2500.50", "2500"},
                        {"2500.", "2500"},
                        {"999.99", "1000"},
                        {"0", "1000"},
                        {"1000000000000000000000000", "1000000000000000000000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    WritePlayers({Player("Ann", "5000", 1, "1000", PackDate(1, 1, 2020))});
    ASSERT_EQ(Sysop({"set", "Ann", "money", c.value}).status, 0);
    ASSERT_EQ(Sysop({"set", "Ann", "best", c.value}).status, 0);
    const Admitted door = AdmitByDoor("Ann");
    ASSERT_EQ(door.way_out, "");
    EXPECT_EQ(door.money, c.money);
    const Outcome show = Sysop({"show", "Ann"});
    ASSERT_EQ(show.status, 0);
    const std::string& shown = show.out;
    EXPECT_NE(shown.find("Best:       " + door.best + " ("), std::string::npos) << shown;
    if (c.money != "1000") {  // the door's floor is its own, not the file's
      EXPECT_NE(shown.find("(" + door.winnings + ")"), std::string::npos) << shown;
    }
  }
}

TEST_F(AgreementTest, OnceADayIsOneRule) {
  RealClock clock;
  const Date today = Today(clock);
  struct Case {
    const char* what;
    uint16_t date;
    bool played;
  };
  const Case cases[] = {
      {"today", PackDate(today), true},
      {"yesterday", PackDate(DayBefore(today)), false},
      {"this day last year", PackDate(today.month, today.day, static_cast<int16_t>(today.year - 1)),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WritePlayers({Player("Ann", "5000", 1, "1000", c.date)});
    const Admitted door = AdmitByDoor("Ann");
    EXPECT_EQ(door.way_out == "LeaveWithoutSaving", c.played);
    const Outcome allow = Sysop({"allow", "Ann"});
    ASSERT_EQ(allow.status, 0);
    const std::string& said = allow.out;
    EXPECT_EQ(said.find("may play again") != std::string::npos, c.played) << said;
    // Allowed, the door lets him in.
    EXPECT_EQ(AdmitByDoor("Ann").way_out, "");
  }
}

}  // namespace
}  // namespace brixo::test
