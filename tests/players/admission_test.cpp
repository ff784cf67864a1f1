/*
 * Drives AdmitPlayer and SavePlayer through faked visits against a real buser.dat and compares the
 * file byte for byte with a snapshot or a built record. A test writes the records, sets up the
 * visit and queues its keys before Admit runs, because admission asks its questions and returns or
 * leaves within that one call. The mark that a name is in use lasts with the visit object, so the
 * tests for two nodes control how long each visit lives. Injected faults are armed only after the
 * test has written its own files.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "door/status.h"
#include "dosfile/faults.h"
#include "platform/line.h"
#include "players/admission.h"
#include "players/core/record.h"
#include "support/player_files.h"
#include "support/visit.h"
#include "term/fossil.h"

namespace brixo::test {
namespace {

// The way out taken, or "" when AdmitPlayer returned.
std::string Admit(FakeVisit& v) {
  // Leaving the door arrives here as an exception, so code after the exit point in AdmitPlayer
  // does not run and the test can compare the name of the exit. Exceptions of other types pass
  // through and fail the test.
  try {
    AdmitPlayer(v.ctx);
  } catch (const ExitTaken& e) {
    return e.which;
  }
  return "";
}

void WatchCarrier(FakeVisit& v) {
  // Makes a hang-up on the fake line visible: each call reads the line status afresh and returns
  // its carrier bit. The handler is stored in the very context it refers to, so that context must
  // stay where it is.
  v.ctx.handlers.update_status = [&ctx = v.ctx] {
    FossilStatus(ctx);
    return DecodeLineStatus(ctx.LineStatus).carrier;
  };
}

std::string Screen(const FakeVisit& v) {
  std::string all;
  // Rows count from 1 and are joined by newlines, so a search finds text within one row but not
  // text that wraps onto the next.
  for (int row = 1; row <= kTextRows; ++row)
    all += v.Row(row) + "\n";
  return all;
}

std::string Trimmed(const FakeVisit& v, int row) {
  return TrimRight(v.Row(row));
}

// Faults of the first write or flush of an update, with the text the sysop gets.
struct FileFault {
  faults::Call call;
  // The errno to inject; its system message ends the detail text, as ENOSPC gives "No space left
  // on device".
  int err;
  bool torn;  // half the record reaches the file first
  const char* detail;
};
// Shared by the failed append and the failed save. ENOSPC comes twice because a write that leaves
// nothing behind and one that leaves half a record need different repair.
constexpr FileFault kFileFaults[] = {
    {faults::Call::kWrite, ENOSPC, false, "BUSER.DAT: write: No space left on device"},
    {faults::Call::kWrite, ENOSPC, true, "BUSER.DAT: write: No space left on device"},
    {faults::Call::kWrite, EFBIG, true, "BUSER.DAT: write: File too large"},
    {faults::Call::kFlush, EIO, false, "BUSER.DAT: flush: Input/output error"},
};

using AdmissionTest = InTempDir;

TEST_F(AdmissionTest, FirstCallerOnEmptyFileGetsRecordOne) {
  WriteFile("buser.dat", "");
  FakeVisit v(/*local_mode=*/true);
  v.ctx.session.AnsiEnabled = 0;
  // Enter accepts the opening question, whereas at the colour question it counts as no (see the
  // "Y\r" case further down).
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
  // The new record carries the day's date as soon as it is appended. Comparing all its bytes also
  // catches stray data in fields that no other check reads.
  PlayerRecord made = Player("Test Caller", "1000", 0, "1000", PackDate(6, 15, 2026));
  made.AnsiFlag = 0;
  EXPECT_EQ(ReadFile("buser.dat"), Bytes(made));
}

TEST_F(AdmissionTest, NamesDifferingInCaseOrLeadingBlanksAreOtherPlayers) {
  // The 5000 tells a wrong match apart: a caller taken for either of these would start with 5000
  // instead of a newcomer's 1000, and no third record would appear.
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
    // The first key answers the opening question and the second the colour question, so "Yy" turns
    // colours on and "YN" leaves them off. With ANSI already on there is no second question and
    // one key is enough.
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
    // Even a line lost at the colour question does not end the visit here: AdmitPlayer still
    // returns, with ANSI left off.
    ASSERT_EQ(Admit(v), "");
    EXPECT_EQ(v.Sent().find("Do you wish to turn ANSI colors on? (y/N)") != std::string::npos,
              c.asked);
    EXPECT_EQ(v.ctx.session.AnsiEnabled, c.ansi_after);
    const auto players = ReadPlayers();
    ASSERT_EQ(players.size(), 1u);
    // The flag on disk must agree with the session, including a yes given after the record was
    // made.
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
    // Another player's record is present so that the byte comparison covers existing data as well
    // as the absence of a new record.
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
    // With no key and the carrier still up, only the time limit can end the wait, so the visit's
    // clock must have advanced by at least 60.
    if (c.how == How::kSilence) {
      EXPECT_GE(v.clock.Elapsed(), 60.0);
    }
  }
}

