/*
 * Runs the monthly reset on a player file in a temporary directory and checks what it leaves on
 * disk and on the local screen. A test writes buser.dat, calls MonthlyReset through a fake visit,
 * then compares the file, the error text in row 1 and the directory's entries. The fault and kill
 * tests use a file of 9000 records and take their expected result from Cleared. They hold the
 * reset to one rule: the player file is wholly old or wholly reset.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dosfile/faults.h"
#include "platform/line.h"
#include "players/admission.h"
#include "support/fail_each.h"
#include "support/player_files.h"
#include "support/visit.h"

namespace brixo::test {
namespace {

using MonthlyResetTest = InTempDir;

TEST_F(MonthlyResetTest, ClearsPlaysAndMoneyAndKeepsTheRest) {
  // High-bit characters, an unusual flag and a date of its own show whether the reset alters
  // anything besides Plays and Money.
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
  // Compares the second record as raw bytes, so its padding and the untouched fields count too.
  EXPECT_EQ(after.substr(96, 96), Bytes(cleared));
  for (const PlayerRecord& r : ReadPlayers()) {
    EXPECT_EQ(r.Plays, 0);
    EXPECT_EQ(r.Money, "0");
  }
  EXPECT_EQ(ReadPlayers()[0].Best, "1000");
  // An empty Best stays empty and does not become "0".
  EXPECT_EQ(ReadPlayers()[2].Best, "");
  EXPECT_EQ(TrimRight(v.Row(1)), "") << "nothing shown";

  FakeVisit next(/*local_mode=*/true);
  AdmitPlayer(next.ctx);
  // The stored Money is "0" after the reset, yet the player is admitted with 1000. Record numbers
  // count from 1, so the third record is 3.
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
  // Starts as true, so that the false expected below can come from the reset alone.
  bool done = true;
  {
    // The 50 records take 4800 bytes, well over the 1024 allowed, so the new file cannot be
    // completed. The block ends the limit before the checks.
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

// The reset's expected result: Plays 0 and Money "0", the rest kept.
std::string Cleared(const std::string& file) {
  // The integer division drops a torn tail: 864004 bytes become 9000 records, or 864000 bytes.
  std::string out = file.substr(0, file.size() / kRecordSize * kRecordSize);
  const std::string zero = PadField("0", kMoneyWidth);
  for (size_t at = 0; at < out.size(); at += kRecordSize) {
    // Plays lies at bytes 42 and 43, after the 40-byte name and the 2-byte flag; Money starts at
    // 44.
    out[at + 42] = out[at + 43] = 0;
    out.replace(at + 44, kMoneyWidth, zero);
  }
  return out;
}

std::vector<std::string> DirEntries() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator("."))
    names.push_back(e.path().filename().string());
  return names;
}

// Enough records for several blocks of the reset.
std::string ManyPlayers() {
  std::vector<PlayerRecord> players;
  for (int i = 0; i < 9000; ++i)
    players.push_back(Player("P" + std::to_string(i), std::to_string(1000 + i), 4));
  WritePlayers(players, "torn");
  return ReadFile("buser.dat");
}

