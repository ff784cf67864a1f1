// Saves that cannot have the player file's lock in time go to the journal,
// and the next process that holds the file exclusively applies it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "dosfile/dosfile.h"
#include "players/admission.h"
#include "players/core/record.h"
#include "players/core/save_journal.h"
#include "platform/line_stdio.h"
#include "support/fail_each.h"
#include "support/player_files.h"
#include "support/stopped_reader.h"
#include "support/visit.h"
#include "term/output.h"
#include "term/visit_end.h"

namespace brixo {
namespace {

using namespace test;
using JournalTest = InTempDir;

// Saves one caller through SavePlayer with a context filled by hand, with no admission before it.
// Record numbers count from 1, so B in a file of A, B and C is 2. The outcome is copied out, if
// asked for, because the visit that holds it ends with this function.
SaveResult SaveAs(const std::string& name, int32_t number, const std::string& money,
                  VisitOutcome* outcome = nullptr) {
  FakeVisit v(/*local_mode=*/true);
  v.ctx.session.CallerName = name;
  v.ctx.game.RecordNumber = number;
  v.ctx.game.Plays = 4;
  v.ctx.game.Money = money;
  v.ctx.game.Best = "1000";
  const SaveResult result = SavePlayer(v.ctx);
  if (outcome != nullptr)
    *outcome = v.ctx.visit.outcome;
  return result;
}

TEST_F(JournalTest, SavesBehindAStoppedReaderAreJournaledAndTheNextStartAppliesThem) {
  WritePlayers({Player("A", "1"), Player("B", "2"), Player("C", "3")});
  // Kept to show later that neither save touched the file while the reader stood in the way.
  const std::string before = ReadFile("buser.dat");
  StoppedReader reader;
  ASSERT_TRUE(reader.stopped());
  for (const auto& [name, number, money] :
       std::vector<std::tuple<std::string, int32_t, std::string>>{{"B", 2, "7500"},
                                                                  {"C", 3, "8800"}}) {
    SCOPED_TRACE(name);
    // Timed anew for each caller: the second save must not wait longer because the first already
    // left an entry.
    const auto t0 = std::chrono::steady_clock::now();
    VisitOutcome outcome = VisitOutcome::kNone;
    EXPECT_EQ(SaveAs(name, number, money, &outcome), SaveResult::kJournaled);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5))
        << "the caller's goodbye waits for no stopped reader";
    EXPECT_EQ(outcome, VisitOutcome::kJournaled);
  }
  EXPECT_EQ(ReadFile("buser.dat"), before);
  EXPECT_EQ(LookAtJournal().entries, 2);

  // Until the reader is gone, the admission below would meet the same obstacle as the saves did.
  reader.Kill();
  // A has no entry of his own: his start applies what B and C left behind, and his own record
  // stays at 1.
  FakeVisit next(/*local_mode=*/true);
  next.ctx.session.CallerName = "A";
  ASSERT_NO_THROW(AdmitPlayer(next.ctx)) << "admitted";
  EXPECT_FALSE(JournalWaiting());
  const std::vector<PlayerRecord> after = ReadPlayers();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].Money, "1");
  EXPECT_EQ(after[1].Name, "B");
  EXPECT_EQ(after[1].Money, "7500");
  // The 4 plays come from SaveAs, so the entry carried more of the record than its money.
  EXPECT_EQ(after[1].Plays, 4);
  EXPECT_EQ(after[2].Money, "8800");
}

// The quit prompt's erase sits in the line's buffer when the save begins: it
// reaches the caller then, not after a save that waits for its lock.
TEST_F(JournalTest, WhatTheCallerWasShownReachesHimBeforeTheSaveWaits) {
  WritePlayers({Player("A", "1")});
  // The line reads from from_caller[0] and writes to to_caller[1]; the test keeps the other two
  // ends and plays the caller with them.
  int to_caller[2];
  int from_caller[2];
  ASSERT_EQ(::pipe(to_caller), 0);
  ASSERT_EQ(::pipe(from_caller), 0);
  FakeVisit v;
  v.ctx.io.line = std::make_unique<StdioLine>(from_caller[0], to_caller[1]);
  ASSERT_TRUE(v.ctx.io.line->Open());
  v.ctx.session.CallerName = "A";
  v.ctx.game.RecordNumber = 1;
  v.ctx.game.Money = "1000";
  // Only queued here. Nothing in the test flushes it, so it can reach the pipe only through
  // SavePlayer or the Close after it.
  SendRemote(v.ctx, "\b \b");
  StoppedReader reader;
  ASSERT_TRUE(reader.stopped());
  const auto t0 = std::chrono::steady_clock::now();
  // Stays zero if the read gets no bytes, which the check after the join takes as a missing erase.
  // The join also makes the thread's write to it visible here.
  std::chrono::steady_clock::duration arrived{};
  std::thread caller([&] {
    char bytes[8];
    if (::read(to_caller[0], bytes, sizeof bytes) > 0)
      arrived = std::chrono::steady_clock::now() - t0;
  });
  EXPECT_EQ(SavePlayer(v.ctx), SaveResult::kJournaled);
  const auto saved = std::chrono::steady_clock::now() - t0;
  // Both the line and the write end are closed before the join: a caller still blocked in read
  // then sees the end of the pipe, and a missing erase fails the test instead of hanging it.
  v.ctx.io.line->Close();
  ::close(to_caller[1]);
  caller.join();
  EXPECT_GT(arrived.count(), 0) << "the erase reached the caller";
  // Measured against the save itself, not a fixed time: if the save took 2 seconds, the erase must
  // have arrived within the first one.
  EXPECT_LT(arrived, saved / 2) << "the erase came before the save's wait, not after it";
  for (const int fd : {to_caller[0], from_caller[0], from_caller[1]})
    ::close(fd);
}

