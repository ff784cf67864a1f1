// The visit log and the failure reason: every way out of an in-process visit
// leaves one line with the right outcome, and a log that cannot be written
// changes nothing of the visit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake.h"
#include "players/core/record.h"
#include "players/core/visit_log_line.h"
#include "session/session.h"
#include "session/visit_log.h"
#include "support/door_files.h"
#include "support/scratch_dir.h"
#include "support/stopped_reader.h"

namespace brixo {
namespace {

namespace fs = std::filesystem;

// Every drop file here names COM1:, so the tests vary just the caller's name and the minutes he
// has left.
std::string DoorSys(const std::string& name, const std::string& minutes = "60") {
  return test::DoorSys(name, "COM1:", minutes);
}

// Splits at tabs and keeps empty fields, because callers index the result by Field and a dropped
// empty one would shift the rest.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, '\t');)
    out.push_back(f);
  // getline reports no empty field after a final tab, so "a\tb\t" gives two from the loop and the
  // third here. An empty line gives no fields.
  if (!line.empty() && line.back() == '\t')
    out.emplace_back();
  return out;
}

// A final newline adds no empty entry: "a\nb\n" gives two lines. A last line without its newline
// is returned as well, which is why Logged() checks the newline itself.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string l; std::getline(in, l);)
    out.push_back(l);
  return out;
}

// Runs `action` when the caller's line hands over `key`.
class KeyActionLine : public BorrowedLine {
 public:
  KeyActionLine(Line& target, char key, std::function<void()> action)
      : BorrowedLine(target), key_(key), action_(std::move(action)) {}
  int Receive() override {
    const int byte = BorrowedLine::Receive();
    // The byte has already been taken from the target but not yet returned, so the action is done
    // before the visit can react to the key. The cast matters for keys above 0x7f, which a signed
    // char would make negative. A key of 0 turns the action off, even for a received zero byte.
    if (key_ != 0 && byte == static_cast<unsigned char>(key_))
      action_();
    return byte;
  }

 private:
  char key_;
  std::function<void()> action_;
};

// Positions of the tab-separated fields in a log line, in the order they are written. kRounds is
// 6, so a line must have seven fields before it is indexed.
enum Field { kWhen, kDropFile, kCaller, kOutcome, kMoneyIn, kMoneyOut, kRounds };

// New caller: continue, title Enter.
const std::string kAdmit = "y\r";
// One hand: bet, a card, the percentage, confirm.
std::string Hand(char card, const std::string& percent = "3") {
  // Hand('1') types "b13\r\r": the first Enter ends the percentage, the second confirms the bet.
  return std::string("b") + card + percent + "\r\r";
}

// Each Run() builds a new clock, keyboard, line and context, while the files in the scratch
// directory stay. That is how a test plays a second visit on the same day, and why it must remove
// buser.dat when it wants a new caller again. The objects of the last visit remain for the test to
// look at.
class VisitLogTest : public ::testing::Test {
 protected:
  // A test may call this again in its body: emplace destroys the old directory before it makes the
  // next, so the visit starts from fresh files.
  void SetUp() override {
    scratch_.emplace("visitlog");
    test::WriteScreenFiles();
    test::WriteFile("door.sys", DoorSys("Log Caller"));
  }
  void TearDown() override { scratch_.reset(); }

  // One visit with the keys typed so far; the log goes to `log` when given.
  int Run(const std::string& keys, const std::string& log = "visits.log",
          double hang_up_after = -1) {
    // The clock comes first because the keyboard and the line are built on it. Each visit starts
    // at noon on the same date unless a test sets up its own clock.
    clock_ = std::make_unique<FakeClock>(12 * 3600.0, "06-15-2026");
    keyboard_ = std::make_unique<ScriptedKeyboard>(*clock_);
    ctx_ = std::make_unique<Context>();
    ctx_->io.clock = clock_.get();
    ctx_->io.keyboard = keyboard_.get();
    ctx_->command_tail = tail_;
    ctx_->settings.log_path = log;
    scripted_ = std::make_unique<ScriptedLine>(*clock_);
    scripted_->Type(keys);
    // With -1 the caller stays connected, and a visit whose keys have run out ends by a time-out
    // instead.
    if (hang_up_after >= 0)
      scripted_->HangUp(hang_up_after);
    scripted_->SetOpenFails(open_fails_);
    // The visit owns only a wrapper around scripted_, so what was sent can still be read after the
    // visit has dropped its line.
    ctx_->handlers.open_line = [this](int) -> std::unique_ptr<Line> {
      return std::make_unique<KeyActionLine>(*scripted_, at_key_, [this] {
        // The action is looked up when the key arrives, not when the line is opened.
        if (at_key_action_)
          at_key_action_();
        else
          fs::remove("buser.dat");
      });
    };
    return RunVisit(*ctx_);
  }

