#include "platform/posix/io.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/posix/fd.h"
#include "support/scratch_dir.h"

namespace brixo::posix {
namespace {

// If pipe fails, both ends stay empty and the first transfer in a test reports it. Tests reset the
// write end on its own to give the reader an end of file.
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
// The budget runs one above the bytes let through: with 6, the calls that are not interrupted take
// 3 and then 2 bytes, the budget stands at 1, and the next fails with ENOSPC after "abcde".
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

// Reads until the end of the file or 64 bytes, so the write end must be closed first or this would
// wait for more.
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
    // Starting from 0 makes the first call of each case an interrupted one.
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
  // The write end was reset above, so the descriptor is no longer valid and the error comes
  // straight through.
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
  // Asks for 6 bytes while only 3 are written at first, so the reader has to block again in the
  // middle of its transfer.
  std::thread reader([&] { t = ReadFully(p.read.get(), got.data(), 6); });
  ASSERT_EQ(::write(p.write.get(), "abc", 3), 3);
  // Gives the reader time to take "abc" and block again, so that the signal lands in a waiting
  // read; the second pause lets it be handled before "def" arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::pthread_kill(reader.native_handle(), SIGUSR1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(::write(p.write.get(), "def", 3), 3);
  reader.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  // Shows that the handler did run; without it the transfer could pass with no interruption at
  // all.
  EXPECT_EQ(g_signals.load(), 1);
  EXPECT_EQ(t.error, 0);
  EXPECT_EQ(got.substr(0, t.done), "abcdef");

  // The end of the file is no error: done tells how far it got.
  ASSERT_EQ(::write(p.write.get(), "gh", 2), 2);
  p.write.reset();
  // 8 bytes are asked for and 2 are there; the closed write end is what stops the read from
  // waiting.
  t = ReadFully(p.read.get(), got.data(), got.size());
  EXPECT_EQ(t.error, 0);
  EXPECT_EQ(got.substr(0, t.done), "gh");
  EXPECT_EQ(ReadFully(-1, got.data(), 1).error, EBADF);
}

TEST(FullyAt, WritesAndReadsAtAPositionAndLeavesTheFilesOwn) {
  const test::ScratchDir dir("posix-at");
  const Fd fd(::open("f", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd.ok());
  // The later part is written first, at 6, so the second write has to fill the gap before it
  // without disturbing "world".
  EXPECT_EQ(WriteFullyAt(fd.get(), "world", 6).error, 0);
  EXPECT_EQ(WriteFullyAt(fd.get(), "hello ", 0).done, 6u);
  // Still 0 after both writes: neither moved the file's own position.
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);
  std::string got(8, '\0');
  Transfer t = ReadFullyAt(fd.get(), got.data(), 5, 6);
  EXPECT_EQ(t.error, 0);
  EXPECT_EQ(got.substr(0, t.done), "world");
  t = ReadFullyAt(fd.get(), got.data(), got.size(), 3);  // past the end: what there is
  EXPECT_EQ(t.error, 0);
  EXPECT_EQ(got.substr(0, t.done), "lo world");
  // The file holds 11 bytes, so from position 9 only 2 of the 8 asked for remain.
  t = ReadFullyAt(fd.get(), got.data(), got.size(), 9);
  EXPECT_EQ(got.substr(0, t.done), "ld");
  EXPECT_EQ(ReadFullyAt(-1, got.data(), 1, 0).error, EBADF);
}

// Without O_NONBLOCK, opening a fifo that has no writer would block before the function under test
// is even called.
Fd OpenNonBlocking(const char* name) {
  return Fd(::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

TEST(ReadRegularFile, TakesARegularFileUpToTheLimitAndRefusesTheRest) {
  const test::ScratchDir dir("posix-read");
  test::WriteFile("ten", "0123456789");
  test::WriteFile("empty", "");
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  ASSERT_EQ(::mkdir("dir", 0700), 0);
  struct Case {
    const char* name;
    size_t limit;
    ReadError error;
    std::string bytes;
  };
  // A limit equal to the size is accepted and one byte less is refused, with no partial bytes
  // handed back.
  const Case cases[] = {
      {"ten", 10, ReadError::kNone, "0123456789"}, {"ten", 100, ReadError::kNone, "0123456789"},
      {"ten", 9, ReadError::kTooLarge, ""},        {"empty", 0, ReadError::kNone, ""},
      {"fifo", 10, ReadError::kNotRegular, ""},  // refused before a read could block
      {"dir", 10, ReadError::kNotRegular, ""},
  };
  for (const Case& c : cases) {
    const Fd fd = OpenNonBlocking(c.name);
    ASSERT_TRUE(fd.ok()) << c.name;
    const FileBytes file = ReadRegularFile(fd.get(), c.limit);
    EXPECT_EQ(file.error, c.error) << c.name << " " << c.limit;
    EXPECT_EQ(file.bytes, c.bytes) << c.name << " " << c.limit;
  }
  // The mode is filled in even on a refusal, so a caller can say what kind of file it met.
  const FileBytes fifo = ReadRegularFile(OpenNonBlocking("fifo").get(), 10);
  EXPECT_TRUE(S_ISFIFO(fifo.mode));
  const FileBytes none = ReadRegularFile(-1, 10);
  EXPECT_EQ(none.error, ReadError::kStat);
  EXPECT_EQ(none.err, EBADF);
}

TEST(ReadRegularFile, TheVetSeesTheFileBeforeItsSizeOrBytes) {
  const test::ScratchDir dir("posix-vet");
  test::WriteFile("big", std::string(100, 'x'));
  const Fd fd = OpenNonBlocking("big");
  // Set to a size no file has, so the check below shows that the vet really ran.
  off_t seen = -1;
  const FileBytes refused = ReadRegularFile(fd.get(), 10, [&](const struct stat& st) {
    seen = st.st_size;
    return false;
  });
  EXPECT_EQ(refused.error, ReadError::kRefused);  // not kTooLarge: the vet comes first
  EXPECT_EQ(seen, 100);
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);  // nothing was read
  // The same descriptor serves again: the refusal left it at the start, so all 100 bytes are still
  // to be read.
  const FileBytes taken = ReadRegularFile(fd.get(), 100, [](const struct stat&) { return true; });
  EXPECT_EQ(taken.error, ReadError::kNone);
  EXPECT_EQ(taken.bytes.size(), 100u);
}

TEST(ReadRegularFile, AFileHoldingMoreThanItsStatSaysIsReadOnToTheLimit) {
  // A proc file's stat says 0 bytes, as a file that grew after fstat would.
  const Fd small = OpenNonBlocking("/proc/self/status");
  ASSERT_TRUE(small.ok());
  // Going by the stat size of 0 the file would pass; only reading on past the limit of 16 shows
  // that it is too large.
  EXPECT_EQ(ReadRegularFile(small.get(), 16).error, ReadError::kTooLarge);
  // Opened afresh, because the first descriptor has already been read from.
  const Fd whole = OpenNonBlocking("/proc/self/status");
  const FileBytes file = ReadRegularFile(whole.get(), 1 << 20);
  EXPECT_EQ(file.error, ReadError::kNone);
  // The size stays what stat said, so the length of bytes, not this field, tells how much was
  // read.
  EXPECT_EQ(file.size, 0);
  EXPECT_TRUE(file.bytes.starts_with("Name:")) << file.bytes.substr(0, 40);
}

}  // namespace
}  // namespace brixo::posix