TEST_F(AdmissionTest, OncePerDay) {
  const struct {
    // Refusal depends on the whole packed date being equal to today's. The rows that are let in
    // differ from today in the day, the year or the month alone, so dropping one part from the
    // comparison would refuse one of them.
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
    // Admitting a returning caller writes nothing, and neither does refusing him. The day's date
    // reaches his record through SavePlayer, so a visit that ends without a save does not use up
    // his day.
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
  // The day's money is the stored amount without its fraction, but at least 1000: "250" becomes
  // 1000, "1500.75" becomes 1500. An amount that does not parse, such as "12a4", also gives 1000,
  // while a damaged best such as "1.2.3" or "+20" gives 0. The repaired values live in the visit
  // only; the file keeps its text.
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
  // The record holds 40 characters of a 45-character name. If the full name were compared, this
  // caller would look new on every visit and gain another record each time.
  v.ctx.session.CallerName = name;
  ASSERT_EQ(Admit(v), "");
  EXPECT_EQ(v.ctx.game.RecordNumber, 2);
  EXPECT_EQ(v.ctx.game.Money, "7000");
}

TEST_F(AdmissionTest, MissingPlayerFileIsCritical) {
  // No player file is written first. A missing file ends the visit, whereas an empty one, as in
  // the first test, is a valid file without players.
  FakeVisit v(/*local_mode=*/true);
  EXPECT_EQ(Admit(v), "CriticalErrorExit");
}

TEST_F(AdmissionTest, SearchSpansReadBlocks) {
  std::string bytes;
  for (int i = 1; i <= 9000; ++i)
    bytes += Bytes(Player("P" + std::to_string(i), "2000"));
  WriteFile("buser.dat", bytes + "partial record");
  // The first and last records, and the pair on either side of the 4096-record boundary, where a
  // mistake in carrying the position from one block to the next would give a wrong number.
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
  // 9000 records of 96 bytes end at 864000 and the partial one adds 14 bytes. The new record
  // starts at 864000, covers that tail and ends at 864096, which is 9001 whole records.
  EXPECT_EQ(ReadFile("buser.dat").size(), 9001u * kRecordSize);
}

TEST_F(AdmissionTest, NewCallerAmongHundredThousandRecordsIsQuick) {
  // No name here matches the caller, so a search has to read all 100000 records, about 9.6 MB,
  // before it can call him new.
  std::string bytes;
  for (int i = 1; i <= 100000; ++i)
    bytes += Bytes(Player("P" + std::to_string(i), "2000"));
  WriteFile("buser.dat", bytes);
  FakeVisit v(/*local_mode=*/true);
  v.keyboard.Press("Y");
  // The CPU this thread spends, which a busy machine does not stretch as it
  // stretches the time on the clock.
  const auto cpu = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  };
  // Started after the file is built and the key queued, so that only admission is measured.
  const auto start = cpu();
  ASSERT_EQ(Admit(v), "");
  const auto took = cpu() - start;
  EXPECT_EQ(v.ctx.game.RecordNumber, 100001);
  // Two searches of the whole file, a few milliseconds; a read per record
  // would take far longer.
  EXPECT_LT(took, std::chrono::milliseconds(100));
}

