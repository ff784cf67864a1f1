/*
 * Drives the session clock and the status line through a FakeVisit, whose clock the tests advance
 * by hand, so that minutes pass without real waiting. The usual order is to set MinutesLeft, call
 * StartSessionClock to fix entry and deadline, then call UpdateStatusLine and look at the console
 * rows, the bytes sent and the status fields. A visit that ends shows up as an ExitTaken
 * exception. The later tests cover tick delays, packed dates and how often an unanswered prompt
 * wakes.
 */
#include "door/status.h"

#include <gtest/gtest.h>

#include "support/visit.h"
#include "term/fossil.h"
#include "term/input.h"

namespace brixo {
namespace {

using test::ExitTaken;
using test::FakeVisit;

bool Contains(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST(SessionClock, EntryAndDeadlineFromTheTimeOfDay) {
  struct Case {
    double start;
    int16_t minutes;
    const char* text;
    int32_t entry;
    int32_t deadline;
  };
  // The text cuts the fraction off while the entry second rounds it: 45296.7 reads 12:34:56 but
  // counts as 45297, and 5 minutes make the deadline 45297 + 300 = 45597. A deadline past midnight
  // is not wrapped: 86340 + 600 stays 86940, above the 86400 seconds of a day.
  for (const Case& c :
       {Case{12 * 3600 + 34 * 60 + 56.7, 5, "12:34:56", 45297, 45597},
        Case{23 * 3600 + 59 * 60, 10, "23:59:00", 86340, 86940}, Case{0.2, 0, "00:00:00", 0, 0}}) {
    FakeVisit v(false, c.start);
    v.ctx.session.MinutesLeft = c.minutes;
    StartSessionClock(v.ctx);
    EXPECT_EQ(v.ctx.game.EntryTimeText, c.text);
    EXPECT_EQ(v.ctx.game.EntrySecond, c.entry) << c.text;
    EXPECT_EQ(v.ctx.game.Deadline, c.deadline) << c.text;
  }
}

TEST(StatusText, NamesCallerLineAndEntryTime) {
  FakeVisit remote(false, 9 * 3600 + 5 * 60 + 7);
  remote.ctx.session.BaudRate = 115200;
  StartSessionClock(remote.ctx);
  EXPECT_EQ(FullStatusText(remote.ctx),
            "BRIXO, a game of cards and nerve   User - Test Caller   Baud - 115200   "
            "Entered door: 09:05      Thanks for using ");
  FakeVisit local(true);
  StartSessionClock(local.ctx);
  EXPECT_TRUE(Contains(FullStatusText(local.ctx), "   LOCAL   "));
  // A name in UTF-8 is shown a glyph a character where the line speaks UTF-8,
  // and as its bytes where it speaks CP437.
  local.ctx.session.CallerName = "Zo\xC3\xAB";
  EXPECT_TRUE(Contains(FullStatusText(local.ctx), "User - Zo\xC3\xAB   "));
  local.ctx.charset = Charset::kUtf8;
  // The two UTF-8 bytes C3 AB become the one CP437 byte 89, the same letter as a single glyph.
  EXPECT_TRUE(Contains(FullStatusText(local.ctx), "User - Zo\x89   "));
}

TEST(UpdateStatusLine, RingWindowScrollsOncePerSecond) {
  FakeVisit v(true);
  v.ctx.session.CallerName = "Ann B";  // makes the full text 100 characters
  StartSessionClock(v.ctx);
  const std::string text = FullStatusText(v.ctx);
  ASSERT_EQ(text.size(), 100u);
  for (int step = 1; step <= 101; ++step) {
    // The clock jumps two seconds a step, yet the position moves by one: it counts rebuilds, not
    // seconds. After 100 steps the ring of 100 characters is used up and step 101 is back at 1.
    v.clock.Advance(2);
    EXPECT_EQ(UpdateStatusLine(v.ctx), -1);
    EXPECT_EQ(UpdateStatusLine(v.ctx), -1);  // same second: no rebuild
    ASSERT_EQ(v.ctx.status.ScrollPosition, step == 101 ? 1 : step);
    ASSERT_EQ(v.ctx.status.StatusText.size(), 80u);
    // Position 30 starts at offset 29, which leaves 71 characters to the end of the text; the
    // first 9 fill the window up to 80.
    if (step == 30) {
      EXPECT_EQ(v.ctx.status.StatusText, text.substr(29) + text.substr(0, 9));
    }
  }
  // Drawn straight into row 25, black on grey; the cursor stays put.
  EXPECT_EQ(v.Row(25), v.ctx.status.StatusText);
  EXPECT_EQ(v.ctx.io.console.At(25, 1).attr, 0x70);
  EXPECT_EQ(v.ctx.io.console.Row(), 1);
  EXPECT_EQ(v.ctx.io.console.Col(), 1);
  EXPECT_EQ(v.Sent(), "");
}

TEST(UpdateStatusLine, ReportsTheCarrierOnlyWhenRemote) {
  FakeVisit v;
  StartSessionClock(v.ctx);
  // The result is 1 with a carrier and 0 without; a local visit gives -1 whatever the line does.
  EXPECT_EQ(UpdateStatusLine(v.ctx), 1);
  v.line->HangUp();
  EXPECT_EQ(UpdateStatusLine(v.ctx), 0);
  EXPECT_EQ(DecodeLineStatus(v.ctx.LineStatus).carrier, 0);

  FakeVisit local(true);
  StartSessionClock(local.ctx);
  local.line->HangUp();
  local.ctx.LineStatus = 0x1234;
  EXPECT_EQ(UpdateStatusLine(local.ctx), -1);
  EXPECT_EQ(local.ctx.LineStatus, 0x1234);  // no status poll in local mode
}

TEST(UpdateStatusLine, TimeUpEndsTheVisitThroughExitToBbs) {
  FakeVisit v;
  // With no minutes left the deadline equals the entry second. The visit ends only once the clock
  // is past the deadline, so the first call goes through and the one a second later does not.
  v.ctx.session.MinutesLeft = 0;
  StartSessionClock(v.ctx);
  EXPECT_NO_THROW(UpdateStatusLine(v.ctx));  // still the start second
  EXPECT_EQ(v.ctx.status.TimeUpShown, 0);
  // Reading the sent bytes also empties them, so the checks below see just what the time-up call
  // sends.
  v.Sent();
  v.clock.Advance(1);
  try {
    UpdateStatusLine(v.ctx);
    FAIL() << "the visit did not end";
  } catch (const ExitTaken& e) {
    EXPECT_EQ(e.which, "ExitToBbs");
  }
  EXPECT_EQ(v.ctx.status.TimeUpShown, 1);
  EXPECT_EQ(v.Row(22).substr(0, 34), "Your time for the day has expired.");
  const std::string sent = v.Sent();
  EXPECT_TRUE(Contains(sent, "\x1b[22;1H"));
  EXPECT_TRUE(Contains(sent, "Your time for the day has expired.\r\n"));
  // One second was advanced by hand; the pause must add at least 17 of its 18 ticks, which leaves
  // one tick for rounding.
  EXPECT_GE(v.clock.Elapsed(), 1 + 17 / kTicksPerSecond);  // the 18-tick pause
}

TEST(UpdateStatusLine, WallClockStepsNeitherEndNorStretchTheTimeLimit) {
  // NTP steps, the two daylight-saving changes, and one across midnight.
  for (const double step : {-5.0, 30.0, -3600.0, 3600.0, 12 * 3600.0}) {
    FakeVisit v(false, 12 * 3600.0);
    v.ctx.session.MinutesLeft = 10;
    StartSessionClock(v.ctx);
    UpdateStatusLine(v.ctx);
    v.clock.Advance(10);
    // Only the time of day moves here, not the steady clock. The largest step takes 12:00:10 to
    // 00:00:10 of the next day.
    v.clock.StepWall(step);
    const int16_t position = v.ctx.status.ScrollPosition;
    EXPECT_NO_THROW(UpdateStatusLine(v.ctx)) << step;
    EXPECT_EQ(v.ctx.status.TwoMinuteWarned, 0) << step;
    EXPECT_EQ(v.ctx.status.ScrollPosition, position + 1) << step << ": scrolls on";
    v.clock.Advance(470);  // 480 s in: 120 left by the steady clock
    UpdateStatusLine(v.ctx);
    EXPECT_EQ(v.ctx.status.TwoMinuteWarned, 1) << step;
    // 10 + 470 + 120 = 600 seconds, exactly the ten minutes; the visit must outlast this second
    // and end in the next.
    v.clock.Advance(120);
    EXPECT_NO_THROW(UpdateStatusLine(v.ctx)) << step << ": 600 s is not yet past the deadline";
    v.clock.Advance(1);
    EXPECT_THROW(UpdateStatusLine(v.ctx), ExitTaken) << step;
  }
}

TEST(UpdateStatusLine, WarnsTwiceInTurnAndRestoresTheCursor) {
  FakeVisit v;
  // One minute left is below both limits at once. The calls must still give one warning each, the
  // two-minute one first.
  v.ctx.session.MinutesLeft = 1;
  StartSessionClock(v.ctx);
  v.ctx.io.console.SetCursor(7, 9);
  const char* two = "WARNING - less than 2 minutes remaining";
  const char* one = "WARNING! WARNING - less than 1 minute remaining";

  UpdateStatusLine(v.ctx);
  std::string sent = v.Sent();
  EXPECT_TRUE(Contains(sent, two));
  EXPECT_FALSE(Contains(sent, one));
  EXPECT_EQ(v.Row(20).substr(0, 39), two);
  EXPECT_EQ(v.ctx.io.console.Row(), 7);
  EXPECT_EQ(v.ctx.io.console.Col(), 9);
  EXPECT_TRUE(sent.ends_with("\x1b[7;9H"));

  // The clock has not moved since the last call, so a pending warning does not wait for the next
  // second as the scroll does.
  UpdateStatusLine(v.ctx);
  sent = v.Sent();
  EXPECT_TRUE(Contains(sent, one));
  EXPECT_EQ(v.Row(20).substr(0, 47), one);
  EXPECT_EQ(v.ctx.io.console.At(20, 1).attr, Attribute(29, 0));

  // 30 of the 60 seconds are left: both limits are still met, but the flags keep the caller's line
  // silent.
  v.clock.Advance(30);
  UpdateStatusLine(v.ctx);
  EXPECT_EQ(v.Sent(), "");  // each warning once
}

TEST(UpdateStatusLine, CountsOnAcrossMidnight) {
  FakeVisit v(false, 23 * 3600 + 59 * 60);
  v.ctx.session.MinutesLeft = 10;
  StartSessionClock(v.ctx);
  UpdateStatusLine(v.ctx);
  const int16_t position = v.ctx.status.ScrollPosition;
  v.clock.Advance(479);  // 00:06:59: 121 seconds left
  UpdateStatusLine(v.ctx);
  EXPECT_EQ(v.ctx.status.TwoMinuteWarned, 0);
  EXPECT_EQ(v.ctx.status.ScrollPosition, position + 1);
  v.clock.Advance(1);  // 00:07:00 counts as 86820: 120 left
  UpdateStatusLine(v.ctx);
  EXPECT_EQ(v.ctx.status.TwoMinuteWarned, 1);
  // Third rebuild since the position was noted, after 479, 1 and 2 seconds: a long gap counts as
  // one step.
  v.clock.Advance(2);
  UpdateStatusLine(v.ctx);
  EXPECT_EQ(v.ctx.status.ScrollPosition, position + 3);
}

TEST(InstallStatusLine, BecomesTheWaitingLoopsHook) {
  FakeVisit v;
  StartSessionClock(v.ctx);
  InstallStatusLine(v.ctx);
  EXPECT_EQ(CallUpdateStatus(v.ctx), 1);
  EXPECT_EQ(v.ctx.status.ScrollPosition, 1);
}

TEST(DelayTicks, WaitsTheTicksAndZeroNotAtAll) {
  FakeVisit v;
  DelayTicks(v.ctx, 0);
  EXPECT_EQ(v.clock.Sleeps(), 0);
  DelayTicks(v.ctx, 18);
  EXPECT_NEAR(v.clock.Elapsed(), 18 / kTicksPerSecond, 1 / kTicksPerSecond);
}

TEST(PackDate, PacksSevenBitsOfYear) {
  struct Case {
    int16_t month, day, year;
    uint16_t packed;
    Date back;
  };
  // Packed as (year - 1900) << 9 | (month - 1) << 5 | (day - 1): for 12/31/1999 that is 0xC600 +
  // 0x160 + 0x1E = 0xC77E. A year below 100 is taken as 19xx. The year 2028 gives 128, which does
  // not fit seven bits, so it packs as 0 and comes back as 1900.
  for (const Case& c :
       {Case{12, 31, 1999, 0xC77E, {12, 31, 1999}}, Case{12, 31, 99, 0xC77E, {12, 31, 1999}},
        Case{1, 1, 1900, 0x0000, {1, 1, 1900}},
        Case{6, 15, 2026, (126 << 9) | (5 << 5) | 14, {6, 15, 2026}},
        Case{3, 4, 2028, (2 << 5) | 3, {3, 4, 1900}}}) {
    EXPECT_EQ(PackDate(c.month, c.day, c.year), c.packed) << c.year;
    EXPECT_EQ(UnpackDate(c.packed), c.back) << c.year;
  }
}

TEST(ParseDateText, ReadsMonthDayAndYear) {
  struct Case {
    const char* text;
    Date date;
  };
  // Two-digit years count from 1900, so "05" is 1905. A lone "1" is read as the tens digit of the
  // month, giving 10, and the missing day and year count as 0.
  for (const Case& c : {Case{"07-04-1990", {7, 4, 1990}}, Case{"07-04-90x", {7, 4, 1990}},
                        Case{"12/31/2027", {12, 31, 2027}}, Case{"01-02-05", {1, 2, 1905}},
                        Case{"1", {10, 0, 1900}}}) {
    EXPECT_EQ(ParseDateText(c.text), c.date) << c.text;
  }
}

// Counts the console's refreshes: a terminal that shows it.
struct CountingMirror : Mirror {
  void Refresh(const Console&) override { ++refreshes; }
  int refreshes = 0;
};

// A prompt that nobody answers wakes once a second where a terminal shows
// the console (its status line scrolls), and otherwise only when something
// falls due: the prompt's time-out, the two warnings, the time limit.
TEST(WaitRule, WakesEverySecondOnlyWhereTheConsoleIsShown) {
  struct Case {
    const char* what;
    bool mirror;
    int16_t minutes;  // the time limit
    int16_t timeout;  // the prompt's
    // Seconds on the test clock at which the prompt should be over, by its time-out or by the time
    // limit, whichever is first: 4 minutes end at 241, well before the time-out of 600.
    double ends_at;
    int fewest, most;  // sleeps
  };
  const Case cases[] = {
      {"shown: the scroll every second", true, 60, 180, 180, 180, 182},
      {"not shown: the time-out, and the longest sleep of 60 s", false, 60, 180, 180, 3, 4},
      // 4 minutes: the warnings at 120 and 180 s, the end at 241 s.
      {"not shown: the warnings and the time limit", false, 4, 600, 241, 5, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeVisit v;
    CountingMirror mirror;
    if (c.mirror)
      v.ctx.io.mirror = &mirror;
    v.ctx.session.MinutesLeft = c.minutes;
    StartSessionClock(v.ctx);
    InstallStatusLine(v.ctx);
    std::string keys = "y";
    // Stays empty when GetInput returns by itself; a time limit leaves GetInput by the exception
    // instead, and its return value is then not checked.
    std::string way_out;
    try {
      EXPECT_EQ(GetInput(v.ctx, 7, 0, "Q?", keys, c.timeout, 0), kInactivity);
    } catch (const ExitTaken& e) {
      way_out = e.which;
    }
    EXPECT_EQ(way_out, c.minutes == 4 ? "ExitToBbs" : "");
    EXPECT_NEAR(v.clock.Elapsed(), c.ends_at, 1.1);
    // The number of sleeps shows the rule: 180 seconds take about 180 sleeps where the console is
    // shown, but only 180 / 60 = 3 where it is not.
    EXPECT_GE(v.clock.Sleeps(), c.fewest);
    EXPECT_LE(v.clock.Sleeps(), c.most);
    EXPECT_EQ(v.ctx.status.TwoMinuteWarned, c.minutes == 4 ? 1 : 0);
    EXPECT_EQ(v.ctx.status.OneMinuteWarned, c.minutes == 4 ? 1 : 0);
    if (c.mirror) {
      EXPECT_GE(mirror.refreshes, 180);
    }
  }
}

}  // namespace
}  // namespace brixo
