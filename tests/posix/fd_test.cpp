/*
 * Checks the owner of a file descriptor: moves, release and reset must leave each descriptor with
 * one owner, and the last owner closes it. The tests ask the kernel through fcntl whether a number
 * is still open, or use a closer that records what it was given.
 */
#include "platform/posix/fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace brixo::posix {
namespace {

bool IsOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST(Fd, ClosesWhatItOwnsOnceWhereverOwnershipGoes) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int r = ends[0], w = ends[1];
  {
    Fd a(r);
    Fd b(std::move(a));
    EXPECT_FALSE(a.ok());
    EXPECT_EQ(b.get(), r);
    Fd c(w);
    c = std::move(b);  // closes w, takes r
    EXPECT_FALSE(IsOpen(w));
    EXPECT_TRUE(IsOpen(r));
    // The reference makes the next line a move onto itself, which must keep r open.
    Fd& same = c;
    c = std::move(same);  // no close of its own descriptor
    EXPECT_TRUE(IsOpen(r));
  }
  EXPECT_FALSE(IsOpen(r));
}

TEST(Fd, ReleaseHandsItBackAndResetClosesTheOldOne) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Fd fd(ends[0]);
  EXPECT_EQ(fd.release(), ends[0]);
  EXPECT_FALSE(fd.ok());
  EXPECT_TRUE(IsOpen(ends[0]));
  // The released descriptor is taken back, so that the next reset has an old one to close.
  fd.reset(ends[0]);
  fd.reset(ends[1]);
  EXPECT_FALSE(IsOpen(ends[0]));
  EXPECT_EQ(Close(fd.release()), 0);
  EXPECT_FALSE(IsOpen(ends[1]));
  // Close returns the error number itself, not -1 with errno.
  EXPECT_EQ(Close(ends[1]), EBADF);
}

TEST(Fd, DescriptorZeroIsOwnedLikeAnyOther) {
  // Standard input is saved first and put back afterwards, since other tests share this process.
  const int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  { const Fd zero(0); }
  EXPECT_FALSE(IsOpen(0));
  ASSERT_EQ(::dup2(saved, 0), 0);
  ::close(saved);
}

int g_closed = -1;
struct Recorder {
  void operator()(int fd) const noexcept {
    g_closed = fd;
    ::close(fd);
  }
};

TEST(Fd, ClosesThroughTheCloserItIsGiven) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[1]);
  { const BasicFd<Recorder> fd(ends[0]); }
  EXPECT_EQ(g_closed, ends[0]);
  // Cleared so that an owner of nothing can be seen not to call its closer.
  g_closed = -1;
  { const BasicFd<Recorder> none; }
  EXPECT_EQ(g_closed, -1);
}

}  // namespace
}  // namespace brixo::posix
