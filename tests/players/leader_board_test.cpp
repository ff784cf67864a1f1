// The tournament listing's ten leaders, chosen from whole records in file order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "players/core/leader_board.h"
#include "players/core/record.h"

namespace brixo {
namespace {

using ::testing::ElementsAreArray;

std::string Record(const std::string& name, const std::string& money) {
  PlayerRecord r;
  r.Name = name;
  r.Money = money;
  const auto bytes = EncodeRecord(r);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> Names(const LeaderBoard& board) {
  std::vector<std::string> names;
  for (const PlayerRecord& r : board.Leaders())
    names.push_back(r.Name);
  return names;
}

TEST(LeaderBoardTest, TenRichestAndATieToTheRecordNearerTheStart) {
  LeaderBoard board;
  for (int i = 0; i < 12; ++i)
    board.Offer(Record("p" + std::to_string(i), i < 6 ? "100" : std::to_string(200 + i)));
  EXPECT_THAT(Names(board),
              ElementsAreArray({"p11", "p10", "p9", "p8", "p7", "p6", "p0", "p1", "p2", "p3"}));
}

// A damaged amount counts as 0: never a leader, whatever its digits say.
TEST(LeaderBoardTest, ADamagedAmountTakesNoPlace) {
  LeaderBoard board;
  for (const char* money : {"12x", "1.2.3", " 50", "9 9", "-5", "", "0", "0.0"})
    board.Offer(Record(std::string("bad ") + money, money));
  board.Offer(Record("good", "0.01"));
  EXPECT_THAT(Names(board), ElementsAreArray({"good"}));
}

}  // namespace
}  // namespace brixo
