#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "door/status.h"
#include "players/admission.h"
#include "players/player_files.h"
#include "players/player_record.h"
#include "support/visit.h"
#include "term/fossil.h"

namespace brixo::test {
namespace {

// The way out taken, or "" when AdmitPlayer returned.
std::string Admit(FakeVisit& v) {
  try {
    AdmitPlayer(v.ctx);
  } catch (const ExitTaken& e) {
    return e.which;
  }
  return "";
}

void WatchCarrier(FakeVisit& v) {
  v.ctx.handlers.update_status = [&ctx = v.ctx] {
    FossilStatus(ctx);
    return DecodeLineStatus(ctx.LineStatus).carrier;
  };
}

std::string Screen(const FakeVisit& v) {
  std::string all;
  for (int row = 1; row <= kTextRows; ++row)
    all += v.Row(row) + "\n";
  return all;
}

std::string Trimmed(const FakeVisit& v, int row) {
  return TrimRight(v.Row(row));
}

using AdmissionTest = InTempDir;

TEST_F(AdmissionTest, FirstCallerOnEmptyFileGetsRecordOne) {
  WriteFile("buser.dat", "");
  FakeVisit v(/*local_mode=*/true);
  v.ctx.session.AnsiEnabled = 0;
  v.keyboard.Press("\r");
  ASSERT_EQ(Admit(v), "");

  EXPECT_EQ(Trimmed(v, 1), " BRIXO v1.0 The card game of nerve and odds - monthly tournament");
  EXPECT_EQ(v.ctx.io.console.At(1, 1).attr, Attribute(0, 7));
  EXPECT_EQ(v.ctx.io.console.At(1, 13).attr, Attribute(7, 0));
  EXPECT_EQ(Trimmed(v, 3),
            "This game REQUIRES both ANSI/VT100 emulation and the extended IBM character set.");
  EXPECT_EQ(Screen(v).find("ANSI colors"), std::string::npos) << "no colour question locally";

  const GameState& g = v.ctx.game;
  EXPECT_EQ(g.RecordNumber, 1);
  EXPECT_EQ(g.Money, "1000");
  EXPECT_EQ(g.WinningsText, "$1,000");
  EXPECT_EQ(g.Best, "");
  EXPECT_EQ(g.Plays, 0);
  PlayerRecord made = Player("Test Caller", "1000", 0, "1000", PackDate(6, 15, 2026));
  made.AnsiFlag = 0;
  EXPECT_EQ(ReadFile("buser.dat"), Bytes(made));
}

TEST_F(AdmissionTest, NamesDifferingInCaseOrLeadingBlanksAreOtherPlayers) {
  WritePlayers({Player("test caller", "5000"), Player(" Test Caller", "5000")});
  FakeVisit v(/*local_mode=*/true);
  v.keyboard.Press("y");
  ASSERT_EQ(Admit(v), "");
  EXPECT_EQ(v.ctx.game.RecordNumber, 3);
  EXPECT_EQ(v.ctx.game.Money, "1000");
  const auto players = ReadPlayers();
  ASSERT_EQ(players.size(), 3u);
  EXPECT_EQ(players[2].Name, "Test Caller");
}

TEST_F(AdmissionTest, ColourQuestionOnlyForRemoteCallerWithoutAnsi) {
  struct Case {
    int16_t ansi_before;
    std::string keys;
    bool hang_up_at_colours;
    bool asked;
    int16_t ansi_after;
  } cases[] = {
      {0, "Yy", false, true, 1}, {0, "YN", false, true, 0}, {0, "Y\r", false, true, 0},
      {0, "Y", true, true, 0},  // the record is made before the question
      {1, "Y", false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    WriteFile("buser.dat", "");
    FakeVisit v(/*local_mode=*/false);
    WatchCarrier(v);
    v.ctx.session.AnsiEnabled = c.ansi_before;
    v.line->Type(c.keys);
    if (c.hang_up_at_colours)
      v.line->HangUp(2);
    ASSERT_EQ(Admit(v), "");
    EXPECT_EQ(v.Sent().find("Do you wish to turn ANSI colors on? (y/N)") != std::string::npos,
              c.asked);
    EXPECT_EQ(v.ctx.session.AnsiEnabled, c.ansi_after);
    const auto players = ReadPlayers();
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0].AnsiFlag, c.ansi_after);
    EXPECT_EQ(v.ctx.game.RecordNumber, 1);
  }
}

TEST_F(AdmissionTest, NewCallerWhoDeclinesLeavesNoRecord) {
  enum class How { kKey, kSilence, kHangUp };
  const struct {
    How how;
    std::string key;
  } cases[] = {{How::kKey, "N"}, {How::kKey, "n"}, {How::kSilence, ""}, {How::kHangUp, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.how));
    WritePlayers({Player("Other", "5000")});
    const std::string before = ReadFile("buser.dat");
    FakeVisit v(/*local_mode=*/false);
    WatchCarrier(v);
    if (c.how == How::kKey)
      v.line->Type(c.key);
    if (c.how == How::kHangUp)
      v.line->HangUp(5);
    EXPECT_EQ(Admit(v), "LeaveWithoutSaving");
    EXPECT_EQ(ReadFile("buser.dat"), before);
    if (c.how == How::kSilence) {
      EXPECT_GE(v.clock.Elapsed(), 60.0);
    }
  }
}

