// FileGuard is posix::Fd with the file layer's own close.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <utility>

#include "dosfile/dosfile.h"
#include "dosfile/faults.h"
#include "support/scratch_dir.h"

namespace brixo {
namespace {

TEST(FileGuard, ClosesThroughTheFileLayerOnceWhereverItIsMoved) {
  const test::ScratchDir dir("file-guard");
  const faults::Scope disarm;
  int handle = -1;
  ASSERT_EQ(FileCreate("f", 0, handle), kFileOk);
  faults::CountOnly();
  {
    FileGuard first(handle);
    FileGuard second(std::move(first));
    EXPECT_EQ(second.get(), handle);
  }
  EXPECT_EQ(faults::Count(faults::Call::kClose), 1) << "a test can fail a guard's close";
  EXPECT_EQ(::fcntl(handle, F_GETFD), -1);

  ASSERT_EQ(FileOpen("f", kRead, kShareDenyNone, handle), kFileOk);
  FileGuard kept(handle);
  EXPECT_EQ(FileClose(kept.release()), kFileOk);  // the caller closes and checks it
  EXPECT_EQ(faults::Count(faults::Call::kClose), 2);
}

}  // namespace
}  // namespace brixo
