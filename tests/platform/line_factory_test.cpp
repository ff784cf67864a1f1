#include <gtest/gtest.h>

#include <string>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/line_factory.h"
#include "pty_pair.h"

namespace brixo {
namespace {

TEST(LineFactory, BackendComesFromTheSetting) {
  struct Case {
    const char* value;
    bool stdio;
  };
  for (Case tc :
       {Case{"stdio", true}, Case{"serial", false}, Case{"", true}}) {
    SCOPED_TRACE(tc.value);
    EXPECT_EQ(LineIsStdio(tc.value), tc.stdio);
    EXPECT_EQ(MakeLine(tc.value, 0) != nullptr, tc.stdio);
  }
}

TEST(LineFactory, LocalModeLineLeavesTheTerminalToTheKeyboard) {
  auto line = MakeLine("", 0, true);
  ASSERT_NE(line, nullptr);
  ASSERT_TRUE(line->Open());
  EXPECT_EQ(line->InputFd(), -1);
  EXPECT_EQ(line->OutputFd(), -1);
  EXPECT_TRUE(line->SendChar('x'));
  line->Pump();
  EXPECT_EQ(line->Receive(), -1);
  EXPECT_EQ(line->Status() & kStatusCarrier, 0);
  line->Close();
  EXPECT_NE(MakeLine("", 0, false), nullptr);
}

TEST(LocalConsole, CallerOnStdioShowsTheConsoleOnTheNamedDevice) {
  ptytest::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  {
    auto local = LocalConsole::Open(false, true, pty.slave_name);
    ASSERT_NE(local, nullptr);
    ASSERT_NE(local->mirror(), nullptr);
    termios during{};
    ASSERT_EQ(tcgetattr(pty.slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u);

    Console console;
    console.PutText("hello");
    local->mirror()->Refresh(console);
    const std::string shown = ptytest::Drain(pty.master);
    EXPECT_NE(shown.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(shown.find("hello"), std::string::npos);

    ptytest::WriteAll(pty.master, "k");
    pollfd p{local->keyboard()->Fd(), POLLIN, 0};
    ASSERT_GE(p.fd, 0);
    poll(&p, 1, 500);
    EXPECT_EQ(local->keyboard()->Poll(), 'k');
  }
  EXPECT_NE(ptytest::Drain(pty.master).find("\x1b[0m"), std::string::npos);
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(LocalConsole, NoDeviceMeansNoMirrorAndNoKeys) {
  for (const std::string device : {"", "/nonexistent/tty"}) {
    SCOPED_TRACE(device);
    auto local = LocalConsole::Open(false, true, device);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->mirror(), nullptr);
    ASSERT_NE(local->keyboard(), nullptr);
    EXPECT_EQ(local->keyboard()->Poll(), -1);
    EXPECT_EQ(local->keyboard()->Fd(), -1);
  }
}

}  // namespace
}  // namespace brixo
