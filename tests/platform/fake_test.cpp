#include <gtest/gtest.h>

#include <memory>

#include "platform/fake.h"
#include "platform/platform.h"

namespace brixo {
namespace {

TEST(FakePlatform, ScriptedKeysArriveWhenTheClockReachesThem) {
  FakeClock clock;
  ScriptedLine line(clock);
  line.Type("ab");
  line.Type("c", 2.0);
  EXPECT_EQ(line.Receive(), 'a');
  EXPECT_EQ(line.Peek(), 'b');
  EXPECT_EQ(line.Receive(), 'b');
  EXPECT_EQ(line.Receive(), -1);
  clock.Advance(2.0);
  EXPECT_EQ(line.Receive(), 'c');
}

// The epoch seconds agree with the date, the time of day and the offset.
TEST(FakePlatform, EpochSecondsAreTheLocalDateAndTimeLessTheOffset) {
  FakeClock noon;  // 12:00 on 06-15-2026
  noon.SetUtcOffset(3600);
  EXPECT_EQ(noon.EpochSeconds(), 1781521200);  // 2026-06-15 11:00:00 UTC
  FakeClock early(30.0, "06-15-2026");
  early.SetUtcOffset(-7200);
  EXPECT_EQ(early.EpochSeconds(), 1781488830);  // 02:00:30 UTC
  early.Advance(86400.0 - 30.0);                // the time of day wraps; the date is set apart
  EXPECT_EQ(early.EpochSeconds(), 1781488800);
}

TEST(FakePlatform, WaitTicksAdvancesTheFakeClockWithoutBlocking) {
  FakeClock clock;
  Platform io;
  io.clock = &clock;
  io.WaitTicks(18);
  // A wait may begin partway through a tick, so 18 tick changes can take little more than 17 whole
  // ticks.
  EXPECT_GE(clock.Elapsed(), 17 / kTicksPerSecond);
  EXPECT_LE(clock.Elapsed(), 19 / kTicksPerSecond + 0.1);
}

TEST(PlatformWait, SkipsTheSleepOnlyAfterAPassThatTookAByteWithMoreWaiting) {
  FakeClock clock(100.0);
  ScriptedLine line(clock);
  Platform io;
  io.clock = &clock;
  io.line = std::make_unique<BorrowedLine>(line);
  line.Type("abc");
  // A pass that reads nothing (a loop that leaves the line alone) sleeps.
  io.Wait(kPassMillis);
  EXPECT_EQ(clock.Sleeps(), 1);
  // Passes that take a byte do not, while more wait; the last one does.
  for (int taken = 1; taken <= 3; ++taken) {
    EXPECT_GE(io.Receive(), 0);
    io.Wait(kPassMillis);
    // After the first and second byte more are waiting, so the count stays at 1. The third empties
    // the line and the wait sleeps again, making 2.
    EXPECT_EQ(clock.Sleeps(), taken == 3 ? 2 : 1) << taken;
  }
}

TEST(PlatformWait, AnIdleSleepEndsAtTheNextSecondOrWhenAByteArrives) {
  FakeClock clock(100.25);
  ScriptedLine line(clock);
  Platform io;
  io.clock = &clock;
  io.line = std::make_unique<BorrowedLine>(line);
  io.Wait(kPassMillis);  // 100.25 rounds to 100 until 100.5
  EXPECT_EQ(clock.LastSleepMillis(), 250);
  io.Wait(kPassMillis);
  // The clock now stands at 100.5 and the rounded second next changes at 101.5, a full 1000 ms
  // away.
  EXPECT_EQ(clock.LastSleepMillis(), 1000);
  line.Type("k", 0.3);
  io.Wait(kPassMillis);
  EXPECT_NEAR(clock.Elapsed(), 1.25 + 0.3, 1e-9) << "the byte ends the sleep";
  EXPECT_EQ(io.Receive(), 'k');
}

TEST(PlatformWait, WaitTicksSleepsToTheTickChange) {
  // The starts lie at different points within a tick, yet the wait must see exactly 12 changes
  // from each.
  for (const double start : {0.0, 0.01, 0.05}) {
    FakeClock clock(start);
    Platform io;
    io.clock = &clock;
    const uint32_t first = clock.Ticks();
    io.WaitTicks(12);
    EXPECT_EQ(clock.Ticks() - first, 12u) << start;
    EXPECT_LE(clock.Steady() - TickStart(first + 12.0), 0.0011) << start;
    EXPECT_LE(clock.Sleeps(), 14) << start;  // about one a second, plus the tick
  }
}

TEST(FakePlatform, HangUpDropsTheCarrierAtItsTime) {
  FakeClock clock;
  ScriptedLine line(clock);
  line.HangUp(1.0);
  // The carrier holds until the clock reaches the scheduled second, so the script can be set up in
  // advance.
  EXPECT_TRUE(line.Status() & kStatusCarrier);
  clock.Advance(1.0);
  EXPECT_FALSE(line.Status() & kStatusCarrier);
}

}  // namespace
}  // namespace brixo