  // The one line the last visit logged, split into its fields.
  std::vector<std::string> Logged() {
    const std::string text = test::ReadFile("visits.log");
    // A line without its newline would run into the one appended next.
    EXPECT_TRUE(!text.empty() && text.back() == '\n') << text;
    const auto lines = Lines(text);
    EXPECT_EQ(lines.size(), 1u) << text;
    // The log is appended to, so it is removed here to let the next visit's line stand alone.
    fs::remove("visits.log");
    // Without a line the check above has already failed. Seven empty fields keep the callers'
    // indexing within bounds.
    return lines.empty() ? std::vector<std::string>(7) : Fields(lines.back());
  }

  std::optional<test::ScratchDir> scratch_;
  std::unique_ptr<FakeClock> clock_;
  std::unique_ptr<ScriptedKeyboard> keyboard_;
  std::unique_ptr<Context> ctx_;
  std::unique_ptr<ScriptedLine> scripted_;
  // The command line of the next visit, which names the drop file.
  std::string tail_ = "door.sys";
  char at_key_ = 0;
  // What happens when the line takes at_key_; the player file goes if empty.
  std::function<void()> at_key_action_;
  bool open_fails_ = false;
};

// `admitted` tells whether money is expected in the log. `rounds` counts finished hands only, as
// the fixture leaves the hang-up rule at its default.
struct WayOut {
  const char* name;
  std::string keys;
  double hang_up_after;  // seconds; -1: never
  const char* minutes;
  const char* outcome;
  bool admitted;
  int rounds;
};

