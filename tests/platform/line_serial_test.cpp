/*
 * Checks how a parameter byte and a flow mask become termios settings, then how SerialLine applies
 * them to a device. FramedTermios and FlowTermios return changed settings from a base, so their
 * tables need no device. The line tests use a pseudo-terminal: they open the line, pass bytes or
 * cut the connection, and compare the terminal's state with what it was before.
 */
#include "platform/line_serial.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "pty_pair.h"

namespace brixo {
namespace {

using ptytest::PtyPair;

struct FramingCase {
  uint8_t params;
  int32_t real_rate;
  speed_t speed;
  tcflag_t parity;  // PARENB and PARODD as they should stand
  bool two_stops;
  tcflag_t size;
};

// The top three bits choose the speed, the next two the parity, then one bit the stops and two the
// size. 0xBA is 101 11 0 10: 2400, even parity, one stop bit, 7 bits. 0x5F is 010 11 1 11: 300,
// even, two stops, 8 bits. A real rate that termios knows wins over the byte, so 0x03 with 115200
// gives B115200, although 0x03 alone means 19200.
TEST(SerialFraming, TheByteBecomesSpeedParityStopsAndSize) {
  const FramingCase cases[] = {
      {0xA3, 2400, B2400, 0, false, CS8},
      {0xBA, 2400, B2400, PARENB, false, CS7},  // even, 7 bits
      {0xAB, 2400, B2400, PARENB | PARODD, false, CS8},
      {0xB3, 2400, B2400, 0, false, CS8},  // parity code 10 is none too
      {0xA7, 2400, B2400, 0, true, CS8},
      {0x40, 300, B300, 0, false, CS5},
      {0x61, 600, B600, 0, false, CS6},
      {0x83, 1200, B1200, 0, false, CS8},
      {0xC3, 4800, B4800, 0, false, CS8},
      {0xE3, 9600, B9600, 0, false, CS8},
      {0x03, 19, B19200, 0, false, CS8},
      {0x23, 38, B38400, 0, false, CS8},
      {0x23, 38400, B38400, 0, false, CS8},
      {0x03, 57600, B57600, 0, false, CS8},
      {0x03, 115200, B115200, 0, false, CS8},
      {0x03, 14400, B19200, 0, false, CS8},  // no such code: the byte's 19200
      {0x5F, 300, B300, PARENB, true, CS8},
  };
  termios base{};
  cfmakeraw(&base);
  base.c_cflag |= PARODD | CSTOPB;  // stale framing must not survive
  for (const auto& c : cases) {
    // The byte is widened to int because a uint8_t would be printed as a character.
    SCOPED_TRACE(testing::Message() << std::hex << int{c.params} << " " << std::dec << c.real_rate);
    const termios t = FramedTermios(base, c.params, c.real_rate);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD), c.parity);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stops);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    // The base starts at zero and cfmakeraw does not set CREAD, so the function has to. Without it
    // the port would receive nothing.
    EXPECT_TRUE(t.c_cflag & CREAD);
  }
}

TEST(SerialFraming, FlowMaskChoosesTheHandshakes) {
  struct Case {
    // Bit 1 lets the other side pause our output, bit 2 turns on RTS/CTS and bit 8 lets us pause
    // its output. 11 is all three.
    int mask;
    bool rts_cts;
    bool xon_out;
    bool xon_in;
  };
  termios base{};
  cfmakeraw(&base);
  // Set beforehand to show that it is cleared under each mask. With it, any byte received would
  // restart paused output.
  base.c_iflag |= IXANY;
  for (Case c :
       {Case{0, false, false, false}, Case{2, true, false, false}, Case{1, false, true, false},
        Case{8, false, false, true}, Case{11, true, true, true}}) {
    SCOPED_TRACE(c.mask);
    termios t = FlowTermios(base, c.mask);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rts_cts);
    EXPECT_EQ((t.c_iflag & IXON) != 0, c.xon_out);
    EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.xon_in);
    EXPECT_FALSE(t.c_iflag & IXANY);
    // Clearing works from a line that had everything on.
    t = FlowTermios(FlowTermios(base, 11), c.mask);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rts_cts);
    EXPECT_EQ((t.c_iflag & IXON) != 0, c.xon_out);
  }
}

class SerialLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Writing to a peer that has gone must return an error, where the signal's default action
    // would end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(pty_.ok());
    ASSERT_EQ(tcgetattr(pty_.slave, &before_), 0);
  }
  // The hang-up mark belongs to the process, not to a line, so one left set would take the carrier
  // away in later tests.
  void TearDown() override { ClearHangupForTest(); }
  termios Now() {
    termios t{};
    EXPECT_EQ(tcgetattr(pty_.slave, &t), 0);
    return t;
  }

  PtyPair pty_;
  termios before_{};
};

