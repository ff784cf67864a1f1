/*
 * Checks that a directory listing holds each name, the dot entries included, sorted by byte value:
 * - before . before B before a.
 */
#include "platform/posix/dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>
#include <vector>

#include "platform/posix/fd.h"
#include "support/scratch_dir.h"

namespace brixo::posix {
namespace {

TEST(DirectoryNames, EveryNameInByteOrderThroughADescriptorOfItsOwn) {
  const test::ScratchDir dir("posix-dir");
  for (const char* name : {"b", "B", "a.txt", "-x"})
    test::WriteFile(name, "");
  const Fd here(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::vector<std::string> want = {"-x", ".", "..", "B", "a.txt", "b"};
  EXPECT_EQ(DirectoryNames(here.get()), want);
  // A second listing through the same descriptor would come back empty or short if the first had
  // moved its read position.
  EXPECT_EQ(DirectoryNames(here.get()), want) << "the caller's descriptor is left as it was";
  EXPECT_EQ(DirectoryNames(AT_FDCWD), want);

  // A regular file and a bad descriptor both give an empty list.
  const Fd file(::open("b", O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(DirectoryNames(file.get()).empty());
  EXPECT_TRUE(DirectoryNames(-1).empty());
}

}  // namespace
}  // namespace brixo::posix
