// Whole visits in-process: the program's start-up, round loop and ways out
// against the fake clock, the scripted line and the console model.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "door/status.h"
#include "dosfile/faults.h"
#include "platform/fake.h"
#include "players/core/record.h"
#include "session/session.h"
#include "support/door_files.h"
#include "support/scratch_dir.h"

namespace brixo {
namespace {

namespace fs = std::filesystem;

using test::DoorSys;

// Each Run() writes a new drop file and builds a new clock, line and context, but buser.dat stays
// in the scratch directory. A second Run() therefore meets the records of the first, and a test
// that wants a new caller removes the file. The last visit's context and line remain for the
// checks.
class VisitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("visit");
    test::WriteScreenFiles();
  }
  void TearDown() override { scratch_.reset(); }

  // Runs one visit with the keys typed so far; returns its exit status.
  int Run(const std::string& name, const std::string& keys, const std::string& date = "06-15-2026",
          double time_of_day = 12 * 3600.0, const std::string& minutes = "60",
          double hang_up_after = -1) {
    // Written anew for each visit, because the name and the minutes left come from the drop file.
    test::WriteFile("door.sys", DoorSys(name, "COM1:", minutes));
    clock_ = std::make_unique<FakeClock>(time_of_day, date);
    keyboard_ = std::make_unique<ScriptedKeyboard>(*clock_);
    ctx_ = std::make_unique<Context>();
    ctx_->io.clock = clock_.get();
    ctx_->io.keyboard = keyboard_.get();
    ctx_->command_tail = "door.sys";
    ctx_->settings.hangup = hangup_;
    scripted_ = std::make_unique<ScriptedLine>(*clock_);
    // Points into scripted_, so it is good only until the next Run().
    line_ = scripted_.get();
    line_->Type(keys);
    for (const auto& [more, after] : later_)
      line_->Type(more, after);
    if (hang_up_after >= 0)
      line_->HangUp(hang_up_after);
    // The visit gets a wrapper that borrows the line, so Sent() and IsOpen() can still be asked
    // after the visit has let go of it.
    ctx_->handlers.open_line = [this](int) -> std::unique_ptr<Line> {
      return std::make_unique<BorrowedLine>(*scripted_);
    };
    return RunVisit(*ctx_);
  }

  std::vector<PlayerRecord> Records() {
    std::string bytes = test::ReadFile("buser.dat");
    std::vector<PlayerRecord> out;
    // Takes whole records only; a shorter rest at the end of the file is passed over, so tests
    // that depend on the length must check it themselves.
    for (size_t i = 0; i + kRecordSize <= bytes.size(); i += kRecordSize) {
      out.push_back(DecodeRecord(std::string_view(bytes).substr(i, kRecordSize)));
    }
    return out;
  }

  // Copied into the settings by each Run(). Under kKeep a visit that times out inside a hand is
  // not counted, under kCount it is.
  HangupRule hangup_ = HangupRule::kKeep;
  // Keys that arrive that many seconds into the visit, after `keys`.
  std::vector<std::pair<std::string, double>> later_;
  std::optional<test::ScratchDir> scratch_;
  std::unique_ptr<FakeClock> clock_;
  std::unique_ptr<ScriptedKeyboard> keyboard_;
  std::unique_ptr<Context> ctx_;
  std::unique_ptr<ScriptedLine> scripted_;
  ScriptedLine* line_ = nullptr;
};

// New caller: continue, title Enter.
const std::string kAdmit = "y\r";
// One hand: bet, first offered card, 3 percent, confirm.
std::string Hand(char card, const std::string& percent = "3") {
  // Hand('1') gives "b13\r\r": the percentage is ended by the first Enter and the bet confirmed by
  // the second.
  return std::string("b") + card + percent + "\r\r";
}

