// NAME as the sysop types it: exact, #N, any case, and the nearest names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/posix/ascii.h"
#include "support/sysop_fixture.h"
#include "sysop/names.h"

namespace brixo::test {
namespace {

using ::testing::HasSubstr;

// The textbook tables, for the bit-parallel measure to be held against.
std::pair<size_t, size_t> SlowDistance(const std::string& typed, const std::string& stored) {
  const std::string a = AsciiLower(typed), b = AsciiLower(stored);
  // Rows: the typed name; row 0 costs j for the whole name, 0 within it.
  auto table = [&](bool within) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
      row[j] = within ? 0 : j;
    for (size_t i = 1; i <= a.size(); ++i) {
      std::vector<size_t> next(b.size() + 1);
      next[0] = i;
      for (size_t j = 1; j <= b.size(); ++j)
        next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] != b[j - 1])});
      row = next;
    }
    return within ? *std::min_element(row.begin(), row.end()) : row.back();
  };
  return {table(true), table(false)};
}

TEST(NameDistanceTest, AgreesWithTheTables) {
  const std::vector<std::pair<std::string, std::string>> fixed = {
      {"smith", "Bob Smith"}, {"smiht", "Bob Smith"}, {"", "Ann"},  {"Ann", ""},
      {"BOB", "bob"},         {"kitten", "sitting"},  {"ab", "ba"}, {std::string(40, 'x'), "x"}};
  for (const auto& [typed, stored] : fixed)
    EXPECT_EQ(sysop::NameDistance(typed)(stored), SlowDistance(typed, stored))
        << typed << " / " << stored;
  std::mt19937 random(18);
  std::uniform_int_distribution<int> length(0, 40), letter(0, 5);
  for (int i = 0; i < 2000; ++i) {
    std::string typed(static_cast<size_t>(length(random)), ' '), stored(typed.size() / 2 + 3, ' ');
    for (char& c : typed)
      c = "aAbBc "[letter(random)];
    for (char& c : stored)
      c = "aAbBc "[letter(random)];
    ASSERT_EQ(sysop::NameDistance(typed)(stored), SlowDistance(typed, stored))
        << typed << " / " << stored;
  }
}

TEST_F(SysopTest, NamesAreFoundExactlyThenByNumberThenInAnyCase) {
  // Record 7 is named like a record number: the name wins.
  WritePlayers({Player("ann", "1"), Player(" Ann", "2"), Player("Ann", "3"), Player("Ann", "4"),
                Player("J\x81rgen", "5"), Player("Bob Smith", "6"), Player("#2", "7")});
  struct Case {
    std::string typed;
    int status;
    std::string found;  // "Record:" line, or what standard error holds
  };
  const Case cases[] = {
      {"Ann", 0, "Record:     3 of 7"},  // the first exact one, as the door takes it
      {" Ann", 0, "Record:     2 of 7"},
      {"J\xC3\xBCrgen", 0, "Record:     5 of 7"},  // UTF-8 for the CP437 byte
      {"j\xC3\xBCRGEN", 0, "Record:     5 of 7"},  // only ASCII letters fold
      {"BOB SMITH", 0, "Record:     6 of 7"},
      {"#2", 0, "Record:     7 of 7"},
      {"#002", 0, "Record:     2 of 7"},
      {"#8", 1, "no record #8 (the file holds 7 records)\n"},
      {"#0", 1, "no record #0 (the file holds 7 records)\n"},
      {"ANN", 1,
       "\"ANN\" differs only in case from 2 names; give one exactly as stored, or its record "
       "number as #N:\n  #1        \"ann\"\n  #3        \"Ann\"\n"},
      {"Bob Smiht", 1,
       "no record for \"Bob Smiht\"; the nearest names:\n  #6        \"Bob Smith\"\n"},
      {"Zed", 1, "no record for \"Zed\", nor a name near it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const Outcome run = Sysop({"show", c.typed});
    EXPECT_EQ(run.status, c.status);
    if (c.status == 0)
      EXPECT_THAT(run.out, HasSubstr(c.found + "\n"));
    else
      EXPECT_EQ(run.err, "brixo-sysop: BUSER.DAT: " + c.found);
  }
  // The write commands find the same record.
  EXPECT_EQ(Sysop({"set", "#002", "money", "30"}).status, 0);
  EXPECT_EQ(ReadPlayers()[1].Money, "30");
}

TEST_F(SysopTest, TheNearestTenComeFirst) {
  // Twelve names hold "kim", one is a letter off it, one is far from it.
  std::vector<PlayerRecord> players = {Player("Tim Kimball", "1"), Player("Kimberley", "1"),
                                       Player("Zachary", "1")};
  for (size_t i = 1; i <= 10; ++i)
    players.push_back(Player("Kim" + std::string(i, 'x'), "1"));
  players.push_back(Player("Jim", "1"));
  WritePlayers(players);
  const Outcome run = Sysop({"show", "kim"});
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(lines.size(), 11u) << run.err;
  // Within it first, then the whole name's distance, then the file's order.
  EXPECT_EQ(lines[1], "  #4        \"Kimx\"");
  EXPECT_EQ(lines[6], "  #2        \"Kimberley\"");
  EXPECT_EQ(lines[7], "  #9        \"Kimxxxxxx\"");
  EXPECT_EQ(lines[9], "  #1        \"Tim Kimball\"");
  EXPECT_EQ(lines[10], "  #11       \"Kimxxxxxxxx\"");
}

}  // namespace
}  // namespace brixo::test
