// The commands that write: set, remove, allow and reset.
#include <errno.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fake.h"
#include "players/core/days.h"
#include "players/core/record.h"
#include "support/fail_each.h"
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

TEST_F(SysopTest, RemoveAllowAndResetKeepTheFileBefore) {
  WritePlayers({Player("Ann", "700", 3, "900", sysop::PackedToday(Wall())),
                Player("Bob", "1500", 2), Player("Cy", "20")});
  const std::string first = ReadFile("buser.dat");

  Outcome run = Sysop({"allow", "Ann"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "BUSER.DAT: \"Ann\" may play again today\n");
  EXPECT_EQ(ReadPlayers()[0].LastDate, sysop::PackedYesterday(Wall()));
  EXPECT_EQ(ReadFile("BUSER.BAK"), first);
  // Nothing to allow: no write.
  const std::string second = ReadFile("buser.dat");
  run = Sysop({"allow", "Ann"});
  EXPECT_EQ(run.out, "BUSER.DAT: \"Ann\" may already play today\n");
  EXPECT_EQ(ReadFile("BUSER.BAK"), first);

  EXPECT_EQ(Sysop({"remove", "Bob", "--yes"}).status, 0);
  EXPECT_EQ(ReadFile("BUSER.BAK"), second);
  ASSERT_EQ(ReadPlayers().size(), 2u);
  EXPECT_EQ(ReadPlayers()[1].Name, "Cy");

  const std::string third = ReadFile("buser.dat");
  WriteFile("brixo.dat", std::string("\x05\0", 2));
  EXPECT_EQ(Sysop({"reset", "--yes"}).status, 0);
  EXPECT_EQ(ReadFile("BUSER.BAK"), third);
  EXPECT_EQ(ReadFile("brixo.dat"), ThisMonth());
  for (const PlayerRecord& r : ReadPlayers()) {
    EXPECT_EQ(r.Money, "0");
    EXPECT_EQ(r.Plays, 0);
  }
  EXPECT_EQ(ReadPlayers()[0].Best, "900");
}

// The tool's today is its clock's: a fake date, with no libfaketime.
TEST_F(SysopTest, AllowTakesTodayFromTheToolsClock) {
  struct Case {
    const char* today;
    Date yesterday;
  };
  const Case cases[] = {
      {"02-29-2032", {2, 28, 2032}},
      {"03-01-2032", {2, 29, 2032}},
      {"01-01-2033", {12, 31, 2032}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.today);
    FakeClock clock(9 * 3600.0, c.today);
    WritePlayers({Player("Ann", "700", 3, "900", PackDate(Today(clock)))});
    const Outcome run = Sysop({"allow", "Ann"}, clock);
    EXPECT_EQ(run.out, "BUSER.DAT: \"Ann\" may play again today\n") << run.err;
    EXPECT_EQ(ReadPlayers()[0].LastDate, PackDate(c.yesterday));
  }
}

TEST_F(SysopTest, RewritesOfManyBlocksChangeOnlyWhatTheySay) {
  // Two and a half blocks and a torn tail: the rewrite begins at the block of
  // its first change, with every record before it copied as it is, and the
  // backup is the whole file as it was.
  constexpr size_t kCount = 2 * kBlockRecords + 1000;
  const size_t twin = kCount - 5;  // a second "P10", in the third block
  const size_t second = kBlockRecords + kBlockRecords / 4;
  const size_t third = 2 * kBlockRecords + 100;
  const auto at = [](size_t index) { return index * kRecordSize; };
  struct Case {
    std::vector<std::string> args;
    std::string tail;
    std::function<void(std::string&)> change;
  };
  const Case cases[] = {
      {{"set", "P" + std::to_string(third), "money", "5"},
       "torn",
       [&](std::string& b) {
         b.replace(at(third) + kMoneyAt, kMoneyWidth, PadField("5", kMoneyWidth));
       }},
      {{"remove", "P" + std::to_string(second), "--yes"},
       "torn",
       [&](std::string& b) { b.erase(at(second), kRecordSize); }},
      {{"remove", "P0", "--yes"}, "", [&](std::string& b) { b.erase(0, kRecordSize); }},
      {{"repair"},
       "torn",
       [&](std::string& b) {
         b.resize(at(kCount));
         b.erase(at(twin), kRecordSize);
       }},
  };
  std::vector<PlayerRecord> players;
  for (size_t i = 0; i < kCount; ++i)
    players.push_back(Player("P" + std::to_string(i), std::to_string(i)));
  players[twin].Name = "P10";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1 % c.args.size()]);
    WritePlayers(players, c.tail);
    const std::string before = ReadFile("buser.dat");
    std::string want = before;
    c.change(want);
    const Outcome run = Sysop(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    // Compared whole, not shown: a megabyte apiece.
    EXPECT_TRUE(ReadFile("buser.dat") == want);
    EXPECT_TRUE(ReadFile("BUSER.BAK") == before);
  }
  // Only a torn tail to cut off: every record is copied, the tail is not.
  players[twin].Name = "P" + std::to_string(twin);
  WritePlayers(players, "torn");
  const std::string before = ReadFile("buser.dat");
  EXPECT_EQ(Sysop({"repair"}).status, 0);
  EXPECT_TRUE(ReadFile("buser.dat") == before.substr(0, at(kCount)));
  EXPECT_TRUE(ReadFile("BUSER.BAK") == before);
}