TEST_F(VisitTest, WholeVisitOfEightRoundsSavesTheMoneyAndCountsTheVisit) {
  std::string keys = kAdmit;
  const char* percents[] = {"3", "6", "9", "12", "15", "18", "21", "30"};
  for (int i = 0; i < 8; ++i)
    keys += Hand(static_cast<char>('1' + i), percents[i]);
  // Answers the pause of the goodbye listing.
  keys += " ";
  EXPECT_EQ(Run("Eight Rounds", keys), 0);
  auto recs = Records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].Name, "Eight Rounds");
  EXPECT_EQ(recs[0].Plays, 1);
  // Compared as text, the form in which both the record and the game hold the amount.
  EXPECT_EQ(recs[0].Money, ctx_->game.Money);
  EXPECT_EQ(recs[0].LastDate, PackDate(6, 15, 2026));
  const std::string sent = line_->Sent();
  EXPECT_NE(sent.find("Saving your information and returning to BBS!"), std::string::npos);
  EXPECT_NE(sent.find("TOURNAMENT LEADERS"), std::string::npos);
  // A finished visit must close the line itself.
  EXPECT_FALSE(line_->IsOpen());
}

TEST_F(VisitTest, TheCountOfVisitsStopsAtItsLargest) {
  // 32767 is the largest signed 16-bit number; one more visit would turn the count negative. The
  // date is the day before the visit, since a record of the same day would get the caller refused.
  const auto record = EncodeRecord({"Regular", 1, 32767, "1000", "1000", PackDate(6, 14, 2026)});
  test::WriteFile("buser.dat", std::string(record.begin(), record.end()));
  // No 'y' comes first: he has a record, so he is not asked the new caller's question.
  EXPECT_EQ(Run("Regular", "q\r "), 0);
  auto recs = Records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].Plays, 32767);
}

TEST_F(VisitTest, ADoor32HandleNeverPassedIsNotTheConsoleOpenedAfter) {
  // The number the console's descriptor will get, which the BBS never passed.
  const int next = ::open("/dev/null", O_RDONLY);
  // The system hands out the lowest free descriptor, so once this one is closed the next open gets
  // the same number.
  ASSERT_GE(next, 0);
  ::close(next);
  // The second line is the handle. It names a descriptor that is closed at the time the drop file
  // is read.
  test::WriteFile("door32.sys",
                  "2\n" + std::to_string(next) + "\n38400\nBBS\n1\nNobody\nNobody\n10\n60\n1\n1\n");
  clock_ = std::make_unique<FakeClock>(12 * 3600.0, "06-15-2026");
  keyboard_ = std::make_unique<ScriptedKeyboard>(*clock_);
  ctx_ = std::make_unique<Context>();
  ctx_->io.clock = clock_.get();
  ctx_->io.keyboard = keyboard_.get();
  ctx_->command_tail = "door32.sys";
  int console = -1;
  ctx_->handlers.attach_console = [&console] { console = ::posix_openpt(O_RDWR | O_NOCTTY); };
  // Neither a descriptor nor the expected -1, so a handler that was not called cannot pass for a
  // handle that was turned down.
  int handle_at_open = -2;
  ctx_->handlers.open_line = [this, &handle_at_open](int) -> std::unique_ptr<Line> {
    handle_at_open = ctx_->session.CommHandle;
    return nullptr;  // the start ends here
  };
  RunVisit(*ctx_);
  // If the console got another number, the check of the handle would prove nothing, so this one
  // comes first and ends the test.
  ASSERT_EQ(console, next) << "the console took the number";
  ::close(console);
  EXPECT_EQ(handle_at_open, -1) << "the handle was no line when the drop file was read";
}

// `money_as_start` picks what the saved money is held against: the entry money, or the game's
// money when the visit ended.
struct WayOut {
  const char* name;
  std::string keys;
  double hang_up_after;  // seconds; -1: never
  int16_t plays;
  bool money_as_start;
};

TEST_F(VisitTest, WaysOutSaveWhatTheyShould) {
  // These hold under kKeep. At the refusal prompt a hand has been played, yet the entry money is
  // what gets saved. Inside a hand the visit is not counted and the money is saved as the game has
  // it.
  const WayOut cases[] = {
      {"quit confirmed in round 1", kAdmit + "q\r ", -1, 1, true},
      {"quit declined then confirmed", kAdmit + "qnqy ", -1, 1, true},
      {"time-out at the menu prompt", kAdmit, -1, 1, true},
      {"time-out at the refusal prompt", kAdmit + Hand('1') + "q", -1, 1, true},
      {"time-out inside a hand", kAdmit + "b1", -1, 0, false},
      {"carrier lost at the menu", kAdmit, 30, 1, true},
  };
  for (const WayOut& c : cases) {
    SCOPED_TRACE(c.name);
    // The same caller on the same date would be refused if the previous record were still there.
    fs::remove("buser.dat");
    EXPECT_EQ(Run("Way Out", c.keys, "06-15-2026", 12 * 3600.0, "60", c.hang_up_after), 0);
    auto recs = Records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].Plays, c.plays);
    EXPECT_EQ(recs[0].Money, c.money_as_start ? ctx_->game.StartMoney : ctx_->game.Money);
    EXPECT_FALSE(line_->IsOpen());
  }
}

