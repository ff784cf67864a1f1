/*
 * Tests the call that shows a prompt and waits for one key, with keys that reach the caller's line
 * or the local keyboard at set seconds of a fake clock. The keys argument goes in as the accepted
 * set and comes back as the key taken; a time-out leaves it as it was. The return code tells an
 * answer from inactivity and from a lost carrier, and several tests let two of these meet in one
 * pass to fix which wins. Carrier loss is reported through the update_status handler or the
 * process-wide hangup mark.
 */
#include "term/input.h"

#include <gtest/gtest.h>

#include "support/visit.h"
#include "term/fossil.h"
#include "term/output.h"

namespace brixo {
namespace {

using test::FakeVisit;

// The status hook as the door installs it, reduced to the carrier report.
void InstallCarrierWatch(Context& ctx) {
  // Gives -1 in local mode, else the carrier flag. FossilStatus has to run first, or the flag
  // would come from an old status word. The lambda refers to ctx, so it must not be used after
  // that context is gone.
  ctx.handlers.update_status = [&ctx]() -> int16_t {
    if (ctx.session.LocalMode != 0)
      return -1;
    FossilStatus(ctx);
    return DecodeLineStatus(ctx.LineStatus).carrier;
  };
}

TEST(GetInput, IgnoresKeysOutsideTheSetAndReturnsTheAcceptedOne) {
  FakeVisit v;
  v.ctx.session.AnsiEnabled = 0;
  v.line->Type("x", 1);
  v.line->Type("N", 2);
  std::string keys = "yYnN\r";
  EXPECT_EQ(GetInput(v.ctx, 7, 0, "Sure?", keys, 60, 0), kAnswered);
  EXPECT_EQ(keys, "N");
  // The x was taken from the line, as nothing is pending, yet it is not echoed; the blank after
  // the prompt is added by GetInput.
  EXPECT_EQ(v.Sent(), "Sure? N\r\n");
  EXPECT_EQ(v.line->Pending(), 0u);
}

TEST(GetInput, EchoDependsOnTheEraseFlag) {
  struct Case {
    int16_t erase;
    char key;
    std::string echo;  // what follows the prompt before any erase text
  };
  // With erase 0 the echo is followed by a line end, and Enter is echoed as a blank. With erase 1
  // no line end is sent: y is echoed and rubbed out from there, while Enter has no echo at all.
  for (const Case& c : {Case{0, '\r', " \r\n"}, Case{0, 'y', "y\r\n"}, Case{1, 'y', "y\b "},
                        Case{1, '\r', "\b "}}) {
    FakeVisit v;
    v.ctx.session.AnsiEnabled = 0;
    v.line->Type(std::string(1, c.key));
    std::string keys = "yn\r";
    EXPECT_EQ(GetInput(v.ctx, 7, 0, "Q?", keys, 60, c.erase), kAnswered);
    EXPECT_EQ(keys, std::string(1, c.key));
    EXPECT_EQ(v.Sent().substr(0, 3 + c.echo.size()), "Q? " + c.echo)
        << c.erase << " " << static_cast<int>(c.key);
  }
}

TEST(GetInput, TimeOutIsCountedFromThePromptDespiteWrongKeys) {
  FakeVisit v;
  // Wrong keys come at 0, 5 and so on up to 55 seconds. If each restarted the count, the wait
  // would last until 115 seconds.
  for (int i = 0; i < 12; ++i)
    v.line->Type("x", 5.0 * i);
  std::string keys = "yn";
  EXPECT_EQ(GetInput(v.ctx, 7, 0, "Q?", keys, 60, 0), kInactivity);
  EXPECT_EQ(keys, "yn");
  EXPECT_NEAR(v.clock.Elapsed(), 60, 0.6);
}

TEST(GetInput, TimeOutAcrossMidnight) {
  // The wait starts at 23:59:50, so its end has a smaller time of day than its start and plain
  // subtraction would go negative.
  FakeVisit v(false, 23 * 3600 + 59 * 60 + 50);
  std::string keys = "y";
  EXPECT_EQ(GetInput(v.ctx, 7, 0, "Q?", keys, 60, 0), kInactivity);
  EXPECT_NEAR(v.clock.TimeOfDay(), 50, 0.6);  // 00:00:50
}

TEST(GetInput, TakesABurstWithoutSleepingAndTheTimeOutStaysOnTime) {
  FakeVisit v;
  // The y stands behind 5000 wrong keys. A sleep for each of them would push the answer far past
  // second 2.
  v.line->Type(std::string(5000, 'x') + "y", 2);
  std::string keys = "y";
  EXPECT_EQ(GetInput(v.ctx, 7, 0, "Q?", keys, 180, 0), kAnswered);
  EXPECT_NEAR(v.clock.Elapsed(), 2, 0.01);

  FakeVisit late;
  late.line->Type(std::string(5000, 'x'), 30);
  // The answer above left keys as "y", so the string serves as the accepted set again.
  EXPECT_EQ(GetInput(late.ctx, 7, 0, "Q?", keys, 60, 0), kInactivity);
  EXPECT_NEAR(late.clock.Elapsed(), 60, 0.6);
}

TEST(GetInput, LostCarrierEndsInTheFirstPassButNotInLocalMode) {
  FakeVisit remote;
  InstallCarrierWatch(remote.ctx);
  remote.line->SetCarrier(false);
  std::string keys = "y";
  EXPECT_EQ(GetInput(remote.ctx, 7, 0, "Q?", keys, 60, 0), kCarrierLost);
  // No sleep at all means that the carrier is looked at before the first pause.
  EXPECT_EQ(remote.clock.Sleeps(), 0);

  FakeVisit local(true);
  // 0 is the value that means a lost carrier, yet a local visit must wait out its 5 seconds.
  local.ctx.handlers.update_status = [] { return int16_t{0}; };
  local.line->SetCarrier(false);
  EXPECT_EQ(GetInput(local.ctx, 7, 0, "Q?", keys, 5, 0), kInactivity);
}

TEST(GetInput, HangupSignalEndsALocalVisitAsALostCarrier) {
  FakeVisit local(true);
  InstallCarrierWatch(local.ctx);
  std::string keys = "y";
  // The installed handler returns -1 in local mode, so only the mark itself can end this wait.
  MarkHangup();
  const int16_t abort = GetInput(local.ctx, 7, 0, "Q?", keys, 60, 0);
  ClearHangupForTest();
  EXPECT_EQ(abort, kCarrierLost);
  EXPECT_EQ(local.clock.Sleeps(), 0);
}

TEST(GetInput, CarrierLostWinsOverTimeOutAndAKeyOfTheSamePassIsKept) {
  // Seconds count as rounded: the start rounds down to a whole second, and 9.25 later the fraction
  // is .5, which rounds up and makes 10. The key and the hangup are set to that same moment, so
  // one pass meets all three.
  FakeVisit v(false, 12 * 3600 + 0.25);  // the time-out falls due at +9.25 s
  v.ctx.session.AnsiEnabled = 0;
  InstallCarrierWatch(v.ctx);
  v.line->Type("y", 9.25);
  v.line->HangUp(9.25);
  std::string keys = "y";
  EXPECT_EQ(GetInput(v.ctx, 7, 0, "Q?", keys, 10, 0), kCarrierLost);
  EXPECT_EQ(keys, "y");
}

TEST(GetInput, LocalKeyBeatsTheCallersKeyOfTheSamePass) {
  FakeVisit v;
  v.line->Type("y", 1);
  v.keyboard.Press("n", 1);
  std::string keys = "yn";
  EXPECT_EQ(GetInput(v.ctx, 7, 0, "Q?", keys, 60, 0), kAnswered);
  EXPECT_EQ(keys, "n");
  EXPECT_EQ(v.line->Pending(), 0u);  // the caller's key was taken and lost
}

TEST(GetInput, MenuPromptIsErasedOnBothScreens) {
  FakeVisit v;
  const std::string prompt = "Round 1 (Payback is 1:1), Enter your choice: ";
  MoveCursor(v.ctx, 21, 1);
  v.line->Type("b", 3);
  std::string keys = "bBqQiIhH";
  EXPECT_EQ(GetInput(v.ctx, 14, 0, prompt, keys, 180, 1), kAnswered);
  EXPECT_EQ(keys, "b");

  const std::string sent = v.Sent();
  // N is the prompt, its blank and the echo.
  const size_t n = prompt.size() + 2;
  // Traced with n = 47: the cursor stands in column 48 and the first "\b " blanks column 47. Each
  // "\b\b " then blanks one column further left, and step 46 blanks column 1 and leaves the cursor
  // in column 2. Step 47 ends with an extra backspace in column 1, and step 48 blanks that column
  // again, so the cursor rests in column 2.
  std::string erase = "\b ";
  for (size_t i = 1; i <= n + 1; ++i)
    erase += i == n ? "\b\b \b" : "\b\b ";
  EXPECT_EQ(sent, "\x1b[21;1H\x1b[1;33;40m" + prompt + " b" + erase);

  // The caller's terminal, modelled by the console's own interpreter.
  Console caller;
  for (char c : sent)
    caller.AnsiWrite(static_cast<uint8_t>(c));
  for (const Console* screen : {&caller, &v.ctx.io.console}) {
    EXPECT_EQ(screen->RowText(21), std::string(80, ' '));
    EXPECT_EQ(screen->Row(), 21);
    EXPECT_EQ(screen->Col(), 2);
  }
  // The echo stayed up for the 12-tick pause before the erase.
  EXPECT_GE(v.clock.Elapsed(), 3 + 11 / kTicksPerSecond);
}

TEST(GetInput, EveryByteIsJustAKey) {
  for (int value = 0; value <= 255; ++value) {
    // DEL from the caller is Backspace.
    const char key = value == kDelete ? kBackspace : static_cast<char>(value);
    FakeVisit v;
    v.line->Type(std::string(1, static_cast<char>(value)));
    v.line->Type("q", 0.5);
    std::string keys = "q";
    if (value != 255)
      keys += key;  // 255 also means "nothing waiting"
    // For 255 it is the later q that answers. The other values are in the set themselves and are
    // taken first.
    ASSERT_EQ(GetInput(v.ctx, 7, 0, "Q?", keys, 5, 1), kAnswered) << value;
    EXPECT_EQ(keys, std::string(1, value == 255 ? 'q' : key)) << value;
  }
  for (int value = 0; value <= 255; ++value) {
    FakeVisit v(true);
    v.keyboard.Press(std::string(1, static_cast<char>(value)));
    std::string keys = "q";
    // From the local keyboard no byte but q may be accepted, nor may one cut the wait short.
    ASSERT_EQ(GetInput(v.ctx, 7, 0, "Q?", keys, 1, 1), value == 'q' ? kAnswered : kInactivity)
        << value;
  }
}

TEST(ElapsedSeconds, CountsOnTheSteadyClockAcrossMidnightAndWallClockSteps) {
  struct Case {
    double start;    // time of day when the wait begins
    double advance;  // seconds that pass
    double step;     // the wall clock's step meanwhile
    int16_t elapsed;
  };
  // Seconds are rounded before they are subtracted: 40.4 counts as 40, 100.4 as 100 and 100.6 as
  // 101, which gives 60 and 61. In the case with step -30 the wall clock ends at 30, before its
  // start at 40, and still 20 seconds are counted.
  for (const Case& c : {Case{86395, 10, 0, 10}, Case{40.4, 60, 0, 60}, Case{40.4, 60.2, 0, 61},
                        Case{40, 20, -30, 20}, Case{40, 20, 3600, 20}, Case{7000, 5, -3600, 5}}) {
    FakeVisit v(false, c.start);
    const int32_t start = v.ctx.io.SteadySecond();
    v.clock.Advance(c.advance);
    v.clock.StepWall(c.step);
    EXPECT_EQ(ElapsedSeconds(v.ctx, start), c.elapsed) << c.start << " + " << c.advance;
  }
}

}  // namespace
}  // namespace brixo
