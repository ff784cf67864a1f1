/*
 * Checks that stderr text passes, waits or is dropped according to state that outlives each call,
 * so the order of calls matters, and that file errors give path and cause.
 */
#include "term/visit_end.h"

#include <gtest/gtest.h>

#include <string>

namespace brixo {
namespace {

std::string Prefixed(const std::string& text) {
  // glibc sets this name at run time, so the expected prefix follows the test binary's name.
  return std::string(program_invocation_short_name) + ": " + text + "\n";
}

TEST(SysopStderr, HeldUntilDecidedThenWrittenOrDroppedForGood) {
  ::testing::internal::CaptureStderr();
  TellStderr("straight out");
  HoldSysopStderr();
  TellStderr("held");
  WriteSysopStderr("raw\n");
  const std::string before_decision = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  // Releases both held texts in call order, before "after" is written.
  SetSysopStderr(true);
  TellStderr("after");
  EXPECT_EQ(before_decision, Prefixed("straight out"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            Prefixed("held") + "raw\n" + Prefixed("after"));

  ::testing::internal::CaptureStderr();
  HoldSysopStderr();
  TellStderr("held for the caller's line");
  SetSysopStderr(false);
  TellStderr("later");
  HoldSysopStderr();  // no second chance once it is the caller's
  WriteSysopStderr("raw\n");
  const std::string dropped = ::testing::internal::GetCapturedStderr();
  // Lets later tests in this process write again; `dropped` is already read, so this cannot alter
  // it.
  SetSysopStderr(true);
  EXPECT_EQ(dropped, "");
}

TEST(UnreadableFileText, APathLongerThanTheFileLayerKeepsIsTooLong) {
  // 1 + kMaxNameLength + 9 characters: ten over the limit.
  const std::string path = "/" + std::string(kMaxNameLength, 'd') + "/door.sys";
  EXPECT_EQ(UnreadableFileText(path), path + ": File name too long");
  EXPECT_EQ(UnreadableFileText("no/such/door.sys"), "no/such/door.sys: No such file or directory");
}

}  // namespace
}  // namespace brixo