// Whole dollars of a shown amount: "$1,030" -> 1030.
int64_t Dollars(const std::string& shown) {
  // Skips every character that is not a digit: "$1,030" goes 1, 10, 103, 1030. An amount with
  // cents would come out too large, as its point is skipped as well.
  int64_t value = 0;
  for (char c : shown)
    if (c >= '0' && c <= '9')
      value = value * 10 + (c - '0');
  return value;
}

TEST_F(VisitTest, UnderTheCountRuleAVisitCutShortIsSavedAsAQuit) {
  // Set before the first Run(), which copies it into the settings.
  hangup_ = HangupRule::kCount;
  // What the first hand left, taken from a visit that ends right after it.
  Run("Count", kAdmit + Hand('1'), "06-15-2026", 12 * 3600.0, "60", 100);
  // Taken from a real visit because it depends on the cards dealt. The cases start at the same
  // date and time, so they are dealt the same first hand.
  const int64_t after_one = Dollars(ctx_->game.WinningsText);
  // If the hand left exactly 1000, the cases after it could not tell the new money from the entry
  // money.
  ASSERT_NE(after_one, 1000);
  struct Case {
    const char* name;
    std::string keys;
    double hang_up_after;  // seconds; -1: never
    const char* minutes;
    VisitOutcome outcome;
    int64_t money;
    int32_t rounds;
  };
  // A new caller has 1000. Before a percentage is entered the first round costs 3 percent, 30,
  // which leaves 970; the 5 typed without Enter in "b15" does not count yet. "b150\r" names 50
  // percent and leaves 500. The second round costs at least 6 percent in whole dollars: from 1030
  // that would be 6180 / 100 = 61, leaving 969. An interrupted hand counts as a round.
  const Case cases[] = {
      {"carrier lost at the menu", kAdmit, 30, "60", VisitOutcome::kHangup, 1000, 0},
      {"carrier lost at the menu after a hand", kAdmit + Hand('1'), 100, "60",
       VisitOutcome::kHangup, after_one, 1},
      {"time-out at the refusal prompt", kAdmit + Hand('1') + "q", -1, "60",
       VisitOutcome::kInactivity, after_one, 1},
      {"day's time running out at the menu", kAdmit, -1, "1", VisitOutcome::kTimeUp, 1000, 0},
      // Inside a hand the bet is lost: the least of the round until one is named.
      {"time-out choosing the card", kAdmit + "b", -1, "60", VisitOutcome::kInactivity, 970, 1},
      {"time-out typing the percentage", kAdmit + "b15", -1, "60", VisitOutcome::kInactivity, 970,
       1},
      {"carrier lost at the bet's confirmation", kAdmit + "b150\r", 30, "60", VisitOutcome::kHangup,
       500, 1},
      {"day's time running out inside a hand", kAdmit + "b1", -1, "1", VisitOutcome::kTimeUp, 970,
       1},
      {"carrier lost inside the second hand", kAdmit + Hand('1') + "b2", 100, "60",
       VisitOutcome::kHangup, after_one - after_one * 6 / 100, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("buser.dat");
    // The exit status is 0 even when the carrier is lost, as the visit was still saved.
    EXPECT_EQ(Run("Count", c.keys, "06-15-2026", 12 * 3600.0, c.minutes, c.hang_up_after), 0);
    EXPECT_EQ(ctx_->visit.outcome, c.outcome);
    EXPECT_EQ(ctx_->visit.rounds, c.rounds);
    auto recs = Records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].Plays, 1);
    EXPECT_EQ(recs[0].Money, std::to_string(c.money));
  }
}