TEST_F(VisitLogTest, EveryWayOutLogsOneLineWithItsOutcome) {
  std::string whole = kAdmit;
  const char* lowest[] = {"3", "6", "9", "12", "15", "18", "21", "30"};
  // Card and percentage go up together: the last pass, i = 7, types "b830\r\r".
  for (int i = 0; i < 8; ++i)
    whole += Hand(static_cast<char>('1' + i), lowest[i]);
  // Where the keys stop decides the prompt at which the visit ends. After Hand('1') + "b2" the
  // second hand is open but unfinished, so one round is expected.
  const WayOut cases[] = {
      {"whole game", whole + " ", -1, "60", "finished", true, 8},
      {"quit in round 1", kAdmit + "q\r ", -1, "60", "quit", true, 0},
      {"time-out at the menu", kAdmit, -1, "60", "inactivity", true, 0},
      {"carrier lost at the menu", kAdmit, 30, "60", "hangup", true, 0},
      {"time-out at the refusal prompt", kAdmit + Hand('1') + "q", -1, "60", "inactivity", true, 1},
      {"time-out inside a hand", kAdmit + Hand('1') + "b2", -1, "60", "inactivity", true, 1},
      {"carrier lost inside a hand", kAdmit + "b1", 30, "60", "hangup", true, 0},
      {"time up", kAdmit, -1, "1", "timeup", true, 0},
      {"declined at the continue question", "n", -1, "60", "declined", false, 0},
      {"carrier lost at the continue question", "", 5, "60", "hangup", false, 0},
      {"time-out at the continue question", "", -1, "60", "inactivity", false, 0},
  };
  // The date is fixed by the fake clock, but the time moves on with the prompts and the offset is
  // not set here, so both are matched by shape.
  const std::regex when(R"(2026-06-15T\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
  for (const WayOut& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases use the same caller and date. A record left by the case before would get him
    // refused.
    fs::remove("buser.dat");
    test::WriteFile("door.sys", DoorSys("Log Caller", c.minutes));
    EXPECT_EQ(Run(c.keys, "visits.log", c.hang_up_after), 0);
    const auto f = Logged();
    ASSERT_EQ(f.size(), 7u);
    EXPECT_TRUE(std::regex_match(f[kWhen], when)) << f[kWhen];
    EXPECT_EQ(f[kDropFile], "door.sys");
    EXPECT_EQ(f[kCaller], "Log Caller");
    EXPECT_EQ(f[kOutcome], c.outcome);
    // A new caller enters with 1000. One who was not admitted has empty money fields, not zeros.
    EXPECT_EQ(f[kMoneyIn], c.admitted ? "1000" : "");
    // The money as saved: the entry money after a prompt's time-out.
    EXPECT_EQ(f[kMoneyOut], c.admitted ? ctx_->game.Money : "");
    EXPECT_EQ(f[kRounds], std::to_string(c.rounds));
  }
}

TEST_F(VisitLogTest, ASecondVisitTheSameDayIsLoggedAsRefused) {
  Run(kAdmit + "q\r ");
  // Checks and removes the first visit's line, so the next call sees the refusal alone.
  Logged();
  EXPECT_EQ(Run(""), 0);
  const auto f = Logged();
  EXPECT_EQ(f[kOutcome], "refused");
  EXPECT_EQ(f[kMoneyIn], "");
  EXPECT_EQ(f[kMoneyOut], "");
}

TEST_F(VisitLogTest, ASaveBehindAStoppedReaderIsLoggedAsJournaledAndKeptForTheNextStart) {
  // Optional, so that the reader starts in the middle of the visit, when the line hands over 'q',
  // and not before the caller is admitted.
  std::optional<test::StoppedReader> reader;
  at_key_ = 'q';
  at_key_action_ = [&reader] { reader.emplace(); };
  // Real time, not the fake clock: the save must stop waiting for the reader by itself within
  // eight seconds.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(kAdmit + "qy "), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
  ASSERT_TRUE(reader && reader->stopped());
  // Copied because the next Run() replaces the context.
  const std::string money = ctx_->game.Money;
  auto f = Logged();
  EXPECT_EQ(f[kOutcome], "journaled");
  EXPECT_EQ(f[kMoneyOut], money);
  // The player file without the journaled visit, held against its state after the next start.
  const std::string unsaved = test::ReadFile("buser.dat");
  reader->Kill();
  // The same caller the same day: his journaled visit counts, so he is refused.
  at_key_ = 0;
  EXPECT_EQ(Run(""), 0);
  f = Logged();
  EXPECT_EQ(f[kOutcome], "refused");
  const std::string players = test::ReadFile("buser.dat");
  // Exactly one record: the journal must change the caller's own and not append a second.
  ASSERT_EQ(players.size(), kRecordSize);
  EXPECT_EQ(DecodeRecord(players).Money, money) << "the journal applied by that start";
  EXPECT_NE(players, unsaved);
}

// An empty `arrange` leaves the fixture's files as they are, and an `at_key` of 0 leaves the
// player file alone.
struct Failure {
  const char* name;
  const char* tail;               // the command line
  std::function<void()> arrange;  // before the visit
  char at_key;                    // the player file goes when the line takes this key
  std::string keys;
  const char* reason;  // "<dir>" stands for the visit's working directory
  bool caller_known;
};

TEST_F(VisitLogTest, ErrorsAreLoggedAndReportedWithTheirFile) {
  // clang-format off
  const Failure cases[] = {
      {"no drop file", "door.sys", [] { fs::remove("door.sys"); }, 0, "",
       "door.sys: No such file or directory", false},
      {"a drop file of no known kind", "caller.txt", [] { fs::rename("door.sys", "caller.txt"); },
       0, "", "caller.txt: not a known kind of drop file", false},
      {"a drop file cut short", "door.sys", [] { test::WriteFile("door.sys", "COM1:\r\n2400\r\n"); },
       0, "", "door.sys: too few lines for a drop file of its kind", false},
      {"no title screen", "door.sys", [] { fs::remove("brixoin.ans"); }, 0, "",
       "<dir>/brixoin.ans: No such file or directory", false},
      // A new caller's record cannot be appended: the critical error.
      {"the player file gone at admission", "door.sys", {}, 'y', kAdmit,
       "BUSER.DAT: No such file or directory", true},
      {"the player file gone at the save", "door.sys", {}, 'q', kAdmit + "qy",
       "BUSER.DAT: No such file or directory", true},
  };
  // clang-format on
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases remove or rename files, so each gets a new directory. at_key_action_ stays
    // empty, which selects the removal of buser.dat.
    SetUp();
    // Calling an empty std::function would throw.
    if (c.arrange)
      c.arrange();
    at_key_ = c.at_key;
    tail_ = c.tail;
    EXPECT_EQ(Run(c.keys), 1);
    std::string reason = c.reason;
    // The scratch directory is known only at run time. The marker is five characters long, hence
    // the 5.
    if (reason.starts_with("<dir>"))
      reason.replace(0, 5, fs::current_path().string());
    EXPECT_EQ(FailureReason(*ctx_, 1), reason);
    const auto f = Logged();
    ASSERT_EQ(f.size(), 7u);
    EXPECT_EQ(f[kOutcome], "error: " + reason);
    // The name is missing in the title-screen case too, although its drop file is complete.
    EXPECT_EQ(f[kCaller], c.caller_known ? "Log Caller" : "");
  }
}