TEST_F(SysopTest, AFailedRewriteKeepsTheFileAndSaysSo) {
  // Every write, flush, rename and close of a rewrite of several blocks
  // fails in turn: the command either did all of it and said so, or left the
  // player file as it was, told why, claimed no change and left no temporary
  // file.
  std::vector<PlayerRecord> players;
  for (size_t i = 0; i < kBlockRecords + 100; ++i)
    players.push_back(Player("P" + std::to_string(i), std::to_string(i)));
  WritePlayers(players);
  const std::string before = ReadFile("buser.dat");
  const std::string last = "P" + std::to_string(kBlockRecords);
  const size_t at = kBlockRecords * kRecordSize;
  struct Case {
    std::vector<std::string> args;
    std::function<void(std::string&)> change;
    std::string said;
  };
  const Case cases[] = {
      {{"remove", last, "--yes"},
       [&](std::string& b) { b.erase(at, kRecordSize); },
       "BUSER.DAT: the record of \"" + last + "\" removed\n"},
      {{"set", last, "money", "77"},
       [&](std::string& b) { b.replace(at + kMoneyAt, kMoneyWidth, PadField("77", kMoneyWidth)); },
       "BUSER.DAT: money of \"" + last + "\" set to 77\n"},
      {{"rename", last, "Zed"},
       [&](std::string& b) { b.replace(at, kNameWidth, PadField("Zed", kNameWidth)); },
       "BUSER.DAT: record " + std::to_string(kBlockRecords + 1) + " renamed from \"" + last +
           "\" to \"Zed\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::string want = before;
    c.change(want);
    for (const Fault kind : {Fault{ENOSPC, true}, Fault{EIO, false}}) {
      const int runs = FailEach(kind, [&](FaultRun& run) {
        WriteFile("buser.dat", before);
        ::unlink("BUSER.BAK");
        run.Arm();
        const Outcome got = Sysop(c.args);
        run.Stop();
        const std::string after = ReadFile("buser.dat");
        if (got.status == 0) {
          EXPECT_TRUE(after == want);
          EXPECT_TRUE(ReadFile("BUSER.BAK") == before);
          EXPECT_EQ(got.out, c.said);
        } else {
          EXPECT_EQ(got.status, 1);
          EXPECT_THAT(got.err, HasSubstr("brixo-sysop: "));
          EXPECT_EQ(got.out, "") << "a change claimed that was not made";
          EXPECT_TRUE(after == before);
        }
        for (const std::string& name : Entries("."))
          EXPECT_THAT(name,
                      ::testing::AnyOf("brixo.dat", "buser.dat", "BUSER.BAK", "BUSER.BAK.why"));
      });
      EXPECT_GT(runs, 4) << "the backup and the new file both written";
    }
  }
}

// A visit's in-use mark on record `number`, taken as the door takes it:
// through an open of BUSER.LCK of its own, which the sysop program's own
// open sees as another node's.
class VisitMark {
 public:
  explicit VisitMark(size_t number) : fd_(::open("BUSER.LCK", O_RDWR | O_CREAT, 0644)) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(number - 1);
    range.l_len = 1;
    EXPECT_EQ(::fcntl(fd_, F_OFD_SETLK, &range), 0);
  }
  VisitMark(const VisitMark&) = delete;
  VisitMark& operator=(const VisitMark&) = delete;
  ~VisitMark() { ::close(fd_); }

 private:
  int fd_;
};