TEST_F(VisitTest, UnderTheCountRuleAQuitAndAWholeGameAreCountedOnce) {
  // The rule adds a count to visits cut short. The two regular endings, which count by themselves,
  // must not get it on top.
  hangup_ = HangupRule::kCount;
  const std::string percents[] = {"3", "6", "9", "12", "15", "18", "21", "30"};
  std::string whole = kAdmit;
  for (int i = 0; i < 8; ++i)
    whole += Hand(static_cast<char>('1' + i), percents[i]);
  // A quit before any hand, and all eight rounds with the key for the closing pause.
  for (const std::string& keys : {kAdmit + "q\r ", whole + " "}) {
    fs::remove("buser.dat");
    EXPECT_EQ(Run("Counted Once", keys), 0);
    auto recs = Records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].Plays, 1);
    EXPECT_EQ(recs[0].Money, ctx_->game.Money);
  }
}

TEST_F(VisitTest, RefusalInRoundTwoKeepsTheGameGoing) {
  // One hand brings the game to round 2, where 'q' is answered with a refusal; the Enter
  // acknowledges it.
  std::string keys = kAdmit + Hand('1') + "q\r";
  Run("Refused", keys);
  EXPECT_NE(line_->Sent().find("Sorry, the game is underway - no bailing out now (CR):"),
            std::string::npos);
  // The visit went on to the round 2 prompt again and ended there by time-out.
  EXPECT_EQ(ctx_->game.Round, 2);
}

TEST_F(VisitTest, SecondVisitSameDayIsRefusedAndWritesNothing) {
  Run("Twice", kAdmit + "qy ");
  // The whole file is compared, so even a rewritten date or count in the record would be noticed.
  const std::string before = test::ReadFile("buser.dat");
  EXPECT_EQ(Run("Twice", ""), 0);
  EXPECT_NE(line_->Sent().find("Trying to pull a fast one, eh?"), std::string::npos);
  EXPECT_EQ(test::ReadFile("buser.dat"), before);
}

TEST_F(VisitTest, SaveThatCannotBeWrittenTellsTheSysopAndEndsWithStatusOne) {
  // Played a day earlier, so the failing visit finds an existing record and is not refused.
  Run("Full Disk", kAdmit + "qy ", "06-14-2026");
  const std::string before = test::ReadFile("buser.dat");
  // The next day the disk is full: the save's first write fails (the
  // visit's first is its note for brixo-sysop who, which it goes on without).
  faults::Scope armed;
  faults::Arm(faults::Call::kWrite, 2, ENOSPC);
  EXPECT_EQ(Run("Full Disk", "qy "), 1);
  // Ends the fault before the file is read back, so that it can only hit the visit.
  faults::Disarm();
  // The failed save must leave the earlier record byte for byte, not half written.
  EXPECT_EQ(test::ReadFile("buser.dat"), before);
  EXPECT_EQ(ctx_->error_detail, "BUSER.DAT: write: No space left on device");
  std::string local;
  for (int r = 1; r <= 24; ++r)
    local += ctx_->io.console.RowText(r) + "\n";
  // The message is for the local screen. Neither the closing line there nor the leaders' listing
  // on the caller's line may follow it.
  EXPECT_NE(local.find("(LOCAL) Error writing BUSER.DAT"), std::string::npos) << local;
  EXPECT_EQ(local.find("(Local) BRIXO completed."), std::string::npos);
  EXPECT_EQ(line_->Sent().find("TOURNAMENT LEADERS"), std::string::npos);
}

TEST_F(VisitTest, DayTimeRunningOutSavesMoneyAsItStands) {
  // One minute left: the warnings, then the time is up at the menu prompt.
  EXPECT_EQ(Run("Short Time", kAdmit, "06-15-2026", 12 * 3600.0, "1"), 0);
  const std::string sent = line_->Sent();
  EXPECT_NE(sent.find("WARNING - less than 2 minutes remaining"), std::string::npos);
  EXPECT_NE(sent.find("Your time for the day has expired."), std::string::npos);
  auto recs = Records();
  ASSERT_EQ(recs.size(), 1u);
  // Under kKeep, running out of the day's time saves the money without counting the visit, unlike
  // the time-out at the menu prompt, which does count.
  EXPECT_EQ(recs[0].Plays, 0);
}

