#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/line_factory.h"
#include "pty_pair.h"

namespace brixo {
namespace {

// Sets or clears an environment variable for one test and puts it back after.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name))
      old_ = old;
    Set(value);
  }
  ~EnvVar() { Set(old_ ? old_->c_str() : nullptr); }
  void Set(const char* value) {
    if (value != nullptr) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(LineFactory, BackendComesFromTheEnvironment) {
  struct Case {
    const char* value;
    bool stdio;
  };
  for (Case tc :
       {Case{nullptr, true}, Case{"stdio", true}, Case{"serial", false}, Case{"", true}}) {
    SCOPED_TRACE(tc.value ? tc.value : "(unset)");
    EnvVar env("BRIXO_LINE", tc.value);
    EXPECT_EQ(LineIsStdio(), tc.stdio);
    EXPECT_EQ(MakeLine(0) != nullptr, tc.stdio);
  }
}

TEST(LineFactory, LocalModeLineLeavesTheTerminalToTheKeyboard) {
  EnvVar env("BRIXO_LINE", nullptr);
  auto line = MakeLine(0, true);
  ASSERT_NE(line, nullptr);
  ASSERT_TRUE(line->Open());
  EXPECT_EQ(line->InputFd(), -1);
  EXPECT_EQ(line->OutputFd(), -1);
  EXPECT_TRUE(line->SendChar('x'));
  line->Pump();
  EXPECT_EQ(line->Receive(), -1);
  EXPECT_EQ(line->Status() & kStatusCarrier, 0);
  line->Close();
  EXPECT_NE(MakeLine(0, false), nullptr);
}

TEST(LocalConsole, CallerOnStdioShowsTheConsoleOnTheNamedDevice) {
  ptytest::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  EnvVar env("BRIXO_CONSOLE", pty.slave_name.c_str());
  {
    auto local = LocalConsole::Open(false, true);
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
  for (const char* device : {static_cast<const char*>(nullptr), "/nonexistent/tty"}) {
    SCOPED_TRACE(device ? device : "(unset)");
    EnvVar env("BRIXO_CONSOLE", device);
    auto local = LocalConsole::Open(false, true);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->mirror(), nullptr);
    ASSERT_NE(local->keyboard(), nullptr);
    EXPECT_EQ(local->keyboard()->Poll(), -1);
    EXPECT_EQ(local->keyboard()->Fd(), -1);
  }
}

}  // namespace
}  // namespace brixo
