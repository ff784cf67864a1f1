/*
 * Checks how bytes from a descriptor become key codes, how the key queue is bounded and when the
 * descriptor is offered for sleeping on. A test writes to one end of a pipe or pseudo-terminal and
 * takes keys from a TerminalKeyboard on the other. Fd() gives the descriptor while more input can
 * be taken, and -1 while the queue is full or once the input has ended.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "platform/keyboard_terminal.h"
#include "platform/terminal.h"
#include "pty_pair.h"

namespace brixo {
namespace {

using ptytest::WriteAll;

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
  void TearDown() override {
    // A test that closes an end itself sets it to -1, so it is not closed twice here.
    for (int fd : fds_) {
      if (fd >= 0)
        close(fd);
    }
  }
  std::vector<int> PollAll(TerminalKeyboard& kb) {
    std::vector<int> keys;
    // The loop runs to a negative value because 0 is a real key code. Poll also reads from the
    // descriptor, so this can return more keys than were queued at the start.
    for (int k = kb.Poll(); k >= 0; k = kb.Poll())
      keys.push_back(k);
    return keys;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(KeyboardTest, OneReadBecomesKeyCodes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
  };
  // A whole escape sequence becomes a single 0, whatever its form, while a lone ESC stays 27. The
  // case with a NUL gives its length, or the string would stop before it.
  const std::vector<Case> cases = {
      {"letters", "aB1", {'a', 'B', '1'}},
      {"lone ESC", "\x1b", {27}},
      {"ESC then a letter", "\x1bx", {27, 'x'}},
      {"cursor key", "\x1b[A", {0}},
      {"SS3 function key", "\x1bOP", {0}},
      {"tilde key", "\x1b[15~", {0}},
      {"modified cursor key", "\x1b[1;5C", {0}},
      {"Linux console F1", "\x1b[[A", {0}},
      {"keys around a cursor key", "x\x1b[Dy", {'x', 0, 'y'}},
      {"two cursor keys", "\x1b[A\x1b[B", {0, 0}},
      {"Backspace sends DEL", "\x7f", {8}},
      {"Enter and controls", std::string("\r\x03\x00", 3), {13, 3, 0}},
      {"high bytes", "\x80\xff", {0x80, 0xff}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    TerminalKeyboard kb(fds_[0]);
    WriteAll(fds_[1], tc.bytes);
    kb.Pump();
    EXPECT_EQ(PollAll(kb), tc.keys);
  }
}

TEST_F(KeyboardTest, QueueIsBoundedAndTheDescriptorIsWithheldWhileFull) {
  TerminalKeyboard kb(fds_[0]);
  WriteAll(fds_[1], std::string(1000, 'k'));
  for (int i = 0; i < 100; ++i)
    kb.Pump();
  EXPECT_EQ(kb.Fd(), -1);
  EXPECT_EQ(PollAll(kb).size(), 1000u) << "the rest was read after room was made";
  EXPECT_EQ(kb.Fd(), fds_[0]);

  // A read that brings more than the queue has room for loses the excess.
  TerminalKeyboard small(fds_[0]);
  // This leaves one free place. Of the three bytes that follow, 'b' takes it and 'c' and 'd' are
  // lost.
  WriteAll(fds_[1], std::string(TerminalKeyboard::kQueueLimit - 1, 'a'));
  small.Pump();
  small.Pump();
  small.Pump();
  WriteAll(fds_[1], "bcd");
  small.Pump();
  const std::vector<int> keys = PollAll(small);
  ASSERT_EQ(keys.size(), TerminalKeyboard::kQueueLimit);
  EXPECT_EQ(keys.back(), 'b');
}

TEST_F(KeyboardTest, IdleIsNotEndedButAHangUpIs) {
  for (bool on_pty : {false, true}) {
    SCOPED_TRACE(on_pty ? "pty" : "pipe");
    ptytest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // Without raw mode the terminal would hold the 'q' back until a line end came.
    TerminalMode raw(pty.slave);  // a raw terminal reads 0 bytes when idle
    const int fd = on_pty ? pty.slave : fds_[0];
    const int peer = on_pty ? pty.master : fds_[1];
    TerminalKeyboard kb(fd);
    kb.Pump();
    EXPECT_EQ(kb.Fd(), fd);
    WriteAll(peer, "q");
    pollfd p{fd, POLLIN, 0};
    // Gives the byte up to half a second to arrive. The same wait below does so for the hang-up.
    poll(&p, 1, 500);
    EXPECT_EQ(kb.Poll(), 'q');
    EXPECT_EQ(kb.Fd(), fd);

    if (on_pty) {
      pty.CloseMaster();
    } else {
      close(fds_[1]);
      // Keeps TearDown from closing the number again. The pipe pass runs first, and the
      // pseudo-terminal pass after it does not need this end.
      fds_[1] = -1;
    }
    poll(&p, 1, 500);
    EXPECT_EQ(kb.Poll(), -1);
    EXPECT_EQ(kb.Fd(), -1) << "an ended terminal would wake every sleep";
  }
}

}  // namespace
}  // namespace brixo
