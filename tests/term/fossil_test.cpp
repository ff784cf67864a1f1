/*
 * Tests the serial-line layer against a scripted line and a fake clock, both held by a FakeVisit.
 * The tests open, close, read and write the line in ctx.io.line, then compare what the line noted
 * with what the context holds. Two context fields carry results between calls: LineStatus, a word
 * that DecodeLineStatus splits into flags, and output_stalled, which marks a line that stopped
 * taking bytes and makes later status reports say the carrier is lost.
 */
#include "term/fossil.h"

#include <gtest/gtest.h>

#include "support/visit.h"

namespace brixo {
namespace {

using test::FakeVisit;

// A line whose transmit buffer takes nothing until `refusals` offers failed.
class RefusingLine : public ScriptedLine {
 public:
  RefusingLine(FakeClock& clock, int refusals) : ScriptedLine(clock), refusals_(refusals) {}
  bool SendChar(uint8_t ch) override {
    ++offers;
    // The count is raised before the comparison, so with refusals_ at 5 the offers 1 to 5 fail and
    // offer 6 goes through.
    if (refusals_ < 0 || offers <= refusals_)
      return false;
    return ScriptedLine::SendChar(ch);
  }
  // Refused offers count too, so a byte that was dropped without being offered can be told from
  // one the line turned down.
  int offers = 0;