TEST_F(VisitTest, DayTimeRunningOutDuringTheGoodbyeEndsTheVisitOnce) {
  // The quit comes at 50 s of a one-minute visit; the goodbye's unanswered
  // pause runs past the minute, which must not start a second goodbye.
  later_ = {{"q\r", 50}};
  // Only the admission keys are there from the start. No blank follows the late quit, so the
  // goodbye's pause stays unanswered.
  EXPECT_EQ(Run("Late Quit", kAdmit, "06-15-2026", 12 * 3600.0, "1"), 0);
  const std::string sent = line_->Sent();
  EXPECT_EQ(sent.find("Your time for the day has expired."), std::string::npos);
  const size_t leaders = sent.find("TOURNAMENT LEADERS");
  ASSERT_NE(leaders, std::string::npos);
  // The search goes on just past the first listing, so a hit means that the goodbye ran twice.
  EXPECT_EQ(sent.find("TOURNAMENT LEADERS", leaders + 1), std::string::npos);
  auto recs = Records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].Plays, 1);
}

TEST_F(VisitTest, StartupFailuresEndWithoutTouchingTheCaller) {
  // No drop file at all: the usage text, non-zero status, nothing sent.
  clock_ = std::make_unique<FakeClock>();
  ctx_ = std::make_unique<Context>();
  ctx_->io.clock = clock_.get();
  NoKeyboard none;
  ctx_->io.keyboard = &none;
  ctx_->command_tail = "missing/door.sys";
  EXPECT_NE(RunVisit(*ctx_), 0);
  bool usage = false;
  // The row is left open here, so the whole screen is searched.
  for (int r = 1; r <= 24; ++r) {
    if (ctx_->io.console.RowText(r).find("Unable to locate drop file.") != std::string::npos) {
      usage = true;
    }
  }
  EXPECT_TRUE(usage);

  // A file of an unknown kind: the invalid-drop-file text.
  test::WriteFile("caller.txt", "x\r\n");
  // A new context, so the screen and the bell count start fresh and the text can be expected from
  // the first row.
  ctx_ = std::make_unique<Context>();
  ctx_->io.clock = clock_.get();
  ctx_->io.keyboard = &none;
  ctx_->command_tail = "caller.txt";
  EXPECT_NE(RunVisit(*ctx_), 0);
  EXPECT_EQ(ctx_->io.console.RowText(1).substr(0, 46),
            "INVALID DROP FILE SPECIFIED. Brixo supports...");
  EXPECT_EQ(ctx_->io.console.RowText(3).substr(9, 17), "INFO.BBS      fro");
  // The bell must ring once for the message, no more.
  EXPECT_EQ(ctx_->io.console.Bells(), 1);
}

TEST_F(VisitTest, LineThatCannotBeOpenedEndsWithTheDriverText) {
  test::WriteFile("door.sys", DoorSys("No Line"));
  clock_ = std::make_unique<FakeClock>();
  ctx_ = std::make_unique<Context>();
  ctx_->io.clock = clock_.get();
  NoKeyboard none;
  ctx_->io.keyboard = &none;
  ctx_->command_tail = "door.sys";
  // An empty pointer is how the handler says that the line could not be opened.
  ctx_->handlers.open_line = [](int) { return std::unique_ptr<Line>(); };
  EXPECT_NE(RunVisit(*ctx_), 0);
  // After the first installation's data-file texts: an empty line, the text,
  // an empty line, the goodbye.
  int row = 1;
  // rfind with position 0 asks whether the row starts with the text. The search stops at row 24,
  // so a missing text fails the comparison below instead of looping on.
  while (row < 24 && ctx_->io.console.RowText(row).rfind("Unable to intialize FOSSIL", 0) != 0)
    ++row;
  // The spelling "intialize" is part of the expected text and has to match the search above.
  EXPECT_EQ(ctx_->io.console.RowText(row).substr(0, 64),
            "Unable to intialize FOSSIL. A FOSSIL driver -must- be installed.");
  // A row of blanks, or an empty one, has no first character other than a blank.
  EXPECT_EQ(ctx_->io.console.RowText(row - 1).find_first_not_of(' '), std::string::npos);
  // Two rows down, which leaves the row between for the empty line.
  EXPECT_EQ(ctx_->io.console.RowText(row + 2).substr(0, 21), "Brixo is terminating.");
}

}  // namespace
}  // namespace brixo
