// The sysop's texts about a door file: the file layer's account with the
// file's path in place of its name.
#include "sysop/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dosfile/dosfile.h"
#include "support/scratch_dir.h"

namespace brixo::sysop {
namespace {

namespace fs = std::filesystem;

TEST(PathProblemTest, ThePathTakesThePlaceOfTheNameTheAccountBeginsWith) {
  test::ScratchDir scratch("text");
  fs::create_directory("buser.dat");
  const std::string dir = fs::current_path().string();
  int handle = -1;
  // As found on disk, in lower case: the path keeps the disk's spelling.
  const FileError refused = FileOpen("BUSER.DAT", kRead, kShareDenyNone, handle);
  EXPECT_EQ(PathProblem("BUSER.DAT", refused),
            dir + "/buser.dat is a directory, not a regular file");
  const FileError missing = FileOpen("brixo.dat", kRead, kShareDenyNone, handle);
  EXPECT_EQ(PathProblem("brixo.dat", missing), dir + "/brixo.dat: No such file or directory");
  // An account about another name, or about none, follows the path.
  EXPECT_EQ(PathProblem("brixo.dat", refused),
            dir + "/brixo.dat: buser.dat is a directory, not a regular file");
  EXPECT_EQ(PathProblem("brixo.dat", FileError(10, "write: Input/output error")),
            dir + "/brixo.dat: write: Input/output error");
  // A name that only begins the same is no match.
  EXPECT_EQ(PathProblem("buser", refused),
            dir + "/buser: buser.dat is a directory, not a regular file");
}

}  // namespace
}  // namespace brixo::sysop