TEST_F(SysopTest, WritesRefuseWhatAVisitHolds) {
  const char* const kMoves =
      "removing moves the records after it from under the nodes' in-use marks";
  const char* const kUndone = "his save at the visit's end would undo the change";
  const char* const kDrops =
      "dropping records moves the ones after them from under the nodes' in-use marks";
  struct Case {
    std::vector<std::string> args;
    size_t marked;        // the record a visit holds
    std::string refusal;  // "" when the command goes on
  };
  const Case cases[] = {
      {{"remove", "Bob", "--yes"},
       2,
       "record 2 (\"Bob\") is in a visit on a node; his save at the "
       "visit's end would bring the record back"},
      {{"remove", "Bob", "--yes"},
       3,
       std::string("record 3 (\"Cy\") is in a visit on a node; ") + kMoves},
      {{"remove", "Bob", "--yes"},
       5,
       std::string("record 5 (a new caller) is in a visit on a node; ") + kMoves},
      {{"remove", "Bob", "--yes"}, 1, ""},  // records before it stay where they are
      {{"remove", "Bob", "--yes", "--force"}, 2, ""},
      {{"set", "Bob", "money", "5"},
       2,
       std::string("record 2 (\"Bob\") is in a visit on a node; ") + kUndone},
      {{"set", "Bob", "money", "5"}, 3, ""},
      {{"set", "Bob", "money", "5", "--force"}, 2, ""},
      {{"allow", "Bob"}, 2, std::string("record 2 (\"Bob\") is in a visit on a node; ") + kUndone},
      {{"allow", "--force", "Bob"}, 2, ""},
      // Record 4 is a second "Ann": dropping it moves nothing before it.
      {{"repair"}, 4, std::string("record 4 (\"Ann\") is in a visit on a node; ") + kDrops},
      {{"repair"}, 3, ""},
      {{"repair", "--force"}, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back() + " with record " + std::to_string(c.marked));
    WritePlayers({Player("Ann", "10"), Player("Bob", "20", 1, "20", sysop::PackedToday(Wall())),
                  Player("Cy", "30"), Player("Ann", "40")});
    const std::string before = ReadFile("buser.dat");
    const VisitMark mark(c.marked);
    const Outcome run = Sysop(c.args);
    if (c.refusal.empty()) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(ReadFile("buser.dat"), before);
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "brixo-sysop: " + (fs::current_path() / "buser.dat").string() + ": " +
                             c.refusal + ": run it again when the visit ends, or give --force\n");
      EXPECT_EQ(ReadFile("buser.dat"), before);
    }
  }
  // A repair that moves no record (a torn tail cut off) goes on beside a visit.
  WritePlayers({Player("Ann", "10"), Player("Bob", "20")}, "torn");
  const VisitMark mark(2);
  EXPECT_EQ(Sysop({"repair"}).status, 0);
  EXPECT_EQ(ReadPlayers().size(), 2u);
}

}  // namespace
}  // namespace brixo::test
