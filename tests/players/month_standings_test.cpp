// The month's final standings: which month a reset ends, the file the reset
// keeps, and its reading back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "players/core/month_standings.h"
#include "support/player_files.h"

namespace brixo::test {
namespace {

using Result = StandingsRead::Result;

// The stored month is a bare number, so its year comes from today's date: the latest such month
// before the current one. Stored 12 on 1 January 2027 gives 2026-12, while 5 on 2 June 2026 stays
// in 2026. A stored month equal to today's ends nothing, and numbers outside 1 to 12, here 0 and
// 13, name no month.
TEST(MonthTest, TheMonthAResetEnds) {
  struct Case {
    int stored;
    Date today;
    std::optional<Month> ending;
  };
  const Case cases[] = {
      {5, {6, 2, 2026}, Month{2026, 5}},    {12, {1, 1, 2027}, Month{2026, 12}},
      {11, {1, 15, 2027}, Month{2026, 11}},  // a month with no visit between
      {6, {6, 20, 2026}, std::nullopt},      // a reset within the month ends none
      {0, {6, 2, 2026}, std::nullopt},       // BRIXO.DAT without a month
      {13, {6, 2, 2026}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(EndingMonth(c.stored, c.today), c.ending);
  }
  // Same input as the case above that ends no month: here the month being played is asked for, so
  // there is an answer.
  EXPECT_EQ(TournamentMonth(6, {6, 20, 2026}), (Month{2026, 6}));
  EXPECT_EQ(StandingsFileName({2026, 5}), "brixo-2026-05.txt");
  EXPECT_EQ(MonthTitle({2026, 11}), "November 2026");
  EXPECT_EQ(ParseMonth("2026-11"), (Month{2026, 11}));
  // "2026-+1" and "-026-11" have the right length and would pass a number parser that accepts
  // signs, so each place must hold a digit.
  for (const char* bad :
       {"2026-13", "2026-00", "2026-1", "26-11", "2026/11", "2026-+1", "-026-11", "2026-11x", ""})
    EXPECT_EQ(ParseMonth(bad), std::nullopt) << bad;
}

class StandingsTest : public InTempDir {
 protected:
  // The result, the failure's account kept in problem_.
  ResetResult Keep(const Month& month, bool stop = false) {
    int handle = -1;
    EXPECT_EQ(FileOpenLocked(kPlayerFile, kReadWrite, handle), kFileOk);
    FileGuard guard(handle);
    // The standings are read through the handle already opened and locked here, as a reset holds
    // it. The callback gives the same answer each time it is asked, so a run is either stopped
    // from the start or never.
    const ResetOutcome kept = KeepStandings(handle, month, [stop] { return stop; });
    problem_ = kept ? std::string() : kept.error().error.text;
    return ResultOf(kept);
  }

  // Overwritten by every Keep and empty after a success, so a test has to look at it before
  // keeping another month.
  std::string problem_;

  // For files expected to be whole. ReadStandings hands over one player at a time and the callback
  // collects them in file order; tests of damaged or missing files call ReadStandings themselves.
  static std::vector<PlayerRecord> Read(const Month& month, StandingsRead* read = nullptr) {
    std::vector<PlayerRecord> players;
    const StandingsRead got =
        ReadStandings(month, [&](const PlayerRecord& p) { players.push_back(p); });
    EXPECT_EQ(got.result, Result::kRead) << got.problem;
    if (read != nullptr)
      *read = got;
    return players;
  }
};

TEST_F(StandingsTest, EveryPlayerComesBackAsStoredInFileOrder) {
  // Names and amounts that could break a line-based file: tabs, backslashes, control bytes, high
  // bytes, leading blanks and the full widths of 40 and 25. The explicit length 11 keeps the NUL
  // inside the third name, where a plain literal would end.
  const std::vector<PlayerRecord> players = {
      Player("Ann", "5000", 3, "6000"),
      Player("Tab\tand\\x41 back\\slash", "12.5", 1),
      Player(std::string("Ctl\x01\x1b[2J\x7F\x00z", 11), "1", 2),
      Player("  \x82t\xE9 leading blanks", "0", 0),
      Player(std::string(40, 'W'), std::string(25, '9'), 32767, std::string(25, '8')),
      Player("Damaged", "12x", -5, "\x01"),
  };
  // A record of holes, as a sparse file holds, was never a caller's; the
  // torn tail is no record.
  WritePlayers(players, "torn");
  WriteFile("buser.dat", ReadFile("buser.dat").insert(2 * kRecordSize, kRecordSize, '\0'));
  ASSERT_EQ(Keep({2026, 5}), ResetResult::kDone);

  StandingsRead read;
  const std::vector<PlayerRecord> back = Read({2026, 5}, &read);
  // The file now holds seven whole records and a four-byte tail, yet six players are expected.
  // Fatal, because the loop below indexes back by players' positions.
  ASSERT_EQ(back.size(), players.size());
  EXPECT_EQ(read.players, players.size());
  for (size_t i = 0; i < players.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back[i].Name, players[i].Name);
    EXPECT_EQ(back[i].Plays, players[i].Plays);
    EXPECT_EQ(back[i].Money, players[i].Money);
    EXPECT_EQ(back[i].Best, players[i].Best);
  }
  // One line a player, the escapes as docs/DESIGN.md gives them.
  const std::string text = ReadFile("brixo-2026-05.txt");
  // The fields are plays, money, best and name, parted by tabs: Ann's 3, 5000 and 6000.
  EXPECT_TRUE(text.starts_with("BRIXO standings 1\nmonth 2026-05\n3\t5000\t6000\tAnn\n1\t12.5\t"))
      << text;
  // The backslash is escaped as well, so a name that really contains \x41 is written as \x5Cx41
  // and reads back as those four characters, not as "A".
  EXPECT_NE(text.find("\tTab\\x09and\\x5Cx41 back\\x5Cslash\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n-5\t12x\t\\x01\tDamaged\nend 6\n"));
}

TEST_F(StandingsTest, AMonthKeptIsNeverWrittenAgain) {
  WritePlayers({Player("Ann", "5000", 3)});
  ASSERT_EQ(Keep({2026, 5}), ResetResult::kDone);
  const std::string kept = ReadFile("brixo-2026-05.txt");
  struct stat before {};
  ASSERT_EQ(::stat("brixo-2026-05.txt", &before), 0);
  // The reset run again finds the players cleared: May's winners stay.
  WritePlayers({Player("Ann", "0", 0)});
  EXPECT_EQ(Keep({2026, 5}), ResetResult::kDone);
  struct stat after {};
  ASSERT_EQ(::stat("brixo-2026-05.txt", &after), 0);
  // Equal contents alone would not show this: a file rewritten and renamed into place would have
  // another inode.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile("brixo-2026-05.txt"), kept);
  // Anything else under the name stops the reset.
  fs::create_directory("brixo-2026-06.txt");
  EXPECT_EQ(Keep({2026, 6}), ResetResult::kNotKept);
  EXPECT_NE(problem_.find("brixo-2026-06.txt"), std::string::npos) << problem_;
}

TEST_F(StandingsTest, NothingIsMadeThroughALinkAndNoneIsMoreReadableThanThePlayers) {
  // A caller's name is a line of the file: made through a planted link, it
  // would land in whatever file the link names.
  WritePlayers({Player("x;echo owned", "5000", 3)});
  ASSERT_EQ(::chmod("buser.dat", 0640), 0);
  fs::create_directory("elsewhere");
  // This link dangles, as elsewhere/profile does not exist, so a check that follows links would
  // find the name free. The second link leads to a directory that does exist.
  fs::create_symlink("elsewhere/profile", "brixo-2026-05.txt");
  fs::create_symlink("elsewhere", "brixo-2026-04.txt");
  for (const Month month : {Month{2026, 5}, Month{2026, 4}}) {
    EXPECT_EQ(Keep(month), ResetResult::kNotKept);
    EXPECT_THAT(problem_, ::testing::HasSubstr("is a symbolic link"));
  }
  EXPECT_TRUE(fs::is_empty("elsewhere"));

  // With no umask the mode found below is the one the code itself asked for; a mask such as 027
  // could turn a too generous mode into 0640 and hide it.
  const mode_t mask = ::umask(0);
  ASSERT_EQ(Keep({2026, 3}), ResetResult::kDone);
  ::umask(mask);
  struct stat kept {};
  ASSERT_EQ(::stat("brixo-2026-03.txt", &kept), 0);
  EXPECT_EQ(kept.st_mode & 0777, 0640u);
}

TEST_F(StandingsTest, TheResetKeepsTheMonthBeforeClearingAndNothingWhenStopped) {
  WritePlayers({Player("Ann", "5000", 3), Player("Bob", "7000", 1)});
  const std::string before = ReadFile("buser.dat");
  EXPECT_EQ(ResultOf(ResetPlayerFile(
                {}, [] { return true; }, Month{2026, 5})),
            ResetResult::kStopped);
  EXPECT_FALSE(fs::exists("brixo-2026-05.txt"));
  EXPECT_TRUE(ReadFile("buser.dat") == before);
  for (const auto& entry : fs::directory_iterator("."))
    EXPECT_EQ(entry.path().filename(), "buser.dat") << "no temporary file";

  ASSERT_EQ(ResultOf(ResetPlayerFile(
                {}, [] { return false; }, Month{2026, 5})),
            ResetResult::kDone);
  EXPECT_EQ(ReadPlayers()[1].Money, "0");
  const std::vector<PlayerRecord> kept = Read({2026, 5});
  ASSERT_EQ(kept.size(), 2u);
  // Bob's record already reads 0 in the player file, so 7000 here proves the standings were taken
  // before the clearing.
  EXPECT_EQ(kept[1].Money, "7000");
  // No month ending: nothing kept.
  ASSERT_EQ(ResultOf(ResetPlayerFile(
                {}, [] { return false; }, std::nullopt)),
            ResetResult::kDone);
  EXPECT_EQ(KeptMonths(), std::vector<Month>{Month({2026, 5})});
}

TEST_F(StandingsTest, AFileThatIsNotWholeIsTold) {
  const std::string good = "BRIXO standings 1\nmonth 2026-05\n3\t5000\t1000\tAnn\nend 1\n";
  WriteFile("brixo-2026-05.txt", good);
  EXPECT_EQ(Read({2026, 5}).size(), 1u);
  // Each entry spoils one thing in the good text. Cutting 7 bytes removes "\nend 1\n", so the torn
  // file stops right after "Ann". 40000 plays exceeds 32767, and a name of 41 is one over the
  // width that round-trips above. \x41 is refused because "A" is written plainly, never as an
  // escape.
  const std::pair<const char*, std::string> damaged[] = {
      {"torn", good.substr(0, good.size() - 7)},
      {"no last LF", good.substr(0, good.size() - 1)},
      {"count", "BRIXO standings 1\nmonth 2026-05\n3\t5000\t1000\tAnn\nend 2\n"},
      {"after the end", good + "1\t1\t1\tEve\n"},
      {"header", "BRIXO standings 2\nmonth 2026-05\nend 0\n"},
      {"another month", "BRIXO standings 1\nmonth 2026-04\nend 0\n"},
      {"three fields", "BRIXO standings 1\nmonth 2026-05\n3\t5000\tAnn\nend 1\n"},
      {"plays", "BRIXO standings 1\nmonth 2026-05\n40000\t5000\t1000\tAnn\nend 1\n"},
      {"raw control", "BRIXO standings 1\nmonth 2026-05\n3\t5000\t1000\tA\x01n\nend 1\n"},
      {"bad escape", "BRIXO standings 1\nmonth 2026-05\n3\t5000\t1000\tA\\x41n\nend 1\n"},
      {"long name",
       "BRIXO standings 1\nmonth 2026-05\n3\t5000\t1000\t" + std::string(41, 'x') + "\nend 1\n"},
      {"long line", "BRIXO standings 1\nmonth 2026-05\n" + std::string(200000, 'x')},
  };
  for (const auto& [what, text] : damaged) {
    SCOPED_TRACE(what);
    WriteFile("brixo-2026-05.txt", text);
    const StandingsRead read = ReadStandings({2026, 5}, [](const PlayerRecord&) {});
    EXPECT_EQ(read.result, Result::kDamaged);
    // rfind from position 0 can match only at the start, so the account must begin with the file's
    // name.
    EXPECT_EQ(read.problem.rfind("brixo-2026-05.txt: not a whole standings file", 0), 0u)
        << read.problem;
  }
  // A month without a file is told apart from one whose file is damaged.
  EXPECT_EQ(ReadStandings({2026, 7}, [](const PlayerRecord&) {}).result, Result::kMissing);
}

TEST_F(StandingsTest, TheMonthsKeptAreFoundInAnyCase) {
  for (const char* name : {"brixo-2026-05.txt", "BRIXO-2025-12.TXT", "brixo-2026-05.TXT",
                           "brixo-2026-13.txt", "brixo-2026-5.txt", "brixo-2026-05.txt.tmp",
                           "brixo-2026-04.txt.brixo-Ab12Cd", "xbrixo-2026-03.txt"})
    WriteFile(name, "");
  // The files are empty, so the names alone decide. Both spellings of May 2026 give one entry, and
  // the months come oldest first, whatever order the directory lists them in.
  EXPECT_EQ(KeptMonths(), (std::vector<Month>{{2025, 12}, {2026, 5}}));
}

}  // namespace
}  // namespace brixo::test