TEST_F(AdmissionTest, OncePerDay) {
  const struct {
    uint16_t last;
    const char* today;
    bool refused;
  } cases[] = {
      {PackDate(6, 14, 2026), "06-15-2026", false},  // yesterday
      {PackDate(6, 15, 2026), "06-15-2026", true},
      {PackDate(6, 15, 2025), "06-15-2026", false},  // same day of another year
      {PackDate(6, 15, 2028), "06-15-2028", true},   // past the packed year's range
      {PackDate(6, 15, 2027), "06-15-2028", false},
      {PackDate(5, 15, 2026), "06-15-2026", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.today + std::string(" ") + std::to_string(c.last));
    WritePlayers({Player("Other", "5000"), Player("Test Caller", "4000", 3, "4500", c.last),
                  Player("Third", "5000")});
    const std::string before = ReadFile("buser.dat");
    FakeVisit v(/*local_mode=*/true, 9 * 3600.0, c.today);
    const std::string way = Admit(v);
    EXPECT_EQ(ReadFile("buser.dat"), before);
    if (c.refused) {
      EXPECT_EQ(way, "LeaveWithoutSaving");
      EXPECT_EQ(Trimmed(v, 1), "Trying to pull a fast one, eh?");
      EXPECT_EQ(v.ctx.io.console.At(1, 1).attr, Attribute(15, 0));
      EXPECT_EQ(Trimmed(v, 2), "You may only play BRIXO once per day. Sorry!");
      EXPECT_EQ(v.ctx.io.console.At(2, 1).attr, Attribute(13, 0));
      EXPECT_EQ(Trimmed(v, 3), "");
      EXPECT_EQ(Trimmed(v, 4), "Returning you to the BBS posthaste...");
      EXPECT_EQ(v.ctx.io.console.At(4, 1).attr, Attribute(7, 0));
    } else {
      EXPECT_EQ(way, "");
      EXPECT_EQ(Screen(v).find_first_not_of(" \n"), std::string::npos) << "no question asked";
      EXPECT_EQ(v.ctx.game.RecordNumber, 2);
      EXPECT_EQ(v.ctx.game.Plays, 3);
      EXPECT_EQ(v.ctx.game.Money, "4000");
    }
  }
}

TEST_F(AdmissionTest, DaysMoneyAndDamagedAmounts) {
  const struct {
    const char* money;
    const char* best;
    const char* day_money;
    const char* shown;
    const char* day_best;
  } cases[] = {
      {"250", "300", "1000", "$1,000", "300"},       {"5000", "5000", "5000", "$5,000", "5000"},
      {"1500.75", "2000", "1500", "$1,500", "2000"}, {"", "", "1000", "$1,000", "0"},
      {"12a4", "99", "1000", "$1,000", "99"},        {"-5000", "1.2.3", "1000", "$1,000", "0"},
      {"3000", "+20", "3000", "$3,000", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.money);
    WritePlayers({Player("Test Caller", c.money, 2, c.best), Player("Other", "x")});
    const std::string before = ReadFile("buser.dat");
    FakeVisit v(/*local_mode=*/true);
    ASSERT_EQ(Admit(v), "");
    EXPECT_EQ(v.ctx.game.Money, c.day_money);
    EXPECT_EQ(v.ctx.game.WinningsText, c.shown);
    EXPECT_EQ(v.ctx.game.Best, c.day_best);
    EXPECT_EQ(v.ctx.game.RecordNumber, 1);
    EXPECT_EQ(ReadFile("buser.dat"), before);
  }
}

