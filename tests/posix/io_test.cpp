#include "platform/posix/io.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/posix/fd.h"

namespace brixo::posix {
namespace {

struct Pipe {
  Pipe() {
    int ends[2];
    if (::pipe(ends) == 0) {
      read.reset(ends[0]);
      write.reset(ends[1]);
    }
  }
  Fd read, write;
};

// A write that takes at most three bytes a call and is interrupted before
// every other one; after `budget` bytes it fails with ENOSPC, or with
// `budget` 0 takes nothing.
int g_calls = 0;
size_t g_budget = 0;
ssize_t Stingy(int fd, const void* data, size_t count) {
  if (++g_calls % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  if (g_budget == 0)
    return 0;
  if (g_budget == 1) {
    errno = ENOSPC;
    return -1;
  }
  const size_t n = std::min({count, size_t{3}, g_budget - 1});
  g_budget -= n;
  return ::write(fd, data, n);
}

std::string Drain(int fd) {
  std::string got(64, '\0');
  const Transfer t = ReadFully(fd, got.data(), got.size());
  got.resize(t.done);
  return got;
}

TEST(WriteFully, GoesOnAfterShortWritesAndInterruptions) {
  struct Case {
    size_t budget;
    int error;
    std::string written;
  };
  const Case cases[] = {
      {100, 0, "abcdefghij"},  // all of it, three bytes at a time
      {6, ENOSPC, "abcde"},    // the write that fails ends it
      {0, kNoProgress, ""},    // a write that takes nothing
  };
  for (const Case& c : cases) {
    Pipe p;
    g_calls = 0;
    g_budget = c.budget;
    const Transfer t = WriteFully(p.write.get(), "abcdefghij", Stingy);
    EXPECT_EQ(t.error, c.error) << c.budget;
    EXPECT_EQ(t.done, c.written.size()) << c.budget;
    p.write.reset();
    EXPECT_EQ(Drain(p.read.get()), c.written) << c.budget;
  }
}

TEST(WriteFully, UsesThePlainWriteByDefault) {
  Pipe p;
  EXPECT_EQ(WriteFully(p.write.get(), "plain").error, 0);
  p.write.reset();
  EXPECT_EQ(Drain(p.read.get()), "plain");
  EXPECT_EQ(WriteFully(p.write.get(), "x").error, EBADF);
}

std::atomic<int> g_signals{0};

TEST(ReadFully, ReadsThroughShortReadsAndASignalUntilTheEnd) {
  struct sigaction action {
  }, old{};
  action.sa_handler = [](int) { ++g_signals; };
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the blocked read returns EINTR
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);
  Pipe p;
  std::string got(8, '\0');
  Transfer t;
  std::thread reader([&] { t = ReadFully(p.read.get(), got.data(), 6); });
  ASSERT_EQ(::write(p.write.get(), "abc", 3), 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::pthread_kill(reader.native_handle(), SIGUSR1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(::write(p.write.get(), "def", 3), 3);
  reader.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(g_signals.load(), 1);
  EXPECT_EQ(t.error, 0);
  EXPECT_EQ(got.substr(0, t.done), "abcdef");

  // The end of the file is no error: done tells how far it got.
  ASSERT_EQ(::write(p.write.get(), "gh", 2), 2);
  p.write.reset();
  t = ReadFully(p.read.get(), got.data(), got.size());
  EXPECT_EQ(t.error, 0);
  EXPECT_EQ(got.substr(0, t.done), "gh");
  EXPECT_EQ(ReadFully(-1, got.data(), 1).error, EBADF);
}

}  // namespace
}  // namespace brixo::posix
