/*
 * Checks which kind of line MakeLine builds from the setting, the local flag and the handle a drop
 * file passes on. The fixture supplies a live socket pair and a pseudo-terminal, because the
 * choice depends on what a descriptor really is. KindOf turns the result into a value that tables
 * can compare, and the last test runs telnet over a handed-over socket.
 */
#include <gtest/gtest.h>

#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/line_factory.h"
#include "platform/line_serial.h"
#include "platform/line_stdio.h"
#include "platform/telnet.h"
#include "pty_pair.h"

namespace brixo {
namespace {

enum class Made { kNone, kStdio, kTelnet, kSerial, kOther };

// The first cast that succeeds decides, so a type derived from another one here must be tried
// before its base. A null line means that the setting was refused.
Made KindOf(const std::unique_ptr<Line>& line) {
  if (!line)
    return Made::kNone;
  if (dynamic_cast<TelnetLine*>(line.get()))
    return Made::kTelnet;
  if (dynamic_cast<SerialLine*>(line.get()))
    return Made::kSerial;
  if (dynamic_cast<StdioLine*>(line.get()))
    return Made::kStdio;
  return Made::kOther;
}

class LineChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    sock_ = fds[0];
    peer_ = fds[1];
    ASSERT_TRUE(pty_.ok());
  }
  void TearDown() override {
    close(sock_);
    close(peer_);
  }

  int sock_ = -1;
  int peer_ = -1;
  ptytest::PtyPair pty_;
};

TEST_F(LineChoiceTest, SettingNamesDescriptorTelnetOrDevice) {
  const std::string sock = std::to_string(sock_);
  const std::string tty = std::to_string(pty_.slave);
  struct Case {
    std::string value;
    Made made;
    bool stdio;
  };
  // What follows the colon must be a whole number that is not negative, so "fd:", "fd:-1" and
  // "telnet:3x" give no line. A bare device name without a path gives none either.
  const Case cases[] = {
      {"fd:" + sock, Made::kStdio, false},
      {"telnet:" + sock, Made::kTelnet, false},
      {"telnet:" + tty, Made::kStdio, false},  // a terminal speaks no telnet
      {"fd:0", Made::kStdio, true},
      {pty_.slave_name, Made::kSerial, false},
      {"fd:", Made::kNone, false},
      {"fd:-1", Made::kNone, false},
      {"telnet:3x", Made::kNone, false},
      {"ttyS0", Made::kNone, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto line = MakeLine(c.value, 0, false);
    EXPECT_EQ(KindOf(line), c.made);
    // This asks about the process's own standard input and output, not about the type: "fd:" with
    // the socket's number makes a StdioLine and still answers false.
    EXPECT_EQ(LineIsStdio(c.value), c.stdio);
  }
}

TEST_F(LineChoiceTest, DropFileHandleWinsWhenItIsASocketOrTerminal) {
  // The setting names a device, so a serial line in the results shows that the handle was passed
  // over, and another type shows that it won.
  const std::string setting = pty_.slave_name;
  struct Case {
    const char* what;
    int comm_type;
    int handle;
    Made made;
  };
  // Type 2 gives telnet on a socket but a plain line on a terminal. Handle 1000 is taken to be
  // closed in the test process, so the setting decides.
  const Case cases[] = {
      {"telnet socket", 2, sock_, Made::kTelnet},
      {"serial type on a socket", 1, sock_, Made::kStdio},
      {"telnet type on a terminal", 2, pty_.slave, Made::kStdio},
      {"serial terminal", 1, pty_.slave, Made::kStdio},
      {"handle never inherited", 2, 1000, Made::kSerial},
      {"no handle", 2, -1, Made::kSerial},
      {"other drop files", -1, sock_, Made::kSerial},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KindOf(MakeLine(setting, 0, false, c.comm_type, c.handle)), c.made);
    EXPECT_FALSE(LineIsStdio(setting, c.comm_type, c.handle));
  }
  // Local mode has nobody on the line, whatever the setting says.
  EXPECT_EQ(KindOf(MakeLine(setting, 0, true, 0, sock_)), Made::kOther);
}

TEST_F(LineChoiceTest, HandedOverSocketCarriesTelnetBothWays) {
  auto line = MakeLine("", 0, false, 2, sock_);
  ASSERT_TRUE(line && line->Open());
  // A telnet request (DO, option 3) and then a key. The request must be answered and must not turn
  // up among the keys.
  ptytest::WriteAll(peer_, "\xff\xfd\x03k");
  std::string keys;
  // At most 50 passes of 5 ms, so a key that never comes fails the test instead of hanging it.
  for (int pass = 0; pass < 50 && keys.empty(); ++pass) {
    poll(nullptr, 0, 5);
    line->Pump();
    for (int c = line->Receive(); c >= 0; c = line->Receive())
      keys.push_back(static_cast<char>(c));
  }
  EXPECT_EQ(keys, "k");
  line->Close();
  // The agreeing answer (WILL, option 3) is all that the peer may see. It is read after Close, by
  // which time queued output has gone.
  EXPECT_EQ(ptytest::Drain(peer_), "\xff\xfb\x03");
}

}  // namespace
}  // namespace brixo