TEST_F(AdmissionTest, FailedAppendIsCutBackAndEndsAsCriticalError) {
  for (const FileFault& c : kFileFaults) {
    SCOPED_TRACE(c.detail);
    WritePlayers({Player("A", "5000"), Player("B", "6000")});
    const std::string before = ReadFile("buser.dat");
    {
      // This visit ends with its block, before the next caller arrives.
      FakeVisit v(/*local_mode=*/true);
      v.keyboard.Press("Y");
      faults::Scope armed;
      // The 1 selects the first such call. Arming comes after WritePlayers and the snapshot, or
      // the fault would hit the test's own writing.
      faults::Arm(c.call, 1, c.err, c.torn);
      EXPECT_EQ(Admit(v), "CriticalErrorExit");
      EXPECT_TRUE(faults::Fired());
      faults::Disarm();
      // In the torn rows half a record, 48 bytes, has already gone past the two whole ones, so the
      // file must be cut back to 192 bytes.
      EXPECT_EQ(ReadFile("buser.dat"), before);
      EXPECT_EQ(v.ctx.error_detail, c.detail);
      // Nothing is written for him later: he owns no record.
      EXPECT_EQ(v.ctx.game.RecordNumber, 0);
      // With record number 0 there is nothing to save, which counts as kSaved and not as a
      // failure.
      EXPECT_EQ(SavePlayer(v.ctx), SaveResult::kSaved);
      EXPECT_EQ(ReadFile("buser.dat"), before);
    }
    // Once there is room, the next new caller gets the next whole record.
    FakeVisit next(/*local_mode=*/true);
    next.ctx.session.CallerName = "Next";
    next.keyboard.Press("Y");
    ASSERT_EQ(Admit(next), "");
    EXPECT_EQ(next.ctx.game.RecordNumber, 3);
    // Three whole records, 288 bytes: leftovers of the failed append would have shifted this one
    // or made the file longer.
    EXPECT_EQ(ReadFile("buser.dat").size(), 3 * kRecordSize);
  }
}

TEST_F(AdmissionTest, SignalDuringTheSearchLeavesWithoutSaving) {
  WritePlayers({Player("Other", "5000")});
  const std::string before = ReadFile("buser.dat");
  FakeVisit v(/*local_mode=*/true);
  // With this key queued, a mark that went unnoticed would lead to an appended record, which the
  // file comparison would show.
  v.keyboard.Press("Y");
  MarkHangup();
  const std::string way = Admit(v);
  // The mark is shared by the whole process, so it is cleared before the checks and cannot turn
  // away the callers of later tests.
  ClearHangupForTest();
  EXPECT_EQ(way, "LeaveWithoutSaving");
  EXPECT_EQ(ReadFile("buser.dat"), before);
}

// The same name on two nodes at once: the record is marked in use while a
// visit is on, and a second visit is turned away without changing anything.
class InUseTest : public InTempDir {
 protected:
  // Held by pointer so that a test can end a visit at a chosen moment and drop its mark. The
  // queued Y serves new names; a returning caller is asked nothing and leaves it unread.
  std::unique_ptr<FakeVisit> Visit(const std::string& name) {
    auto v = std::make_unique<FakeVisit>(/*local_mode=*/true);
    v->ctx.session.CallerName = name;
    v->keyboard.Press("Y");
    return v;
  }
  static void ExpectTurnedAway(FakeVisit& v) {
    EXPECT_EQ(Admit(v), "LeaveWithoutSaving");
    EXPECT_EQ(Trimmed(v, 1), "You are already playing BRIXO on another node!");
    // Record number 0 keeps a later save of the refused visit from writing over the record that
    // the other node is using.
    EXPECT_EQ(v.ctx.game.RecordNumber, 0);
  }
};

TEST_F(InUseTest, ReturningCallerOnASecondNodeIsTurnedAway) {
  WritePlayers({Player("Other", "5000"), Player("Test Caller", "4000")});
  auto first = Visit("Test Caller");
  ASSERT_EQ(Admit(*first), "");
  // Taken while the first visit is on, so it shows that the refused visit changes nothing.
  const std::string before = ReadFile("buser.dat");
  auto second = Visit("Test Caller");
  ExpectTurnedAway(*second);
  EXPECT_EQ(ReadFile("buser.dat"), before);

  // The mark stands in nobody else's way: other callers, and the reset.
  auto other = Visit("Other");
  ASSERT_EQ(Admit(*other), "");
  EXPECT_EQ(SavePlayer(other->ctx), SaveResult::kSaved);
  EXPECT_TRUE(MonthlyReset(other->ctx));

  // After the first visit's save the once-a-day rule answers.
  first->ctx.game.Money = "4500";
  EXPECT_EQ(SavePlayer(first->ctx), SaveResult::kSaved);
  // The first visit object still exists, so it is the save, not the end of the visit, that changes
  // the answer from "already playing" to the once-a-day refusal.
  auto third = Visit("Test Caller");
  EXPECT_EQ(Admit(*third), "LeaveWithoutSaving");
  EXPECT_EQ(Trimmed(*third, 1), "Trying to pull a fast one, eh?");
}