TEST_F(VisitLogTest, ALineThatCannotBeOpenedNamesTheLine) {
  // door.sys names COM1:, yet the reason names the line the visit really tried to open.
  const std::string kUnusableStdio =
      "standard input and output: not a line that can be used (stdio, fd:N, telnet:N or a device)";
  open_fails_ = true;
  EXPECT_EQ(Run(""), 1);
  EXPECT_EQ(FailureReason(*ctx_, 1), kUnusableStdio);
  EXPECT_EQ(Logged()[kOutcome], "error: " + kUnusableStdio);
  // What a lower layer said of the error comes first.
  ctx_->error_detail = "/dev/ttyS9: No such file or directory";
  EXPECT_EQ(FailureReason(*ctx_, 1), "/dev/ttyS9: No such file or directory");
  // A status of 0 has no reason, even with error_detail still set.
  EXPECT_EQ(FailureReason(*ctx_, 0), "");
}

TEST_F(VisitLogTest, FieldsNeverHoldControlCharacters) {
  // 13 h, 5 min and 9.7 s: the stamp must show 13:05:09, with the fraction cut and not rounded.
  FakeClock clock(13 * 3600 + 5 * 60 + 9.7, "06-15-2026");
  clock.SetUtcOffset(3600);
  Context ctx;
  ctx.io.clock = &clock;
  // The leading blanks are dropped and the tab becomes a question mark. Left in, it would start a
  // new field.
  ctx.command_tail = "  /bbs/node\t1/door.sys";
  // Each control byte becomes one question mark, so "\r\n" gives two and 0x7f one. The bytes 0x8e
  // and 0x84 pass unchanged.
  ctx.session.CallerName = "Tab\tEsc\x1b[2J\r\nDel\x7f\x8e\x84";
  ctx.game.StartMoney = "1000";
  ctx.game.Money = "1520.5";
  ctx.visit.rounds = 3;
  ctx.visit.outcome = VisitOutcome::kError;
  ctx.error_detail = "BUSER.DAT: bad\nline";
  EXPECT_EQ(VisitLogLine(ctx, 1),
            "2026-06-15T13:05:09+01:00\t/bbs/node?1/door.sys\tTab?Esc?[2J??Del?\x8e\x84\t"
            "error: BUSER.DAT: bad?line\t1000\t1520.5\t3\n");
}