std::string Journaled(const PlayerRecord& r) {
  return Bytes(r);
}

TEST_F(JournalTest, AnEntryIsWrittenOnlyOverItsOwnCallersRecord) {
  // The number is where the entry says its caller's record is; stale is how many entries should
  // find no record to go to.
  struct Case {
    const char* what;
    int32_t number;
    PlayerRecord entry;
    std::vector<PlayerRecord> expected;
    int stale;
  };
  const std::vector<PlayerRecord> file = {Player("A", "1"), Player("B", "2"), Player("C", "3")};
  // In the second case the entry for B names record 3, which is C's: C must stay as it is and B be
  // found at 2. In the third, 9 lies past a file of three records, and C is still found at 3.
  const std::vector<Case> cases = {
      {"at its number",
       2,
       Player("B", "50"),
       {Player("A", "1"), Player("B", "50"), Player("C", "3")},
       0},
      {"moved since: found by name",
       3,
       Player("B", "50"),
       {Player("A", "1"), Player("B", "50"), Player("C", "3")},
       0},
      {"past the end, moved back",
       9,
       Player("C", "70"),
       {Player("A", "1"), Player("B", "2"), Player("C", "70")},
       0},
      {"the caller is gone", 2, Player("Gone", "50"), file, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WritePlayers(file);
    // JournalSave returns an error that tests false when the entry was written.
    ASSERT_FALSE(JournalSave(c.number, Journaled(c.entry)));
    int h = -1;
    // ApplyJournal works through the handle it is given, so the caller opens and locks the file
    // first and closes it afterwards.
    ASSERT_EQ(FileOpenLocked(kPlayerFile, kReadWrite, h), kFileOk);
    const JournalApplied applied = ApplyJournal(h);
    FileClose(h);
    EXPECT_FALSE(applied.error) << applied.error.text;
    EXPECT_EQ(applied.stale, c.stale);
    std::string expected;
    for (const PlayerRecord& r : c.expected)
      expected += Bytes(r);
    // Comparing the whole file also shows that the neighbours are unchanged and that no record was
    // appended.
    EXPECT_EQ(ReadFile("buser.dat"), expected);
    // A stale entry is dropped as well; otherwise it would be tried again at each start.
    EXPECT_FALSE(JournalWaiting());
  }
}

TEST_F(JournalTest, ATornLineSpoilsNeitherTheEntryAfterItNorTheOneBefore) {
  WritePlayers({Player("A", "1"), Player("B", "2"), Player("C", "3")});
  ASSERT_FALSE(JournalSave(1, Bytes(Player("A", "10"))));
  // A crash in the middle of a write leaves half a line.
  {
    // The fault is armed in this block alone, so the save after it writes normally.
    faults::Scope armed;
    // The first write fails with ENOSPC after leaving part of its bytes, and the save must report
    // that.
    faults::Arm(faults::Call::kWrite, 1, ENOSPC, /*torn=*/true);
    EXPECT_TRUE(JournalSave(2, Bytes(Player("B", "20"))));
  }
  // This entry comes right after the half line. If it were simply joined to those bytes, C's save
  // would be lost along with B's.
  ASSERT_FALSE(JournalSave(3, Bytes(Player("C", "30"))));
  const JournalState state = LookAtJournal();
  EXPECT_EQ(state.entries, 2);
  EXPECT_EQ(state.damaged, 1);
  int h = -1;
  ASSERT_EQ(FileOpenLocked(kPlayerFile, kReadWrite, h), kFileOk);
  const JournalApplied applied = ApplyJournal(h);
  FileClose(h);
  EXPECT_EQ(applied.applied, 2);
  EXPECT_EQ(applied.damaged, 1);
  // B keeps its old 2, since its only entry was the torn one; A and C get their new money.
  EXPECT_EQ(ReadFile("buser.dat"),
            Bytes(Player("A", "10")) + Bytes(Player("B", "2")) + Bytes(Player("C", "30")));
}

TEST_F(JournalTest, ApplyingKilledAtEachCallLeavesItAppliedOnce) {
  const std::string expected =
      Bytes(Player("A", "1")) + Bytes(Player("B", "20")) + Bytes(Player("C", "30"));
  // The first callable sets up each round, the second is the run that gets killed, and the third
  // checks what the next holder makes of the remains.
  KillEach(
      [] {
        // Both the file and the journal are put back, so that no round inherits entries from the
        // one before.
        WritePlayers({Player("A", "1"), Player("B", "2"), Player("C", "3")});
        (void)RemoveEntry(JournalPath());
        ASSERT_FALSE(JournalSave(2, Bytes(Player("B", "20"))));
        ASSERT_FALSE(JournalSave(3, Bytes(Player("C", "30"))));
      },
      [] {
        int h = -1;
        // The codes tell a lock that was refused (2) from an apply that failed (3).
        if (FileOpenLocked(kPlayerFile, kReadWrite, h) != kFileOk)
          return 2;
        return ApplyJournal(h).error ? 3 : 0;
      },
      [&](int) {
        // Whatever the killed run left, the next holder finishes it: each
        // record once, the journal gone.
        int h = -1;
        ASSERT_EQ(FileOpenLocked(kPlayerFile, kReadWrite, h), kFileOk);
        // An entry holds a whole record, not a change to one, so writing B's 20 a second time
        // after a kill gives the same bytes.
        const JournalApplied again = ApplyJournal(h);
        FileClose(h);
        EXPECT_FALSE(again.error) << again.error.text;
        EXPECT_EQ(ReadFile("buser.dat"), expected);
        EXPECT_FALSE(JournalWaiting());
      });
}

}  // namespace
}  // namespace brixo
