/*
 * Checks that TerminalMode puts a terminal into raw mode and that the old settings return, however
 * the program ends. Each terminal test reads the slave's settings before, during and after, and
 * compares them through Same and IsRaw. The ways out that skip destructors run in a forked child;
 * the settings belong to the terminal, not the process, so the parent can inspect them afterwards.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <new>

#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/terminal.h"
#include "pty_pair.h"

namespace brixo {
namespace {

using ptytest::PtyPair;

termios Get(int fd) {
  termios t{};
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  return t;
}

// Compares field by field rather than with memcmp, which would also compare any padding bytes.
bool Same(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

// VMIN and VTIME both 0 mean that a read returns at once, even with nothing typed.
bool IsRaw(const termios& t) {
  return (t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 &&
         (t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP)) == 0 && (t.c_oflag & OPOST) == 0 &&
         (t.c_cflag & CSIZE) == CS8 && (t.c_cflag & PARENB) == 0 && t.c_cc[VMIN] == 0 &&
         t.c_cc[VTIME] == 0;
}

TEST(TerminalMode, RawWhileHeldAndRestoredAfter) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const termios before = Get(pty.slave);
  // Were the terminal raw from the start, the checks below would prove nothing.
  ASSERT_FALSE(IsRaw(before));
  {
    TerminalMode mode(pty.slave);
    EXPECT_TRUE(mode.Active());
    EXPECT_TRUE(IsRaw(Get(pty.slave)));
  }
  EXPECT_TRUE(Same(Get(pty.slave), before));
}

TEST(TerminalMode, NotATerminalIsLeftAlone) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // This guard is destroyed after both descriptors are closed, so an inactive one must cope with
  // that.
  TerminalMode mode(fds[0]);
  EXPECT_FALSE(mode.Active());
  close(fds[0]);
  close(fds[1]);
}

TEST(TerminalMode, TwoGuardsOnOneTerminalRestoreTheOriginalInEitherOrder) {
  for (bool first_goes_first : {true, false}) {
    SCOPED_TRACE(first_goes_first);
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const termios before = Get(pty.slave);
    auto a = std::make_unique<TerminalMode>(pty.slave);
    // The number differs, so the guards must recognise the terminal itself to share one saved
    // original.
    const int second_fd = dup(pty.slave);  // another descriptor of the same terminal
    auto b = std::make_unique<TerminalMode>(second_fd);
    (first_goes_first ? a : b).reset();
    EXPECT_TRUE(IsRaw(Get(pty.slave))) << "still held by the other guard";
    (first_goes_first ? b : a).reset();
    EXPECT_TRUE(Same(Get(pty.slave), before));
    close(second_fd);
  }
}

TEST(TerminalMode, RestoredOnWaysOutThatSkipDestructors) {
  enum class Way { kExit, kAbort, kRestoreCall };
  for (Way way : {Way::kExit, Way::kAbort, Way::kRestoreCall}) {
    SCOPED_TRACE(static_cast<int>(way));
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const termios before = Get(pty.slave);
    if (way == Way::kRestoreCall) {
      TerminalMode mode(pty.slave);
      RestoreTerminalModes();
      EXPECT_TRUE(Same(Get(pty.slave), before));
      continue;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A guard whose destructor never runs.
      alignas(TerminalMode) static unsigned char storage[sizeof(TerminalMode)];
      // Placement new into static bytes: std::exit runs destructors of static objects, but this
      // storage is a mere array.
      auto* mode = new (storage) TerminalMode(pty.slave);
      if (!mode->Active())
        _exit(3);
      if (way == Way::kExit)
        std::exit(0);
      std::abort();
    }
    int status = 0;
    // Waiting first makes sure the child has ended before the settings are read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (way == Way::kExit) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      // Restoring must not swallow the abort: the child still has to die of SIGABRT.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    }
    EXPECT_TRUE(Same(Get(pty.slave), before));
  }
}

}  // namespace
}  // namespace brixo
