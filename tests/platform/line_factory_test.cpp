/*
 * Checks how the caller's line is chosen from a setting, a local-mode flag and a handed-over
 * handle, and how the sysop's local console attaches to a device. Pseudo-terminals, sockets and
 * pipes stand in for the real channels, so that the functions examine true descriptors. Some tests
 * replace the process's own standard descriptors for a moment; they must put them back before they
 * report anything.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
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
  for (Case tc : {Case{"stdio", true}, Case{"serial", false}, Case{"", true}}) {
    SCOPED_TRACE(tc.value);
    EXPECT_EQ(LineIsStdio(tc.value), tc.stdio);
    // An unknown setting gives no line at all instead of falling back, while an empty one means
    // standard input and output.
    EXPECT_EQ(MakeLine(tc.value, 0) != nullptr, tc.stdio);
  }
}

TEST(LineFactory, LocalModeLineLeavesTheTerminalToTheKeyboard) {
  auto line = MakeLine("", 0, true);
  ASSERT_NE(line, nullptr);
  ASSERT_TRUE(line->Open());
  // With no descriptors to offer, the line gives a caller nothing to poll, so the terminal's input
  // is left for the keyboard to read.
  EXPECT_EQ(line->InputFd(), -1);
  EXPECT_EQ(line->OutputFd(), -1);
  // Sending reports success although there is no output descriptor, so code that writes to the
  // caller needs no special case for local mode.
  EXPECT_TRUE(line->SendChar('x'));
  line->Pump();
  EXPECT_EQ(line->Receive(), -1);
  EXPECT_EQ(line->Status() & kStatusCarrier, 0);
  line->Close();
  EXPECT_NE(MakeLine("", 0, false), nullptr);
}

// Owns the descriptors a test opens.
struct Fds {
  std::vector<int> fds;
  // Hands the descriptor back so that a call can stand inside an expression or a table row. The
  // destructor closes them all, also when an ASSERT leaves the test early.
  int Add(int fd) {
    fds.push_back(fd);
    return fd;
  }
  ~Fds() {
    for (int fd : fds)
      close(fd);
  }
};

TEST(SameChannel, OneTerminalSocketOrPipeHoweverReached) {
  ptytest::PtyPair pty, other_pty;
  ASSERT_TRUE(pty.ok() && other_pty.ok());
  Fds f;
  // Opening the terminal by name makes a new open file description, unlike dup, so a match has to
  // come from the device itself. O_NOCTTY keeps it from becoming the controlling terminal.
  const int reopened = f.Add(open(pty.slave_name.c_str(), O_RDWR | O_NOCTTY));
  int sv[2], pipe_a[2], pipe_b[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(pipe(pipe_a), 0);
  ASSERT_EQ(pipe(pipe_b), 0);
  for (int fd : {sv[0], sv[1], pipe_a[0], pipe_a[1], pipe_b[0], pipe_b[1]})
    f.Add(fd);
  // A regular file that is present wherever /proc is mounted; even its own duplicate must not
  // count as the same channel.
  const int file = f.Add(open("/proc/self/exe", O_RDONLY));
  struct Case {
    const char* what;
    int a, b;
    bool same;
  } cases[] = {
      {"a terminal opened twice", pty.slave, reopened, true},
      {"a terminal and its duplicate", pty.slave, f.Add(dup(pty.slave)), true},
      {"two terminals", pty.slave, other_pty.slave, false},
      {"a terminal's two sides", pty.slave, pty.master, false},
      {"a socket and its duplicate", sv[0], f.Add(dup(sv[0])), true},
      {"a socket pair's two ends", sv[0], sv[1], false},
      {"a pipe and its duplicate", pipe_a[1], f.Add(dup(pipe_a[1])), true},
      {"two pipes", pipe_a[1], pipe_b[1], false},
      {"a regular file is no channel", file, f.Add(dup(file)), false},
      {"a closed descriptor", pty.slave, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SameChannel(c.a, c.b), c.same);
    // The answer must not depend on the order of the arguments.
    EXPECT_EQ(SameChannel(c.b, c.a), c.same);
  }
}

TEST(ReachesCaller, TheLineMakeLineWouldGive) {
  ptytest::PtyPair line, other;
  ASSERT_TRUE(line.ok() && other.ok());
  Fds f;
  // Standard error as a BBS would leave it: the caller's terminal opened anew.
  const int err = f.Add(open(line.slave_name.c_str(), O_RDWR | O_NOCTTY));
  const std::string n = std::to_string(line.slave);
  const std::string other_n = std::to_string(other.slave);
  // With both comm values at -1 nothing was handed over and the setting decides. An open terminal
  // given as handle overrides a setting that names another one; handle 999 is not open, so the
  // setting counts again.
  struct Case {
    const char* what;
    std::string kind;
    bool local;
    int comm_type, comm_handle;
    bool reaches;
  } cases[] = {
      {"fd:N on that terminal", "fd:" + n, false, -1, -1, true},
      {"telnet:N on that terminal", "telnet:" + n, false, -1, -1, true},
      {"fd:N on another terminal", "fd:" + other_n, false, -1, -1, false},
      {"that terminal as the device", line.slave_name, false, -1, -1, true},
      {"another device", other.slave_name, false, -1, -1, false},
      {"local mode has no caller", "fd:" + n, true, -1, -1, false},
      {"a handed-over terminal wins over the setting", "fd:" + other_n, false, 1, line.slave, true},
      {"a handed-over handle that is not open", "fd:" + n, false, 2, 999, true},
      // The test's own standard input and output are not that terminal.
      {"standard input and output", "", false, -1, -1, false},
      {"an unknown setting", "serial", false, -1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReachesCaller(err, c.kind, c.local, c.comm_type, c.comm_handle), c.reaches);
  }
}

TEST(LineHandedOver, NeverStandardOutputOrErrorEvenOnATerminalOrSocket) {
  ptytest::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Fds f;
  f.Add(sv[0]);
  f.Add(sv[1]);
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    for (const int channel : {pty.slave, sv[0]}) {
      SCOPED_TRACE("handle " + std::to_string(fd) +
                   (channel == sv[0] ? " on a socket" : " on a terminal"));
      // The descriptor as the sysop's terminal would be there, for the checks only.
      const int saved = dup(fd);
      ASSERT_GE(saved, 0);
      ASSERT_EQ(dup2(channel, fd), fd);
      // Both answers are stored, not checked on the spot: while fd points at the pty or socket, a
      // failure message would be written there and lost to whoever runs the test.
      const bool handed_over = LineHandedOver(2, fd) || LineHandedOver(1, fd);
      // The configured path does not exist, so the only way to get true would be to accept the
      // handed-over descriptor.
      const bool reaches = ReachesCaller(fd, "/nonexistent/ttyS9", false, 2, fd);
      dup2(saved, fd);
      close(saved);
      EXPECT_FALSE(handed_over);
      EXPECT_FALSE(reaches) << "the configured line decides";
    }
  }
  // Handle 0 stands for standard input and output together, as ever; any
  // other open terminal or socket is taken.
  const int saved = dup(0);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(pty.slave, 0), 0);
  // Asked while descriptor 0 is the pty, then restored before the expectation, for the same reason
  // as above.
  const bool stdio_taken = LineHandedOver(2, 0);
  dup2(saved, 0);
  close(saved);
  EXPECT_TRUE(stdio_taken);
  EXPECT_TRUE(LineHandedOver(2, sv[0]));
  EXPECT_TRUE(LineHandedOver(1, pty.slave));
}

TEST(LocalConsole, CallerOnStdioShowsTheConsoleOnTheNamedDevice) {
  ptytest::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  // The terminal's modes before the console opens, to compare with those left after it has closed.
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  {
    auto local = LocalConsole::Open(false, true, pty.slave_name);
    ASSERT_NE(local, nullptr);
    ASSERT_NE(local->mirror(), nullptr);
    termios during{};
    ASSERT_EQ(tcgetattr(pty.slave, &during), 0);
    // Echo and line mode must be off, or a key would reach the program only after Enter and would
    // show on the screen by itself.
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u);

    Console console;
    console.PutText("hello");
    local->mirror()->Refresh(console);
    const std::string shown = ptytest::Drain(pty.master);
    EXPECT_NE(shown.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(shown.find("hello"), std::string::npos);

    // Writing to the master is typing on the terminal. The poll gives the byte up to half a second
    // to arrive on the keyboard's descriptor before it is asked for.
    ptytest::WriteAll(pty.master, "k");
    pollfd p{local->keyboard()->Fd(), POLLIN, 0};
    ASSERT_GE(p.fd, 0);
    poll(&p, 1, 500);
    EXPECT_EQ(local->keyboard()->Poll(), 'k');
  }
  // The block above has ended and destroyed the console, which must reset the colours and give the
  // terminal its old local modes back.
  EXPECT_NE(ptytest::Drain(pty.master).find("\x1b[0m"), std::string::npos);
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(LocalConsole, NoDeviceMeansNoMirrorAndNoKeys) {
  const struct {
    std::string device;
    // No device named is no error and gives 0; a path that does not exist gives the errno value of
    // the failed open.
    int error;
  } cases[] = {{"", 0}, {"/nonexistent/tty", ENOENT}};
  for (const auto& [device, error] : cases) {
    SCOPED_TRACE(device);
    auto local = LocalConsole::Open(false, true, device);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->mirror(), nullptr);
    // Why the sysop's console stays dark, for him to be told.
    EXPECT_EQ(local->device_error(), error);
    // The keyboard object exists even without a device and answers -1 for both key and descriptor,
    // so callers can use it without a null check; the mirror is null and does need one.
    ASSERT_NE(local->keyboard(), nullptr);
    EXPECT_EQ(local->keyboard()->Poll(), -1);
    EXPECT_EQ(local->keyboard()->Fd(), -1);
  }
}

}  // namespace
}  // namespace brixo