TEST_F(InUseTest, NodeThatDiedLeavesNoMarkBehind) {
  WritePlayers({Player("Test Caller", "4000")});
  {
    auto gone = Visit("Test Caller");
    ASSERT_EQ(Admit(*gone), "");
  }  // its lock goes with it, as the kernel drops a dead process's locks
  auto again = Visit("Test Caller");
  // The lost visit never saved, so the record does not bear today's date and the caller may play
  // again with his old money.
  EXPECT_EQ(Admit(*again), "");
  EXPECT_EQ(again->ctx.game.Money, "4000");
}

TEST_F(InUseTest, AMarkFileDeletedDuringTheVisitIsMarkedAgain) {
  WritePlayers({Player("Test Caller", "4000")});
  auto first = Visit("Test Caller");
  ASSERT_EQ(Admit(*first), "");
  // The first visit's lock stays on the deleted file, which no one can open by name any more. A
  // second node would create a new file and find no mark in it, so KeepRecordMark has to notice
  // the loss and mark the new one.
  ASSERT_TRUE(fs::remove("BUSER.LCK"));
  KeepRecordMark(first->ctx);  // the visit's next pass of a waiting loop
  ExpectTurnedAway(*Visit("Test Caller"));
}

TEST_F(InUseTest, NewCallerOnTwoNodes) {
  // The second node's caller answers his opening question while the first
  // node appends the same name: still playing, or already done for today.
  for (const bool first_done : {false, true}) {
    SCOPED_TRACE(first_done ? "first visit saved" : "first visit on");
    WritePlayers({Player("Other", "5000")});
    // Declared before the second visit so that it outlives the handler there, which refers to it.
    std::unique_ptr<FakeVisit> first;
    auto second = Visit("Twin");
    // Runs while the second visit waits for its answer, after its search has found no such name.
    // The first visit is made once, on the first call, and appends "Twin" as record 2. The second
    // visit must therefore look for the name again before it appends, or the file would hold it
    // twice. The nonzero result reports that the carrier is up.
    second->ctx.handlers.update_status = [&]() -> int16_t {
      if (!first) {
        first = Visit("Twin");
        EXPECT_EQ(Admit(*first), "");
        if (first_done) {
          EXPECT_EQ(SavePlayer(first->ctx), SaveResult::kSaved);
        }
      }
      return -1;
    };
    const std::string way = Admit(*second);
    // Without this, a handler that never ran would leave the race untested and the later lines
    // would use a null pointer.
    ASSERT_TRUE(first);
    EXPECT_EQ(way, "LeaveWithoutSaving");
    EXPECT_NE(Screen(*second).find(first_done ? "Trying to pull a fast one, eh?"
                                              : "You are already playing BRIXO on another node!"),
              std::string::npos);
    const auto players = ReadPlayers();
    ASSERT_EQ(players.size(), 2u);
    EXPECT_EQ(players[1].Name, "Twin");
    EXPECT_EQ(first->ctx.game.RecordNumber, 2);
  }
}

TEST_F(InUseTest, SideFileIsFoundWithoutRegardToCaseAndMayBeMissing) {
  WritePlayers({Player("Test Caller", "4000")});
  WriteFile("buser.lck", "");
  auto first = Visit("Test Caller");
  ASSERT_EQ(Admit(*first), "");
  // A node that created its own spelling beside the existing file would set its mark where the
  // others do not look.
  EXPECT_FALSE(fs::exists("BUSER.LCK"));
  ExpectTurnedAway(*Visit("Test Caller"));
  // Ends the visit without a save, so its mark goes and the record's date still lets the caller in
  // below.
  first.reset();

  // A side file that cannot be had (here a directory) leaves the visits
  // unguarded, as before there was one, rather than stopping the door.
  fs::remove("buser.lck");
  fs::create_directory("BUSER.LCK");
  auto one = Visit("Test Caller");
  EXPECT_EQ(Admit(*one), "");
  // The first of this pair is still on, yet the second is admitted: with no side file there is no
  // mark to find.
  auto two = Visit("Test Caller");
  EXPECT_EQ(Admit(*two), "");
}

using SaveTest = InTempDir;

