/*
 * Drives the fault injector through real file operations and checks which call fails, what stays
 * on disk and what the counters say. The tests work on relative names inside a scratch directory.
 * A fault is armed after the setup that must succeed, and Fired and Count are read once the
 * operation has returned. The injector's state outlives a single operation, so TearDown clears it.
 */
#include "dosfile/faults.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "dosfile/dosfile.h"
#include "support/fail_each.h"
#include "support/scratch_dir.h"

namespace brixo {
namespace {

class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { scratch_.emplace("faults"); }
  void TearDown() override {
    faults::Disarm();
    scratch_.reset();
  }
  std::optional<test::ScratchDir> scratch_;
};

// Stops at the first failure, so the number of writes counted tells which part failed.
FileError WriteThree(int handle) {
  size_t done = 0;
  for (const char* part : {"aaaa", "bbbb", "cccc"})
    if (const FileError err = FileWrite(handle, part, 4, done); err != kFileOk)
      return err;
  return kFileOk;
}

TEST_F(FaultsTest, NthWriteFailsWithTheArmedError) {
  int handle = -1;
  ASSERT_EQ(FileCreate("f", 0, handle), kFileOk);
  faults::Arm(faults::Call::kWrite, 2, ENOSPC);
  // With N = 2, "aaaa" goes through, "bbbb" fails and "cccc" is never tried: two calls counted,
  // four bytes on disk.
  EXPECT_EQ(WriteThree(handle), kFileShort) << "ENOSPC is a full disk";
  EXPECT_TRUE(faults::Fired());
  EXPECT_EQ(faults::Count(faults::Call::kWrite), 2);
  FileClose(handle);
  EXPECT_EQ(test::ReadFile("f"), "aaaa");
}

TEST_F(FaultsTest, TornWriteKeepsHalfThenFails) {
  int handle = -1;
  ASSERT_EQ(FileCreate("f", 0, handle), kFileOk);
  faults::Arm(faults::Call::kWrite, 1, EIO, /*torn=*/true);
  size_t done = 0;
  EXPECT_NE(FileWrite(handle, "abcdefgh", 8, done), kFileOk);
  // Half of 8 bytes: done reports the 4 that were written even though the call failed.
  EXPECT_EQ(done, 4u);
  FileClose(handle);
  EXPECT_EQ(test::ReadFile("f"), "abcd");
}

TEST_F(FaultsTest, AnyCountsEveryKindAndLoopEndsWhenNothingFires) {
  // The fault run the tests use: N = 1, 2, ... until the operation runs clean.
  const int n = test::FailEach(
      test::Fault{EIO},
      [](test::FaultRun& run) {
        run.Arm();
        const FileError err = ReplaceFileContents("f", "contents");
        // Stop is true once the armed call was never reached; only that run may succeed.
        if (run.Stop()) {
          EXPECT_EQ(err, kFileOk);
        } else {
          EXPECT_NE(err, kFileOk) << "call " << run.call();
        }
      },
      /*most_calls=*/50);
  EXPECT_GE(n, 5) << "create, write, flush, close and rename at least";
  EXPECT_EQ(test::ReadFile("f"), "contents");
}

TEST_F(FaultsTest, CountOnlyFailsNothing) {
  faults::CountOnly();
  EXPECT_EQ(ReplaceFileContents("f", "x"), kFileOk);
  EXPECT_EQ(faults::Count(faults::Call::kRename), 1);
  EXPECT_GE(faults::Count(faults::Call::kFlush), 1);
  EXPECT_FALSE(faults::Fired());
}

TEST_F(FaultsTest, KillStopsTheProcessAtThatCall) {
  // SIGKILL cannot be caught, so the kill needs a process of its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    faults::ArmKill(faults::Call::kRename, 1);
    ReplaceFileContents("f", "new");
    // Reached only if the kill did not happen; the parent then sees a normal exit and fails.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_NE(test::ReadFile("f"), "new") << "killed before the rename";
}

}  // namespace
}  // namespace brixo
