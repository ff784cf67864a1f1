#include <gtest/gtest.h>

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

TEST(FakePlatform, WaitTicksAdvancesTheFakeClockWithoutBlocking) {
  FakeClock clock;
  Platform io;
  io.clock = &clock;
  io.WaitTicks(18);
  EXPECT_GE(clock.Elapsed(), 17 / kTicksPerSecond);
  EXPECT_LE(clock.Elapsed(), 19 / kTicksPerSecond + 0.1);
}

TEST(FakePlatform, HangUpDropsTheCarrierAtItsTime) {
  FakeClock clock;
  ScriptedLine line(clock);
  line.HangUp(1.0);
  EXPECT_TRUE(line.Status() & kStatusCarrier);
  clock.Advance(1.0);
  EXPECT_FALSE(line.Status() & kStatusCarrier);
}

}  // namespace
}  // namespace brixo