TEST_F(SaveTest, WritesTheCallersRecordOnly) {
  const struct {
    // The saved best is the larger of the two amounts, compared as numbers. As text, "800" would
    // sort after "1200" and replace it; "1500.5" against "1500.25" checks the fractions.
    const char* money;
    const char* best;
    const char* saved_best;
  } cases[] = {
      {"1500", "1200", "1500"}, {"800", "1200", "1200"},         {"900", "", "900"},
      {"0", "", "0"},           {"1500.5", "1500.25", "1500.5"}, {"1200", "1200", "1200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.money) + " vs " + c.best);
    WritePlayers({Player("A", "1"), Player(std::string(40, 'L'), "2"), Player("C", "3")});
    const std::string before = ReadFile("buser.dat");
    FakeVisit v(/*local_mode=*/true, 12 * 3600.0, "07-04-2028");
    v.ctx.session.CallerName = std::string(42, 'L');
    v.ctx.session.AnsiEnabled = 1;
    // Set by hand, without an admission: SavePlayer works from the fields of the game and the
    // session. Plays is written as it stands, so whoever counts the visit must do it before the
    // save.
    v.ctx.game.RecordNumber = 2;
    v.ctx.game.Plays = 5;
    v.ctx.game.Money = c.money;
    v.ctx.game.Best = c.best;
    ASSERT_EQ(SavePlayer(v.ctx), SaveResult::kSaved);
    const std::string after = ReadFile("buser.dat");
    ASSERT_EQ(after.size(), before.size());
    // Records are 96 bytes, so record 2 fills bytes 96 to 191; what lies before and after must
    // come through unchanged.
    EXPECT_EQ(after.substr(0, 96), before.substr(0, 96));
    EXPECT_EQ(after.substr(192), before.substr(192));
    EXPECT_EQ(after.substr(96, 96),
              Bytes(Player(std::string(40, 'L'), c.money, 5, c.saved_best, PackDate(7, 4, 2028))));
  }
}

TEST_F(SaveTest, FailedSaveLeavesTheRecordAsItWas) {
  for (const FileFault& c : kFileFaults) {
    SCOPED_TRACE(c.detail);
    WritePlayers({Player("A", "1"), Player("Test Caller", "2"), Player("C", "3")});
    const std::string before = ReadFile("buser.dat");
    FakeVisit v(/*local_mode=*/true);
    v.ctx.game.RecordNumber = 2;
    v.ctx.game.Money = "9999";
    faults::Scope armed;
    faults::Arm(c.call, 1, c.err, c.torn);
    EXPECT_EQ(SavePlayer(v.ctx), SaveResult::kNotWritten);
    EXPECT_TRUE(faults::Fired());
    faults::Disarm();
    // A torn write has already replaced half of the old record inside the file. Cutting the file
    // cannot mend that, so the old bytes have to be put back.
    EXPECT_EQ(ReadFile("buser.dat"), before);
    EXPECT_EQ(v.ctx.error_detail, c.detail);
  }
}

TEST_F(SaveTest, FailedSaveOfANewCallerTakesHisRecordAway) {
  for (const bool another_after : {false, true}) {
    SCOPED_TRACE(another_after ? "another caller appended after him" : "his record is the last");
    WritePlayers({Player("A", "1")});
    const std::string before = ReadFile("buser.dat");
    FakeVisit v(/*local_mode=*/true);
    v.keyboard.Press("Y");
    ASSERT_EQ(Admit(v), "");
    // His record as admission wrote it, before any play; the state to return to when it cannot be
    // removed.
    const std::string appended = ReadFile("buser.dat");
    std::string expected = before;
    if (another_after) {
      FakeVisit later(/*local_mode=*/true);
      later.ctx.session.CallerName = "Later";
      later.keyboard.Press("Y");
      ASSERT_EQ(Admit(later), "");
      // Records never move: his own goes back to what admission wrote.
      expected = ReadFile("buser.dat");
    }
    v.ctx.game.Money = "2500";
    // Money and play count now differ from the appended record, so a half-done save would show.
    ++v.ctx.game.Plays;
    faults::Scope armed;
    faults::Arm(faults::Call::kWrite, 1, ENOSPC);
    EXPECT_EQ(SavePlayer(v.ctx), SaveResult::kNotWritten);
    faults::Disarm();
    EXPECT_EQ(ReadFile("buser.dat"), expected);
    // As the last record, his is cut off and the shorter file equals the one before he came. With
    // a later caller behind it, cutting would destroy that caller's record, so his stays with its
    // admission contents.
    EXPECT_EQ(ReadFile("buser.dat").substr(0, appended.size()), another_after ? appended : before);
  }
}

// The sysop's program may remove a record while a visit plays, moving the
// records after it: the save finds the caller's own record again, or adds it
// anew when it is gone, and never writes over another caller's.
TEST_F(SaveTest, RecordMovedDuringTheVisitIsFoundAgain) {
  const struct {
    const char* what;
    std::vector<PlayerRecord> now;
    size_t lands_at;  // record index of the saved record
  } cases[] = {
      {"a record before his removed", {Player("Test Caller", "2"), Player("C", "3")}, 0},
      {"his own removed", {Player("A", "1"), Player("C", "3")}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WritePlayers({Player("A", "1"), Player("Test Caller", "2"), Player("C", "3")});
    FakeVisit v(/*local_mode=*/true, 12 * 3600.0, "07-04-2028");
    // His position before the file changes. Afterwards number 2 holds C in both cases, so a save
    // that trusted the number alone would overwrite C.
    v.ctx.game.RecordNumber = 2;
    v.ctx.session.AnsiEnabled = 1;
    v.ctx.game.Money = "4321";
    v.ctx.game.Best = "4321";
    WritePlayers(c.now);
    const std::string before = ReadFile("buser.dat");
    ASSERT_EQ(SavePlayer(v.ctx), SaveResult::kSaved);
    const std::string after = ReadFile("buser.dat");
    // In the first case the prefix is empty, his 96 bytes come first and C follows from offset 96.
    // In the second both remaining records, 192 bytes, are the prefix and his record is added as
    // the third.
    std::string expected = before.substr(0, std::min(before.size(), c.lands_at * kRecordSize));
    expected += Bytes(Player("Test Caller", "4321", 0, "4321", PackDate(7, 4, 2028)));
    if (before.size() > expected.size())
      expected += before.substr(expected.size());
    EXPECT_EQ(after, expected);
  }
}

TEST_F(SaveTest, NoRecordNumberWritesNothing) {
  WritePlayers({Player("A", "1")});
  const std::string before = ReadFile("buser.dat");
  FakeVisit v(/*local_mode=*/true);
  v.ctx.game.Money = "1000";
  EXPECT_EQ(SavePlayer(v.ctx), SaveResult::kSaved);
  EXPECT_EQ(ReadFile("buser.dat"), before);
}

TEST_F(SaveTest, MissingFileFails) {
  FakeVisit v(/*local_mode=*/true);
  v.ctx.game.RecordNumber = 1;
  v.ctx.game.Money = "1000";
  EXPECT_EQ(SavePlayer(v.ctx), SaveResult::kNotOpened);
  // A save must not create the file: a new one would hold this caller alone and hide the loss of
  // the others.
  EXPECT_FALSE(fs::exists("buser.dat"));
}

// The player file named as the sysop knows it, from the parts of the file
// layer's account: its own name in front in capitals, whatever its case on
// disk; an account that names it otherwise as it is; anything else (a
// handle's failure, a directory refused) after "BUSER.DAT: ".
TEST(PlayerFileErrorTest, NamesThePlayerFileOnceInCapitals) {
  // Of pairs a path with a bare message, so the name has to be added; About brings a text that
  // already names the file and is passed on unchanged. A path ending in BUSER.DAT, such as
  // "shared/BUSER.DAT", gets no second name in front, while "/srv/players.dat" does. An error with
  // no details at all still reads "not written".
  const std::pair<FileError, std::string> cases[] = {
      {FileError::Of(2, "buser.dat", "No such file or directory"),
       "BUSER.DAT: No such file or directory"},
      {FileError::Of(32, "BUSER.DAT", "the wait for another node's lock was given up"),
       "BUSER.DAT: the wait for another node's lock was given up"},
      {FileError::Of(10, "shared/BUSER.DAT", "write: Input/output error"),
       "shared/BUSER.DAT: write: Input/output error"},
      {FileError::About(5, "buser.dat", "buser.dat is a FIFO, not a regular file"),
       "buser.dat is a FIFO, not a regular file"},
      {FileError::About(5, "BUSER.DAT.tmp",
                        "cannot give BUSER.DAT.tmp the group of BUSER.DAT (gid 7): denied"),
       "cannot give BUSER.DAT.tmp the group of BUSER.DAT (gid 7): denied"},
      // A link that leads to a file of another name: the door's name first.
      {FileError::Of(2, "/srv/players.dat", "No such file or directory"),
       "BUSER.DAT: /srv/players.dat: No such file or directory"},
      {FileError(kFileShort, "write: No space left on device"),
       "BUSER.DAT: write: No space left on device"},
      {FileError(5, "the programs open no file in /proc"),
       "BUSER.DAT: the programs open no file in /proc"},
      {FileError(), "BUSER.DAT: not written"},
  };
  for (const auto& [error, text] : cases)
    EXPECT_EQ(PlayerFileError(error), text) << error.text;
}

}  // namespace
}  // namespace brixo::test