// The time in ISO 8601 with the clock's offset, east and west of UTC, and
// read back in that form and the older one without an offset.
TEST(VisitStampTest, TheOffsetFromUtcIsWrittenAndBothFormsAreRead) {
  // Offsets in seconds. -(3 * 3600 + 30 * 60) is -12600 and must give -03:30, the sign standing
  // for hours and minutes together.
  const std::pair<long, const char*> cases[] = {
      {0, "2026-12-24T19:12:03+00:00"},
      {3600, "2026-12-24T19:12:03+01:00"},
      {-(3 * 3600 + 30 * 60), "2026-12-24T19:12:03-03:30"},
      {5 * 3600 + 45 * 60, "2026-12-24T19:12:03+05:45"},
  };
  for (const auto& [offset, stamp] : cases) {
    FakeClock clock(19 * 3600 + 12 * 60 + 3.9, "12-24-2026");
    clock.SetUtcOffset(offset);
    EXPECT_EQ(VisitStamp(clock), stamp);
    EXPECT_TRUE(ParseVisitLogLine(std::string(stamp) + "\td\tAnn\tquit\t1\t1\t0").entry) << stamp;
  }
  EXPECT_TRUE(ParseVisitLogLine("2026-12-24 19:12:03\td\tAnn\tquit\t1\t1\t0").entry);
  // In turn: a T without an offset, a blank with one, a one-digit hour, a wrong sign and an hour
  // out of range.
  for (const char* stamp :
       {"2026-12-24T19:12:03", "2026-12-24 19:12:03+01:00", "2026-12-24T19:12:03+1:00",
        "2026-12-24T19:12:03*01:00", "2026-12-24T19:12:03+25:00"})
    EXPECT_FALSE(ParseVisitLogLine(std::string(stamp) + "\td\tAnn\tquit\t1\t1\t0").entry) << stamp;
}

TEST_F(VisitLogTest, LinesAreAppendedToAFileCreatedAsTheUmaskGives) {
  // With 022 a file created as 0666 ends up as 0644, the permissions expected below. The umask
  // belongs to the whole process, so it is put back before any check can leave the test.
  const mode_t old = umask(022);
  Run(kAdmit + "q\r ");
  // Another name, since the first caller would be refused on the same day.
  test::WriteFile("door.sys", DoorSys("Second Caller"));
  Run(kAdmit + "q\r ");
  umask(old);
  EXPECT_EQ(fs::status("visits.log").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  const auto lines = Lines(test::ReadFile("visits.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Fields(lines[0])[kCaller], "Log Caller");
  EXPECT_EQ(Fields(lines[1])[kCaller], "Second Caller");

  // No path, no log.
  fs::remove("visits.log");
  // door.sys still names the second caller, who would otherwise be refused.
  fs::remove("buser.dat");
  Run(kAdmit + "q\r ", "");
  EXPECT_FALSE(fs::exists("visits.log"));
}

TEST_F(VisitLogTest, ALogThatCannotBeWrittenChangesNothing) {
  const std::string keys = kAdmit + "b1";
  // The visit without a log is the measure for the ones below.
  EXPECT_EQ(Run(keys, ""), 0);
  const std::string sent = scripted_->Sent();
  const std::string record = test::ReadFile("buser.dat");
  const double elapsed = clock_->Elapsed();

  // Opening a FIFO without a reader for writing blocks in the ordinary mode, so this case shows
  // that the visit does not hang on its log.
  ASSERT_EQ(mkfifo("nobody-reads", 0644), 0);
  fs::create_directory("a-directory");
  // /dev/full can be opened and fails at the write, while the missing directory and the plain
  // directory already fail at the open.
  for (const char* log : {"no/such/dir/visits.log", "nobody-reads", "a-directory", "/dev/full"}) {
    SCOPED_TRACE(log);
    fs::remove("buser.dat");
    EXPECT_EQ(Run(keys, log), 0);
    EXPECT_EQ(scripted_->Sent(), sent);
    EXPECT_EQ(test::ReadFile("buser.dat"), record);
    // An exact comparison, as a repeated visit takes the same fake time. Any wait on the clock
    // caused by the log would show here.
    EXPECT_EQ(clock_->Elapsed(), elapsed);
  }
}

}  // namespace
}  // namespace brixo
