/*
 * Checks StdioLine over pipes, sockets and pseudo-terminals: bytes in both directions, loss of the
 * peer, buffering and the return of the terminal's settings. The usual path is Open, then SendChar
 * into a transmit buffer and Pump to move bytes between buffers and descriptors, then Receive, and
 * Close to flush and restore. Status tells whether the caller is still there. Helpers hold the
 * pipes, fill one up and receive with a limit on time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "platform/fake.h"
#include "platform/line_stdio.h"
#include "platform/platform.h"
#include "pty_pair.h"

namespace brixo {
namespace {

using ptytest::PtyPair;
using ptytest::ReadFor;
using ptytest::WriteAll;

std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b)
    s.push_back(static_cast<char>(b));
  return s;
}

// Takes what the line receives, sleeping on its descriptor between passes.
std::string ReceiveFor(StdioLine& line, size_t want) {
  std::string got;
  // 200 passes of at most 10 ms bound the wait to about two seconds. A short result then fails the
  // caller's comparison.
  for (int pass = 0; pass < 200 && got.size() < want; ++pass) {
    line.Pump();
    for (int c = line.Receive(); c >= 0; c = line.Receive())
      got.push_back(static_cast<char>(c));
    pollfd p{line.InputFd(), POLLIN, 0};
    // InputFd is -1 when the buffer is full or the input has ended. poll is then given no
    // descriptors and merely sleeps.
    if (got.size() < want)
      poll(&p, p.fd >= 0 ? 1 : 0, 10);
  }
  return got;
}

// Owns both ends. -1 marks an end as closed, so a test may close one early to play a lost peer and
// the destructor will not close it again.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read >= 0)
      close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0)
      close(write);
    write = -1;
  }
};

// Fills a pipe until no byte more fits.
void Fill(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  // Non-blocking, so the write that finds no room fails and ends the loop instead of hanging. The
  // old flags are put back afterwards.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  fcntl(fd, F_SETFL, flags);
}

class StdioLineTest : public ::testing::Test {
 protected:
  // A write to a pipe without a reader would otherwise end the test program by signal.
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
  void TearDown() override { ClearHangupForTest(); }
};

TEST_F(StdioLineTest, EveryByteGoesBothWaysUnchanged) {
  for (bool on_pty : {false, true}) {
    SCOPED_TRACE(on_pty ? "pty" : "pipes");
    Pipe in;
    Pipe out;
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // A pseudo-terminal serves both directions on one descriptor, while pipes need one for each.
    const int line_in = on_pty ? pty.slave : in.read;
    const int line_out = on_pty ? pty.slave : out.write;
    const int peer_write = on_pty ? pty.master : in.write;
    const int peer_read = on_pty ? pty.master : out.read;

    StdioLine line(line_in, line_out);
    ASSERT_TRUE(line.Open());
    // Among these are bytes a terminal acts on by default, such as 0x03, 0x0D and 0x11. They pass
    // unchanged only if the line has put the terminal in raw mode.
    const std::string all = AllBytes();
    for (char c : all)
      ASSERT_TRUE(line.SendChar(static_cast<uint8_t>(c)));
    line.Pump();
    EXPECT_EQ(ReadFor(peer_read, all.size()), all);

    WriteAll(peer_write, all);
    EXPECT_EQ(ReceiveFor(line, all.size()), all);
    const uint16_t status = line.Status();
    EXPECT_TRUE(status & kStatusCarrier);
    EXPECT_TRUE(status & kStatusHoldingEmpty);
    EXPECT_FALSE(status & kStatusInputReady);
    line.Close();
  }
}

TEST_F(StdioLineTest, LostPeerIsALostCarrierAtTheNextStatus) {
  enum class Loss { kInputEnds, kOutputReaderGone, kTerminalHangsUp, kHangupSignal };
  for (Loss loss :
       {Loss::kInputEnds, Loss::kOutputReaderGone, Loss::kTerminalHangsUp, Loss::kHangupSignal}) {
    SCOPED_TRACE(static_cast<int>(loss));
    Pipe in;
    Pipe out;
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const bool on_pty = loss == Loss::kTerminalHangsUp;
    StdioLine line(on_pty ? pty.slave : in.read, on_pty ? pty.slave : out.write);
    ASSERT_TRUE(line.Open());
    EXPECT_TRUE(line.Status() & kStatusCarrier);
    switch (loss) {
      case Loss::kInputEnds:
        in.CloseWrite();
        break;
      case Loss::kOutputReaderGone:
        out.CloseRead();
        break;
      case Loss::kTerminalHangsUp:
        pty.CloseMaster();
        break;
      case Loss::kHangupSignal:
        MarkHangup();
        break;
    }
    // Status must notice the loss itself, with no Pump or Receive in between to come upon it.
    EXPECT_FALSE(line.Status() & kStatusCarrier);
    // In the two cases left out the input has not ended: the signal touches no descriptor, and a
    // lost reader concerns the output pipe.
    if (loss != Loss::kHangupSignal && loss != Loss::kOutputReaderGone) {
      EXPECT_EQ(line.InputFd(), -1) << "an ended input would wake every sleep";
    }
    ClearHangupForTest();
  }
}

TEST_F(StdioLineTest, AfterAQuietSleepTheNextSleepSeesBytesAndLosses) {
  enum class Event { kBytes, kInputEnds, kOutputReaderGone };
  for (Event event : {Event::kBytes, Event::kInputEnds, Event::kOutputReaderGone}) {
    SCOPED_TRACE(static_cast<int>(event));
    Pipe in;
    Pipe out;
    FakeClock clock;
    Platform io;
    io.clock = &clock;
    auto owned = std::make_unique<StdioLine>(in.read, out.write);
    // The platform takes ownership, so the test keeps a reference. It is valid until io.line is
    // reset at the end of the pass.
    StdioLine& line = *owned;
    io.line = std::move(owned);
    ASSERT_TRUE(line.Open());
    io.Wait(kPassMillis);  // nothing there: both descriptors polled quiet
    ASSERT_TRUE(line.Status() & kStatusCarrier);
    switch (event) {
      case Event::kBytes:
        ASSERT_EQ(write(in.write, "k", 1), 1);
        break;
      case Event::kInputEnds:
        in.CloseWrite();
        break;
      case Event::kOutputReaderGone:
        out.CloseRead();
        break;
    }
    // Time is faked but the descriptors are real. The first quiet result must not be reused here,
    // and the wait must also bring the byte in, since Receive follows without a Pump.
    io.Wait(kPassMillis);
    if (event == Event::kBytes) {
      EXPECT_EQ(line.Receive(), 'k');
      EXPECT_TRUE(line.Status() & kStatusCarrier);
    } else {
      EXPECT_FALSE(line.Status() & kStatusCarrier);
    }
    io.line.reset();
  }
}

TEST_F(StdioLineTest, ScreenfulGoesOutInAFewWrites) {
  // Each write() on a packet socket arrives as one packet, so packets count writes.
  int sock[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sock), 0);
  Pipe in;
  StdioLine line(in.read, sock[0]);
  ASSERT_TRUE(line.Open());
  std::string screen;
  // A row is 97 bytes, or 98 once its number has two digits: 9 * 97 + 15 * 98 = 2343 bytes in all,
  // which may take no more than three writes.
  for (int row = 0; row < 24; ++row) {
    screen += "\x1b[" + std::to_string(row + 1) + ";1H\x1b[1;33;44m" + std::string(79, '\xb2');
    screen += "\r\n";
  }
  for (char c : screen) {
    // As the door sends: offer, and drain while the buffer is full.
    while (!line.SendChar(static_cast<uint8_t>(c)))
      line.Pump();
  }
  // Sends the tail that did not fill the buffer.
  line.Pump();
  std::string got;
  int writes = 0;
  // Larger than the whole screen, because recv cuts off the part of a packet that does not fit.
  char buf[8192];
  for (;;) {
    // All writes are done by now, so an empty socket means the end and there is no need to wait.
    const ssize_t n = recv(sock[1], buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0)
      break;
    ++writes;
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, screen);
  EXPECT_LE(writes, 3) << screen.size() << " bytes";
  line.Close();
  close(sock[0]);
  close(sock[1]);
}

TEST_F(StdioLineTest, CloseFlushesAndRestoresTheTerminal) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  const int flags_before = fcntl(pty.slave, F_GETFL);
  {
    StdioLine line(pty.slave, pty.slave);
    ASSERT_TRUE(line.Open());
    termios during{};
    ASSERT_EQ(tcgetattr(pty.slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
    // The line must not block on a slow terminal, so it changes this flag as well as the terminal
    // settings.
    EXPECT_TRUE(fcntl(pty.slave, F_GETFL) & O_NONBLOCK);
    for (char c : std::string("bye\n"))
      line.SendChar(static_cast<uint8_t>(c));
    line.Close();
    EXPECT_EQ(ReadFor(pty.master, 4), "bye\n") << "sent as is, no CR added";
  }
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  // The flag belongs to the open file, which other processes may share. Left set, their reads and
  // writes would start to fail when they should wait.
  EXPECT_EQ(fcntl(pty.slave, F_GETFL), flags_before);
}

TEST_F(StdioLineTest, StalledPeerFillsTheTransmitBufferAndCloseStillReturns) {
  Pipe in;
  Pipe out;
  // Filled before the line opens, so not one byte can leave and the buffer alone decides how many
  // are taken.
  Fill(out.write);
  StdioLine line(in.read, out.write, 200);
  ASSERT_TRUE(line.Open());
  size_t taken = 0;
  // The limit ends the loop even if no byte is ever refused.
  while (taken < 10000 && line.SendChar('x'))
    ++taken;
  EXPECT_EQ(taken, StdioLine::kTransmitSize);
  EXPECT_TRUE(line.OutputPending());
  const uint16_t status = line.Status();
  EXPECT_TRUE(status & kStatusCarrier) << "a slow peer is not a hang-up";
  EXPECT_FALSE(status & kStatusHoldingEmpty);
  const auto start = std::chrono::steady_clock::now();
  line.Close();
  // The buffer cannot be flushed here, so Close must give up on it within a second.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(StdioLineTest, ReceiveBufferIsBoundedAndLosesNothing) {
  Pipe in;
  Pipe out;
  StdioLine line(in.read, out.write);
  ASSERT_TRUE(line.Open());
  std::string sent;
  for (int i = 0; i < 10000; ++i)
    sent.push_back(static_cast<char>('a' + i % 26));
  // More than the receive buffer holds, yet little enough for an empty pipe on Linux, so this
  // write does not block. The repeating alphabet lets a gap or a swap show.
  WriteAll(in.write, sent);
  line.Pump();
  EXPECT_EQ(line.InputFd(), -1) << "full: nothing to wake for";
  EXPECT_TRUE(line.Status() & kStatusInputReady);
  // Peek leaves the byte in place, so the full text is still expected below.
  EXPECT_EQ(line.Peek(), 'a');
  EXPECT_EQ(ReceiveFor(line, sent.size()), sent);
  // With the buffer drained there is room again, and the descriptor is offered once more.
  EXPECT_EQ(line.InputFd(), in.read);
}

}  // namespace
}  // namespace brixo