TEST_F(SerialLineTest, RawFramedWhileOpenAndGivenBackOnRelease) {
  {
    // Close is not called in this block, so the destructor must give the settings back.
    SerialLine line(pty_.slave_name, 200);
    ASSERT_TRUE(line.Open());
    EXPECT_EQ(Now().c_lflag & (ECHO | ICANON | ISIG), 0u);
    // A pseudo-terminal keeps the speed, the stop bits and the handshakes;
    // it holds its word length at 8 bits and has no parity.
    const uint16_t status = line.SetParameters(0xAF, 2400);  // odd, two stops, 8 bits
    EXPECT_TRUE(status & kStatusCarrier);
    line.SetFlowControl(2 | 8);
    const termios t = Now();
    EXPECT_EQ(cfgetospeed(&t), B2400);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_cflag & PARODD);
    EXPECT_EQ(t.c_cflag & CSIZE, CS8);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_TRUE(t.c_iflag & IXOFF);
    EXPECT_EQ(line.SetParameters(0x03, 115200) & kStatusCarrier, kStatusCarrier);
    const termios fast = Now();
    EXPECT_EQ(cfgetospeed(&fast), B115200);
  }
  const termios after = Now();
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
  EXPECT_EQ(after.c_cflag, before_.c_cflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before_));
}

TEST_F(SerialLineTest, BytesPassBothWaysAndTheLastOutputIsFlushedOnRelease) {
  SerialLine line(pty_.slave_name, 1000);
  ASSERT_TRUE(line.Open());
  std::string all;
  for (int b = 0; b < 256; ++b)
    all.push_back(static_cast<char>(b));
  for (char c : all)
    ASSERT_TRUE(line.SendChar(static_cast<uint8_t>(c)));
  // Nothing has called Pump, so Close itself must send whatever is still buffered.
  line.Close();
  EXPECT_EQ(ptytest::ReadFor(pty_.master, all.size()), all);

  // The same object can be opened again. The fixture keeps its own descriptor on the slave side,
  // so the terminal does not hang up in between.
  ASSERT_TRUE(line.Open());
  ptytest::WriteAll(pty_.master, all);
  std::string got;
  // At most 100 passes of 10 ms, since the bytes may arrive in several pieces.
  for (int pass = 0; pass < 100 && got.size() < all.size(); ++pass) {
    pollfd p{line.InputFd(), POLLIN, 0};
    poll(&p, 1, 10);
    line.Pump();
    for (int c = line.Receive(); c >= 0; c = line.Receive())
      got.push_back(static_cast<char>(c));
  }
  EXPECT_EQ(got, all);
  const uint16_t status = line.Status();
  EXPECT_FALSE(status & kStatusInputReady);
  EXPECT_EQ(status & (kStatusHoldingEmpty | kStatusShiftEmpty),
            kStatusHoldingEmpty | kStatusShiftEmpty);
}

TEST_F(SerialLineTest, CarrierLastsUntilTheOtherSideHangsUpOrASignalCame) {
  for (bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "signal" : "hang-up");
    // Each pass needs its own pair, because a hang-up cannot be undone.
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    SerialLine line(pty.slave_name, 100);
    ASSERT_TRUE(line.Open());
    line.SetParameters(0xE3, 9600);
    EXPECT_TRUE(line.Status() & kStatusCarrier);
    if (by_signal) {
      MarkHangup();
    } else {
      pty.CloseMaster();
    }
    // Nothing pumps or reads after the loss, so Status has to find it out by itself.
    EXPECT_FALSE(line.Status() & kStatusCarrier);
    ClearHangupForTest();
  }
}

TEST(SerialLineOpen, FailsOnWhatIsNoTerminal) {
  // mkstemp writes the final name over the X's, so this must be an array that can be changed.
  char name[] = "/tmp/serial_test.XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  for (const char* path : {"/nonexistent/ttyS9", static_cast<const char*>(name)}) {
    SCOPED_TRACE(path);
    SerialLine line(path);
    EXPECT_FALSE(line.Open());
    // A line that failed to open reports no carrier and no room, refuses bytes, and may still be
    // closed.
    EXPECT_EQ(line.Status(), 0);
    EXPECT_FALSE(line.SendChar('x'));
    line.Close();
  }
  std::remove(name);
}

}  // namespace
}  // namespace brixo
