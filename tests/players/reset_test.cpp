#include <gtest/gtest.h>

#include <string>

#include "players/admission.h"
#include "players/player_files.h"
#include "support/visit.h"

namespace brixo::test {
namespace {

using MonthlyResetTest = InTempDir;

TEST_F(MonthlyResetTest, ClearsPlaysAndMoneyAndKeepsTheRest) {
  PlayerRecord odd = Player("\x82t\xE9 caller", "123456.78", 17, "999999", PackDate(1, 31, 2027));
  odd.AnsiFlag = -1;
  WritePlayers({Player("A", "5000", 3), odd, Player("Test Caller", "250", 1, "")}, "partial");
  FakeVisit v(/*local_mode=*/true);
  ASSERT_TRUE(MonthlyReset(v.ctx));

  const std::string after = ReadFile("buser.dat");
  ASSERT_EQ(after.size(), 3 * kRecordSize) << "the partial record is dropped";
  PlayerRecord cleared = odd;
  cleared.Plays = 0;
  cleared.Money = "0";
  EXPECT_EQ(after.substr(96, 96), Bytes(cleared));
  for (const PlayerRecord& r : ReadPlayers()) {
    EXPECT_EQ(r.Plays, 0);
    EXPECT_EQ(r.Money, "0");
  }
  EXPECT_EQ(ReadPlayers()[0].Best, "1000");
  EXPECT_EQ(ReadPlayers()[2].Best, "");
  EXPECT_EQ(TrimRight(v.Row(1)), "") << "nothing shown";

  FakeVisit next(/*local_mode=*/true);
  AdmitPlayer(next.ctx);
  EXPECT_EQ(next.ctx.game.Money, "1000");
  EXPECT_EQ(next.ctx.game.RecordNumber, 3);
}

TEST_F(MonthlyResetTest, EmptyFileHasNothingToClear) {
  WriteFile("buser.dat", "");
  FakeVisit v(/*local_mode=*/true);
  EXPECT_TRUE(MonthlyReset(v.ctx));
  EXPECT_EQ(ReadFile("buser.dat"), "");
}

TEST_F(MonthlyResetTest, FailingWriteKeepsTheOldFile) {
  std::vector<PlayerRecord> players;
  for (int i = 0; i < 50; ++i)
    players.push_back(Player("P" + std::to_string(i), "4000", 2));
  WritePlayers(players);
  const std::string before = ReadFile("buser.dat");
  FakeVisit v(/*local_mode=*/true);
  bool done = true;
  {
    FileSizeLimit limit(1024);
    done = MonthlyReset(v.ctx);
  }
  EXPECT_FALSE(done);
  EXPECT_EQ(ReadFile("buser.dat"), before);
  EXPECT_EQ(TrimRight(v.Row(1)), "(LOCAL) Error writing BUSER.DAT");
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("."))
    ++files;
  EXPECT_EQ(files, 1u) << "no temporary file left behind";
}

TEST_F(MonthlyResetTest, UnreadableFileShowsTheLocalError) {
  FakeVisit v(/*local_mode=*/false);
  v.ctx.io.console.SetColour(14, 1);
  v.ctx.io.console.PutText("old text");
  EXPECT_FALSE(MonthlyReset(v.ctx));
  EXPECT_EQ(TrimRight(v.Row(1)), "(LOCAL) Error reading BUSER.DAT");
  EXPECT_EQ(v.ctx.io.console.At(1, 1).attr, Attribute(7, 0));
  EXPECT_EQ(v.ctx.io.console.At(1, 70).attr, Attribute(7, 0)) << "screen cleared in 7 on 0";
  EXPECT_EQ(v.Sent(), "") << "local only";
}

}  // namespace
}  // namespace brixo::test
