// list in every order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/sysop_fixture.h"
#include "sysop/text.h"

namespace brixo::test {
namespace {

using ::testing::ElementsAreArray;

// Ann and Dee tie at 1500.5, and Ann must come first. Cy's money is no amount, so he is last by
// money, yet his best of 9000 leads --sort best.
TEST_F(SysopTest, ListsInTheTournamentOrder) {
  WritePlayers({Player("Ann", "1500.5", 2, "1600", PackDate(6, 14, 2026)),
                Player("Bob", "1500.75", 5, "3000", PackDate(6, 20, 2026)),
                Player("Cy", "junk", 1, "9000", 0xFFFF),
                Player("Dee", "1500.5", 9, "100", PackDate(6, 1, 2026))});
  // Cuts one column out of the table and drops the heading row. substr throws if a line ends
  // before the column starts.
  auto column = [](const std::string& out, size_t from, size_t width) {
    std::vector<std::string> got;
    for (const std::string& line : Lines(out))
      got.push_back(TrimRight(line.substr(from, width)));
    got.erase(got.begin());
    return got;
  };
  // The name column starts after rank and record (4 + 2 + 6 + 2).
  EXPECT_THAT(column(Sysop({"list"}).out, 14, 4), ElementsAreArray({"Bob", "Ann", "Dee", "Cy"}));
  EXPECT_THAT(column(Sysop({"list", "--sort", "plays"}).out, 14, 4),
              ElementsAreArray({"Dee", "Bob", "Ann", "Cy"}));
  EXPECT_THAT(column(Sysop({"list", "--sort", "best"}).out, 14, 4),
              ElementsAreArray({"Cy", "Bob", "Ann", "Dee"}));
  EXPECT_THAT(column(Sysop({"list", "--sort", "date"}).out, 14, 4),
              ElementsAreArray({"Bob", "Ann", "Dee", "Cy"}));
  // By name the rows are Ann, Bob, Cy, Dee, but the rank column keeps their tournament places 2,
  // 1, 4, 3.
  EXPECT_THAT(column(Sysop({"list", "--sort", "name"}).out, 0, 4),
              ElementsAreArray({"   2", "   1", "   4", "   3"}));
}

// A leading =, +, -, @ or tab gets an apostrophe and quotes; in a=b the sign is not first, so the
// cell is unchanged. Inner quotes are doubled.
TEST(SysopCsvTest, CellsThatASpreadsheetWouldRunAreGuarded) {
  const std::pair<const char*, const char*> cases[] = {
      {"Ann", "Ann"},
      {"Ann, Jr.", "\"Ann, Jr.\""},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", "\"'+1\""},
      {"-2+3", "\"'-2+3\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\tcmd", "\"'\tcmd\""},
      {"a=b", "a=b"},
      {"", ""},
  };
  for (const auto& [text, cell] : cases)
    EXPECT_EQ(sysop::CsvField(text), cell) << text;
}

}  // namespace
}  // namespace brixo::test