TEST_F(AdmissionTest, LongNameMatchesOnItsFirstFortyCharacters) {
  const std::string name(45, 'N');
  WritePlayers({Player("Other", "5000"), Player(name.substr(0, 40), "7000")});
  FakeVisit v(/*local_mode=*/true);
  v.ctx.session.CallerName = name;
  ASSERT_EQ(Admit(v), "");
  EXPECT_EQ(v.ctx.game.RecordNumber, 2);
  EXPECT_EQ(v.ctx.game.Money, "7000");
}

TEST_F(AdmissionTest, MissingPlayerFileIsCritical) {
  FakeVisit v(/*local_mode=*/true);
  EXPECT_EQ(Admit(v), "CriticalErrorExit");
}

TEST_F(AdmissionTest, SearchSpansReadBlocks) {
  std::string bytes;
  for (int i = 1; i <= 9000; ++i)
    bytes += Bytes(Player("P" + std::to_string(i), "2000"));
  WriteFile("buser.dat", bytes + "partial record");
  for (int wanted : {1, 4096, 4097, 9000}) {
    FakeVisit v(/*local_mode=*/true);
    v.ctx.session.CallerName = "P" + std::to_string(wanted);
    ASSERT_EQ(Admit(v), "");
    EXPECT_EQ(v.ctx.game.RecordNumber, wanted);
  }
  // A new caller's record follows the last whole record, over the partial one.
  FakeVisit v(/*local_mode=*/true);
  v.keyboard.Press("Y");
  ASSERT_EQ(Admit(v), "");
  EXPECT_EQ(v.ctx.game.RecordNumber, 9001);
  const auto players = ReadPlayers();
  ASSERT_EQ(players.size(), 9001u);
  EXPECT_EQ(players.back().Name, "Test Caller");
  EXPECT_EQ(ReadFile("buser.dat").size(), 9001u * kRecordSize);
}

TEST_F(AdmissionTest, NewCallerAmongHundredThousandRecordsIsQuick) {
  std::string bytes;
  for (int i = 1; i <= 100000; ++i)
    bytes += Bytes(Player("P" + std::to_string(i), "2000"));
  WriteFile("buser.dat", bytes);
  FakeVisit v(/*local_mode=*/true);
  v.keyboard.Press("Y");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Admit(v), "");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(v.ctx.game.RecordNumber, 100001);
  // Two searches of the whole file, a few milliseconds; a read per record
  // would take far longer.
  EXPECT_LT(took, std::chrono::milliseconds(100));
}

using SaveTest = InTempDir;

TEST_F(SaveTest, WritesTheCallersRecordOnly) {
  const struct {
    const char* money;
    const char* best;
    const char* saved_best;
  } cases[] = {
      {"1500", "1200", "1500"}, {"800", "1200", "1200"},         {"900", "", "900"},
      {"0", "", "0"},           {"1500.5", "1500.25", "1500.5"}, {"1200", "1200", "1200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.money) + " vs " + c.best);
    WritePlayers({Player("A", "1"), Player("B", "2"), Player("C", "3")});
    const std::string before = ReadFile("buser.dat");
    FakeVisit v(/*local_mode=*/true, 12 * 3600.0, "07-04-2028");
    v.ctx.session.CallerName = std::string(42, 'L');
    v.ctx.session.AnsiEnabled = 1;
    v.ctx.game.RecordNumber = 2;
    v.ctx.game.Plays = 5;
    v.ctx.game.Money = c.money;
    v.ctx.game.Best = c.best;
    ASSERT_TRUE(SavePlayer(v.ctx));
    const std::string after = ReadFile("buser.dat");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(0, 96), before.substr(0, 96));
    EXPECT_EQ(after.substr(192), before.substr(192));
    EXPECT_EQ(after.substr(96, 96),
              Bytes(Player(std::string(40, 'L'), c.money, 5, c.saved_best, PackDate(7, 4, 2028))));
  }
}

TEST_F(SaveTest, NoRecordNumberWritesNothing) {
  WritePlayers({Player("A", "1")});
  const std::string before = ReadFile("buser.dat");
  FakeVisit v(/*local_mode=*/true);
  v.ctx.game.Money = "1000";
  EXPECT_TRUE(SavePlayer(v.ctx));
  EXPECT_EQ(ReadFile("buser.dat"), before);
}

TEST_F(SaveTest, MissingFileFails) {
  FakeVisit v(/*local_mode=*/true);
  v.ctx.game.RecordNumber = 1;
  v.ctx.game.Money = "1000";
  EXPECT_FALSE(SavePlayer(v.ctx));
  EXPECT_FALSE(fs::exists("buser.dat"));
}

}  // namespace
}  // namespace brixo::test
