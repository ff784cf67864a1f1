// The one ranking of callers by money that the tournament listing's leaders
// and the league's boards share.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "players/core/ranking.h"

namespace brixo {
namespace {

using ::testing::ElementsAreArray;

// The label never enters the key: it only names an entry, so that an expected order can be written
// as a short list of letters.
struct Entry {
  std::string money;
  int tie = 0;
  std::string label;
};

// Gives the ranking the key of an item it already holds. It must build the same money and tie pair
// that Offer is called with below, or stored items and new offers would be ordered by different
// rules.
struct EntryKey {
  MoneyRank operator()(const Entry& e) const { return {e.money, e.tie}; }
};

using Three = Ranking<Entry, 3, EntryKey>;

std::vector<std::string> Labels(const Three& ranking) {
  std::vector<std::string> labels;
  for (const Entry& e : ranking.Ranked())
    labels.push_back(e.label);
  return labels;
}

struct Case {
  const char* what;
  std::vector<Entry> offered;
  std::vector<std::string> ranked;
};

TEST(RankingTest, MostMoneyFirstThenTheLowerTieThenTheOneOfferedFirst) {
  // In the case of the full ranking, 4, 3 and 2 fill the three places; d with 2 only equals the
  // last and is turned away, e with 5 pushes c out, and f with 3 then only equals b, which has
  // become the last.
  const Case cases[] = {
      {"most money first, whatever the order offered",
       {{"5", 0, "a"}, {"70", 0, "b"}, {"6.5", 0, "c"}},
       {"b", "c", "a"}},
      {"equal money and tie: the one offered first stays first",
       {{"9", 0, "a"}, {"9", 0, "b"}, {"9.0", 0, "c"}},
       {"a", "b", "c"}},
      {"equal money: the lower tie first, though offered later",
       {{"9", 3, "a"}, {"9", 1, "b"}, {"9", 2, "c"}},
       {"b", "c", "a"}},
      {"more money beats a lower tie", {{"9", 1, "a"}, {"9.01", 7, "b"}}, {"b", "a"}},
      {"leading and trailing zeros do not count",
       {{"010", 0, "a"}, {"10.00", 0, "b"}, {"9.990", 0, "c"}},
       {"a", "b", "c"}},
      {"no money above 0, no place",
       {{"0", 0, "a"}, {"0.00", 0, "b"}, {".0", 0, "c"}, {"0.01", 0, "d"}},
       {"d"}},
      {"a full ranking drops its last, and one only equal to its last gets no place",
       {{"4", 0, "a"}, {"3", 0, "b"}, {"2", 0, "c"}, {"2", 0, "d"}, {"5", 0, "e"}, {"3", 0, "f"}},
       {"e", "a", "b"}},
      {"a full ranking takes an equal with a lower tie",
       {{"4", 5, "a"}, {"4", 5, "b"}, {"4", 5, "c"}, {"4", 4, "d"}},
       {"d", "a", "b"}},
  };
  for (const Case& c : cases) {
    Three ranking;
    // The key goes in apart from the item, which the callable makes on demand.
    for (const Entry& e : c.offered)
      ranking.Offer({e.money, e.tie}, [&e] { return e; });
    EXPECT_THAT(Labels(ranking), ElementsAreArray(c.ranked)) << c.what;
  }
}

TEST(RankingTest, AnItemIsMadeOnlyWhenItTakesAPlace) {
  Three ranking;
  int made = 0;
  // Counts how often the item is really built; the money doubles as the label, so the order can be
  // read back at the end.
  const auto offer = [&](const std::string& money) {
    return ranking.Offer({money, 0}, [&] {
      ++made;
      return Entry{money, 0, money};
    });
  };
  EXPECT_TRUE(offer("3"));
  EXPECT_TRUE(offer("2"));
  EXPECT_TRUE(offer("1"));
  // The three places are taken by 3, 2 and 1, so an equal 1 and a lower 0.5 are refused, and 0 has
  // no place in a ranking at all.
  EXPECT_FALSE(offer("1"));
  EXPECT_FALSE(offer("0.5"));
  EXPECT_FALSE(offer("0"));
  EXPECT_EQ(made, 3);
  // 2.5 goes between 3 and 2 and drops the 1, which costs exactly one more item.
  EXPECT_TRUE(offer("2.5"));
  EXPECT_EQ(made, 4);
  EXPECT_THAT(Labels(ranking), ElementsAreArray({"3", "2.5", "2"}));
}

}  // namespace
}  // namespace brixo