 private:
  int refusals_;  // -1: never takes anything
};

TEST(FossilInit, ReportsFailureForEveryWayTheLineCannotBeHad) {
  enum class Kind { kNoHandler, kNull, kOpenFails, kOpens };
  struct Case {
    Kind kind;
    int16_t failed;
  };
  for (const Case& c : {Case{Kind::kNoHandler, 1}, Case{Kind::kNull, 1}, Case{Kind::kOpenFails, 1},
                        Case{Kind::kOpens, 0}}) {
    FakeVisit v;
    // The visit comes with a line; without this reset a line found after the call need not be one
    // that FossilInit put there.
    v.ctx.io.line.reset();
    v.ctx.session.ComPort = 2;
    // No port has this number, so it is still here at the end only if open_line was not called.
    int port_asked = -1;
    if (c.kind != Kind::kNoHandler) {
      v.ctx.handlers.open_line = [&](int port) -> std::unique_ptr<Line> {
        port_asked = port;
        if (c.kind == Kind::kNull)
          return nullptr;
        auto line = std::make_unique<ScriptedLine>(v.clock);
        // Here the handler does return a line, but opening it fails; FossilInit must then report 1
        // and leave ctx.io.line null.
        line->SetOpenFails(c.kind == Kind::kOpenFails);
        return line;
      };
    }
    v.ctx.LineStatus = 0;
    EXPECT_EQ(FossilInit(v.ctx), c.failed) << static_cast<int>(c.kind);
    EXPECT_EQ(v.ctx.io.line != nullptr, c.failed == 0);
    // The opened line's status is recorded at once, carrier included.
    EXPECT_EQ(v.ctx.LineStatus, c.failed == 0 ? v.ctx.io.line->Status() : 0);
    EXPECT_EQ(DecodeLineStatus(v.ctx.LineStatus).carrier, c.failed == 0 ? 1 : 0);
    EXPECT_EQ(port_asked, c.kind == Kind::kNoHandler ? -1 : 1);  // COM2 is port 1
  }
}

TEST(FossilDeinit, ClosesOnceAndIsSafeToRepeat) {
  // Counts closes outside the line, which deinit destroys.
  class CountingLine : public ScriptedLine {
   public:
    CountingLine(FakeClock& clock, int& closes) : ScriptedLine(clock), closes_(closes) {}
    void Close() override {
      ++closes_;
      ScriptedLine::Close();
    }

   private:
    int& closes_;
  };
  FakeVisit v;
  int closes = 0;
  v.ctx.io.line = std::make_unique<CountingLine>(v.clock, closes);
  FossilDeinit(v.ctx);
  // The first call left the pointer null, so this one must cope with having no line.
  FossilDeinit(v.ctx);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(v.ctx.io.line, nullptr);
}

TEST(FossilFlowControl, PassesMaskFourAsEight) {
  // The first pair spells out the type that the bare braces after it take. Masks 4 and 8 both
  // reach the line as 8.
  for (auto [mask, passed] : {std::pair{1, 1}, {2, 2}, {4, 8}, {8, 8}}) {
    FakeVisit v;
    FossilFlowControl(v.ctx, static_cast<int16_t>(mask));
    EXPECT_EQ(v.line->LastFlowMask(), passed) << mask;
  }
}

TEST(DecodeLineStatus, MapsEachBitToItsFlag) {
  EXPECT_EQ(DecodeLineStatus(0x0080).carrier, 1);
  LineFlags only_carrier = DecodeLineStatus(0x0080);
  EXPECT_EQ(only_carrier.input_ready + only_carrier.overrun + only_carrier.holding_empty +
                only_carrier.shift_empty,
            0);
  EXPECT_EQ(DecodeLineStatus(0x0000).carrier, 0);
  // 0x6380 is 0x4000 + 0x2000 + 0x0200 + 0x0100 + 0x0080, five bits for the five flags.
  LineFlags all = DecodeLineStatus(0x6380);
  EXPECT_EQ(all.input_ready, 1);
  EXPECT_EQ(all.overrun, 1);
  EXPECT_EQ(all.holding_empty, 1);
  EXPECT_EQ(all.shift_empty, 1);
  EXPECT_EQ(all.carrier, 1);
}

TEST(FossilStatus, CarrierFollowsLineStallAndHangupSignal) {
  {
    FakeVisit v;
    FossilStatus(v.ctx);
    EXPECT_EQ(DecodeLineStatus(v.ctx.LineStatus).carrier, 1);
    v.line->HangUp();
    FossilStatus(v.ctx);
    EXPECT_EQ(DecodeLineStatus(v.ctx.LineStatus).carrier, 0);
  }
  {
    FakeVisit v;
    // The line still has its carrier; the stall flag alone must take the bit out of the recorded
    // word.
    v.ctx.output_stalled = true;
    FossilStatus(v.ctx);
    EXPECT_EQ(DecodeLineStatus(v.ctx.LineStatus).carrier, 0);
    EXPECT_NE(v.ctx.LineStatus, 0);  // the other bits stay as the line gave them
  }
  {
    FakeVisit v;
    // The mark belongs to the process and not to the visit, so it is cleared before the check;
    // left set, it would carry over into later tests.
    MarkHangup();
    FossilStatus(v.ctx);
    ClearHangupForTest();
    EXPECT_EQ(DecodeLineStatus(v.ctx.LineStatus).carrier, 0);
  }
  {
    FakeVisit v;
    v.ctx.io.line.reset();
    FossilStatus(v.ctx);
    EXPECT_EQ(v.ctx.LineStatus, 0);
  }
}

TEST(ReceiveKey, TakesOneByteAtATimeAndMinusOneWhenEmpty) {
  FakeVisit v;
  EXPECT_EQ(ReceiveKey(v.ctx), -1);
  // The length is given because the text holds a NUL. Its bytes are 255, 0 and 'a'; 255 must come
  // back as a positive int, since sign extension would turn it into the -1 that means nothing is
  // waiting.
  v.line->Type(std::string("\xff\0a", 3));
  EXPECT_EQ(FossilPeek(v.ctx), 255);
  EXPECT_EQ(v.line->Pending(), 3u);  // a peek takes nothing
  EXPECT_EQ(ReceiveKey(v.ctx), 255);
  EXPECT_EQ(ReceiveKey(v.ctx), 0);
  EXPECT_EQ(ReceiveKey(v.ctx), 'a');
  EXPECT_EQ(ReceiveKey(v.ctx), -1);
  v.ctx.io.line.reset();
  EXPECT_EQ(ReceiveKey(v.ctx), -1);
}

TEST(FossilPrint, InterpretsLocallyAndSendsOnlyWhenRemote) {
  const std::string text = "\x1b[2;3HAB";
  for (bool local : {false, true}) {
    FakeVisit v(local);
    // The escape puts the console's cursor at row 2, column 3, so A and B land in columns 3 and 4,
    // while a remote line gets the escape as raw bytes.
    FossilPrint(v.ctx, text);
    EXPECT_EQ(v.ctx.io.console.At(2, 3).ch, 'A');
    EXPECT_EQ(v.ctx.io.console.At(2, 4).ch, 'B');
    EXPECT_EQ(v.Sent(), local ? "" : text);
  }
}

TEST(FossilSetLine, StoresTheLinesAnswer) {
  FakeVisit v;
  // Cleared so that the carrier bit checked below can only come from the line's answer.
  v.ctx.LineStatus = 0;
  FossilSetLine(v.ctx, 0xE3);
  EXPECT_EQ(v.line->LastParameters(), 0xE3);
  EXPECT_EQ(DecodeLineStatus(v.ctx.LineStatus).carrier, 1);
}

TEST(SendByte, WaitsForRoomBySleeping) {
  FakeVisit v;
  auto owned = std::make_unique<RefusingLine>(v.clock, 5);
  // The context takes ownership next; this pointer is good only while the context keeps that line.
  RefusingLine* line = owned.get();
  v.ctx.io.line = std::move(owned);
  SendByte(v.ctx, 'x');
  EXPECT_EQ(line->Sent(), "x");
  // Five refusals and the offer that succeeds, with one sleep after each refusal.
  EXPECT_EQ(line->offers, 6);
  EXPECT_EQ(v.clock.Sleeps(), 5);
  EXPECT_FALSE(v.ctx.output_stalled);
}

TEST(SendByte, StalledLineCountsAsLostCarrierAndLaterBytesAreDropped) {
  FakeVisit v;
  auto owned = std::make_unique<RefusingLine>(v.clock, -1);
  RefusingLine* line = owned.get();
  v.ctx.io.line = std::move(owned);
  SendByte(v.ctx, 'x');
  EXPECT_TRUE(v.ctx.output_stalled);
  EXPECT_EQ(DecodeLineStatus(v.ctx.LineStatus).carrier, 0);
  EXPECT_NEAR(v.clock.Elapsed(), kSendStallSeconds, 0.5);
  // One sleep per kPassMillis over the whole stall time, with 2 to spare, so the wait may not be
  // made of shorter sleeps.
  EXPECT_LE(v.clock.Sleeps(), kSendStallSeconds * 1000 / kPassMillis + 2);

  const double stalled_at = v.clock.Elapsed();
  const int offers = line->offers;
  // Once stalled, a byte is neither offered nor waited for. Otherwise each further byte of a long
  // text would cost the full stall time again.
  SendByte(v.ctx, 'y');
  EXPECT_EQ(line->offers, offers);
  EXPECT_EQ(v.clock.Elapsed(), stalled_at);
  FossilStatus(v.ctx);  // the line itself still claims a carrier
  EXPECT_EQ(DecodeLineStatus(v.ctx.LineStatus).carrier, 0);
}

TEST(SendByte, DropsBytesWithNoLine) {
  FakeVisit v;
  v.ctx.io.line.reset();
  SendByte(v.ctx, 'x');
  EXPECT_EQ(v.clock.Sleeps(), 0);
  EXPECT_FALSE(v.ctx.output_stalled);
}

}  // namespace
}  // namespace brixo