TEST_F(MonthlyResetTest, EveryFailingCallKeepsEveryPlayer) {
  // Each write, flush, rename, truncate, close and create of the reset fails
  // in turn, as a full disk, an I/O fault and a torn write: the file is
  // either wholly old (with the error text) or wholly reset, never between,
  // and the next reset runs normally.
  const std::string before = ManyPlayers();
  for (const Fault kind : {Fault{ENOSPC, false}, Fault{EIO, false}, Fault{EFBIG, true}}) {
    const int runs = FailEach(kind, [&](FaultRun& run) {
      // Written anew for each run, because the run before may have reset it.
      WriteFile("buser.dat", before);
      FakeVisit v(/*local_mode=*/true);
      // Faults are armed after the setup and stopped before the checks, so that they hit the reset
      // and not the test's own file calls.
      run.Arm();
      const bool done = MonthlyReset(v.ctx);
      const bool clean = run.Stop();
      const std::string after = ReadFile("buser.dat");
      EXPECT_EQ(DirEntries(), std::vector<std::string>{"buser.dat"}) << "no temporary file";
      // A fault after the rename (closing the read handle) changes nothing.
      if (done) {
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both 864000-byte strings on a
        // failure.
        EXPECT_TRUE(after == Cleared(before));
      } else {
        EXPECT_TRUE(after == before);
        EXPECT_EQ(TrimRight(v.Row(1)), "(LOCAL) Error writing BUSER.DAT");
        EXPECT_FALSE(v.ctx.error_detail.empty());
        FakeVisit next(/*local_mode=*/true);
        // Without faults the same file must reset fully, so the failed run left nothing that
        // blocks the next.
        EXPECT_TRUE(MonthlyReset(next.ctx));
        EXPECT_TRUE(ReadFile("buser.dat") == Cleared(before));
      }
      if (clean) {
        EXPECT_TRUE(done);
      }
    });
    EXPECT_GT(runs, 8) << "several blocks written";
  }
}

TEST_F(MonthlyResetTest, KilledAtAnyCallLeavesTheOldOrTheNewFile) {
  const std::string before = ManyPlayers();
  // The first function restores the file, the second is the run to be killed, and the third checks
  // what remains, given the run's wait status.
  KillEach([&] { WriteFile("buser.dat", before); },
           [] {
             FakeVisit v(/*local_mode=*/true);
             return MonthlyReset(v.ctx) ? 0 : 1;
           },
           [&](int status) {
             const std::string after = ReadFile("buser.dat");
             // A run that exited by itself was not killed, so the old file is no longer an
             // acceptable result.
             if (WIFEXITED(status)) {
               EXPECT_TRUE(after == Cleared(before));
               return;
             }
             ASSERT_TRUE(after == before || after == Cleared(before));
             // The next start clears what the crash left and completes the reset.
             FakeVisit next(/*local_mode=*/true);
             EXPECT_TRUE(MonthlyReset(next.ctx));
             // Clearing a cleared file gives the same bytes, so one expectation fits whichever of
             // the two files the kill left.
             EXPECT_TRUE(ReadFile("buser.dat") == Cleared(before));
             EXPECT_EQ(DirEntries(), std::vector<std::string>{"buser.dat"});
           });
}

TEST_F(MonthlyResetTest, HangupStopsTheResetAndChangesNothing) {
  const std::string before = ManyPlayers();
  FakeVisit v(/*local_mode=*/true);
  MarkHangup();
  const bool done = MonthlyReset(v.ctx);
  // The hang-up mark belongs to the whole process, so it is taken back before the checks and does
  // not reach later tests.
  ClearHangupForTest();
  EXPECT_FALSE(done);
  EXPECT_TRUE(ReadFile("buser.dat") == before);
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"buser.dat"});
  EXPECT_NE(v.ctx.error_detail.find("hang-up or signal"), std::string::npos);
}

TEST_F(MonthlyResetTest, UnreadableFileShowsTheLocalError) {
  FakeVisit v(/*local_mode=*/false);
  // Coloured text is put on the screen first, so that the attribute checks can tell a cleared
  // screen from an untouched one. Position 70 lies past the 31 characters of the message.
  v.ctx.io.console.SetColour(14, 1);
  v.ctx.io.console.PutText("old text");
  // No player file was written, so the reset has nothing it can read.
  EXPECT_FALSE(MonthlyReset(v.ctx));
  EXPECT_EQ(TrimRight(v.Row(1)), "(LOCAL) Error reading BUSER.DAT");
  EXPECT_EQ(v.ctx.io.console.At(1, 1).attr, Attribute(7, 0));
  EXPECT_EQ(v.ctx.io.console.At(1, 70).attr, Attribute(7, 0)) << "screen cleared in 7 on 0";
  EXPECT_EQ(v.Sent(), "") << "local only";
}

}  // namespace
}  // namespace brixo::test
