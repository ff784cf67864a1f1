/*
 * Runs the side-file calls on real files in a scratch directory and judges them from outside: by
 * mode bits, directory listings, file contents and exact error texts. The fixture gives each test
 * its own directory and a fixed umask, so relative names and octal modes can be compared as they
 * stand. Cases that need a refused directory write run in a child without root rights, and those
 * that need a failing system call arm the fault layer. Listings taken after a call also catch
 * stray files, such as a temporary left behind.
 */
#include "dosfile/sidefile.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dosfile/dosfile.h"
#include "dosfile/faults.h"
#include "support/child.h"
#include "support/scratch_dir.h"

namespace brixo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class SideFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("sidefile");
    // The umask belongs to the whole process. With 022, a file asked for as 0666 comes out 0644,
    // whatever mask the tests were started under.
    old_mask_ = ::umask(022);
  }
  void TearDown() override {
    // TearDown runs even after a failed ASSERT, so a fault left armed in the middle of a test does
    // not reach the next one.
    faults::Disarm();
    ::umask(old_mask_);
    scratch_.reset();
  }

  // A sorted set makes comparisons independent of the order the directory yields. The iterator
  // skips "." and "..", so an empty set means an empty directory.
  static std::set<std::string> Entries(const std::string& dir = ".") {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      names.insert(e.path().filename().string());
    return names;
  }

  // Follows links and keeps the setuid, setgid and sticky bits. A missing file gives 0, which
  // fails a comparison with any real mode expected here.
  static mode_t ModeOf(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  std::optional<test::ScratchDir> scratch_;
  mode_t old_mask_ = 0;
};

// The exit status of `body` run in a child that may not write a directory of
// mode 0555: root first gives up its rights.
template <typename F>
int Unprivileged(F body) {
  // Rights are dropped in the child only, so the test itself can still restore modes and read the
  // results.
  return test::InChild([&] {
    // Groups go first and the user last, because after setuid the process may no longer change its
    // groups. The status 99 is one no body here returns, so a failed drop is not mistaken for a
    // body's result.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      return 99;
    return body();
  });
}

TEST_F(SideFileTest, MarksAreMadeOnceAndFoundWithoutRegardToCase) {
  {
    const SideFile made = OpenSideFile("BUSER.LCK", SideUse::kMarks);
    ASSERT_TRUE(made) << made.error().text;
    EXPECT_EQ(made.name(), "BUSER.LCK");
  }
  EXPECT_EQ(ModeOf("BUSER.LCK"), 0644u);
  fs::remove("BUSER.LCK");

  // Another node's file under another case is the one used, and kept.
  test::WriteFile("buser.lck", "x");
  // Asked for in upper case while only the lower-case file exists; name() then gives the spelling
  // on disk, not the one asked for.
  const SideFile found = OpenSideFile("BUSER.LCK", SideUse::kMarks);
  ASSERT_TRUE(found) << found.error().text;
  EXPECT_EQ(found.name(), "buser.lck");
  // The mask keeps the access mode and O_NONBLOCK together, so equality with O_RDWR proves both
  // read-write access and that non-blocking mode is off.
  EXPECT_EQ(::fcntl(found.get(), F_GETFL) & (O_ACCMODE | O_NONBLOCK), O_RDWR) << "blocking";
  EXPECT_THAT(Entries(), ElementsAre("buser.lck"));
  EXPECT_EQ(test::ReadFile("buser.lck"), "x");
}

TEST_F(SideFileTest, MarksTakeThePlayerFilesPermissions) {
  test::WriteFile("BUSER.DAT", "");
  const SideFile marks = OpenSideFile("BUSER.LCK", SideUse::kMarks);
  ASSERT_TRUE(marks) << marks.error().text;
  EXPECT_FALSE(marks.ShareAccessOf("missing.dat")) << "no model: nothing to share";
  EXPECT_EQ(ModeOf("BUSER.LCK"), 0644u);
  // The setgid bit is set on purpose: 02660 must arrive as 0660. The model is also asked for as
  // "buser.dat", so it too is found without regard to case.
  ASSERT_EQ(::chmod("BUSER.DAT", 02660), 0);
  EXPECT_FALSE(marks.ShareAccessOf("buser.dat"));
  EXPECT_EQ(ModeOf("BUSER.LCK"), 0660u) << "read and write bits only";

  // A file with a second name elsewhere (a hard link) is nobody's to give.
  ASSERT_EQ(::chmod("BUSER.LCK", 0600), 0);
  ASSERT_EQ(::link("BUSER.LCK", "private"), 0);
  // Both names lead to one inode, so a changed mode would show under "private". Leaving the file
  // alone counts as success, not as an error.
  EXPECT_FALSE(marks.ShareAccessOf("buser.dat"));
  EXPECT_EQ(ModeOf("private"), 0600u);
}

TEST_F(SideFileTest, ACopyIsMadeBesideWithTheCopiedFilesAccess) {
  test::WriteFile("BUSER.DAT", "players");
  // Under umask 022 a plain create with 0660 would give 0640, so finding 0660 on the copy shows
  // that the mode was set past the umask.
  ASSERT_EQ(::chmod("BUSER.DAT", 0660), 0);
  const int model = ::open("BUSER.DAT", O_RDONLY);
  ASSERT_GE(model, 0);
  // The returned error is false when there is none, so EXPECT_FALSE asserts success here and in
  // the other write calls.
  EXPECT_FALSE(WriteCopyFile("BUSER.BAK", model, "players"));
  EXPECT_EQ(test::ReadFile("BUSER.BAK"), "players");
  EXPECT_EQ(ModeOf("BUSER.BAK"), 0660u) << "the copied file's, not the umask's";

  // Found without regard to case; never through a link, nor over anything
  // but a regular file.
  fs::rename("BUSER.BAK", "buser.bak");
  // The model still holds "players", so reading back "newer" shows that the bytes come from the
  // argument and the descriptor serves only for access.
  EXPECT_FALSE(WriteCopyFile("BUSER.BAK", model, "newer"));
  EXPECT_EQ(test::ReadFile("buser.bak"), "newer");
  fs::remove("buser.bak");
  test::WriteFile("target", "kept");
  fs::create_symlink("target", "BUSER.BAK");
  EXPECT_EQ(WriteCopyFile("BUSER.BAK", model, "x").text,
            "BUSER.BAK is a symbolic link, not a regular file");
  fs::remove("BUSER.BAK");
  fs::create_directory("BUSER.BAK");
  EXPECT_EQ(WriteCopyFile("BUSER.BAK", model, "x").text,
            "BUSER.BAK is a directory, not a regular file");
  ::close(model);
  EXPECT_EQ(test::ReadFile("target"), "kept");
  EXPECT_EQ(Entries(), (std::set<std::string>{"BUSER.BAK", "BUSER.DAT", "target"}));
}

// The child can read the model through the bits for others but cannot give a file to group 4500,
// so the copy keeps the child's own group. Copying 0664 as it stands would let that group write,
// though the model grants it only reading; the group digit therefore drops from 6 to 4, giving
// 0644.
TEST_F(SideFileTest, ACopyWithoutTheGroupGivesTheGroupNoMoreThanOthers) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "a file of another group needs root";
  test::WriteFile("BUSER.DAT", "players");
  ASSERT_EQ(::chown("BUSER.DAT", 0, 4500), 0);
  ASSERT_EQ(::chmod("BUSER.DAT", 0664), 0);
  // The directory must be open to all for the child, no longer its owner, to create the copy in
  // it.
  ASSERT_EQ(::chmod(".", 0777), 0);
  const int status = Unprivileged([] {
    const int model = ::open("BUSER.DAT", O_RDONLY);
    return model >= 0 && !WriteCopyFile("copy", model, "players") ? 0 : 1;
  });
  ASSERT_EQ(::chmod(".", 0755), 0);
  EXPECT_EQ(status, 0);
  struct stat st {};
  ASSERT_EQ(::stat("copy", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(SideFileTest, FailuresNameTheFileAndTheStep) {
  fs::create_directory("adir");
  ASSERT_EQ(::mkfifo("fifo", 0666), 0);
  test::WriteFile("target", "kept");
  fs::create_symlink("target", "link");
  fs::create_symlink("nowhere", "dangling");
  struct Case {
    const char* name;
    SideUse use;
    int err;
    const char* text;
  };
  // Upper-case names in the marks rows are reported in the spelling on disk, which shows the
  // lookup ran before the refusal. The same directory or FIFO gives a different text for a log,
  // where the open call's own error is reported.
  const Case cases[] = {
      {"ADIR", SideUse::kMarks, EISDIR, "adir is a directory, not a regular file"},
      {"FIFO", SideUse::kMarks, EINVAL, "fifo is a FIFO, not a regular file"},
      {"nodir/BUSER.LCK", SideUse::kMarks, ENOENT,
       "nodir/BUSER.LCK: create: No such file or directory"},
      // Never through a link, to a file or to nothing (no file made there).
      {"LINK", SideUse::kMarks, EINVAL, "link is a symbolic link, not a regular file"},
      {"dangling", SideUse::kMarks, EINVAL, "dangling is a symbolic link, not a regular file"},
      {"adir", SideUse::kLog, EISDIR, "adir: open: Is a directory"},
      {"nodir/visits.log", SideUse::kLog, ENOENT,
       "nodir/visits.log: open: No such file or directory"},
      // Nobody reads the FIFO: refused at once rather than waited on.
      {"fifo", SideUse::kLog, ENXIO, "fifo: open: No such device or address"},
      // A caller's name is a line of the log: never written into a file a
      // link or a second name leads to, nor made where a link leads nowhere.
      {"link", SideUse::kLog, ELOOP, "link is a symbolic link, which is never followed"},
      {"dangling", SideUse::kLog, ELOOP, "dangling is a symbolic link, which is never followed"},
      {"twice", SideUse::kLog, EMLINK,
       "twice has 2 names (a hard link); it is written only with one"},
  };
  // Gives "target" a second name, so its link count is 2 when the loop reaches "twice". The table
  // holds only names, so making the link after it is soon enough.
  fs::create_hard_link("target", "twice");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opening a FIFO for writing normally waits for a reader, and there is none, so the time is
    // checked as well as the error.
    const auto start = std::chrono::steady_clock::now();
    const SideFile file = OpenSideFile(c.name, c.use);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(file);
    EXPECT_EQ(file.error().err, c.err);
    EXPECT_EQ(file.error().text, c.text);
  }
  EXPECT_EQ(AppendLine("fifo", "line\n").text, "fifo: open: No such device or address");
  EXPECT_EQ(MakeAnonymousTemp("nodir", "t-").error().text,
            "nodir: temporary file: No such file or directory");
  EXPECT_EQ(WriteWholeFile("nodir/b.ans", "x").text,
            "nodir/b.ans: temporary file: No such file or directory");
  // No "nowhere", "BUSER.LCK" or temporary file may appear: a refused call must not create
  // anything on its way to failing.
  EXPECT_EQ(Entries(),
            (std::set<std::string>{"adir", "dangling", "fifo", "link", "target", "twice"}));
  EXPECT_TRUE(fs::is_empty("adir"));
  EXPECT_EQ(test::ReadFile("target"), "kept");
}

TEST_F(SideFileTest, AReadOnlyDirectoryRefusesEveryOneAndChangesNothing) {
  test::WriteFile("b.ans", "old");
  ASSERT_EQ(::chmod(".", 0555), 0);
  // Each refused call has its own exit status, so a failure tells which one behaved differently.
  const int status = Unprivileged([] {
    if (OpenSideFile("BUSER.LCK", SideUse::kMarks).error().text !=
        "BUSER.LCK: create: Permission denied")
      return 1;
    if (AppendLine("visits.log", "line\n").text != "visits.log: open: Permission denied")
      return 2;
    if (MakeAnonymousTemp(".", "t-").error().text != ".: temporary file: Permission denied")
      return 3;
    // Replacing a file needs a temporary beside it, so the directory's mode decides here, not the
    // mode of b.ans.
    if (WriteWholeFile("b.ans", "new").text != "b.ans: temporary file: Permission denied")
      return 4;
    return 0;
  });
  // Restored before the status is checked, so the directory is writable again for cleanup even if
  // a check fails.
  ASSERT_EQ(::chmod(".", 0755), 0);
  EXPECT_EQ(status, 0);
  EXPECT_THAT(Entries(), ElementsAre("b.ans"));
  EXPECT_EQ(test::ReadFile("b.ans"), "old");
}

TEST_F(SideFileTest, LinesAreAppendedWholeToAFileOrAFifo) {
  test::WriteFile("visits.log", "first\n");
  EXPECT_FALSE(AppendLine("visits.log", "second\n"));
  EXPECT_FALSE(AppendLine("new.log", "one\n"));
  EXPECT_EQ(test::ReadFile("visits.log"), "first\nsecond\n");
  EXPECT_EQ(test::ReadFile("new.log"), "one\n");
  EXPECT_EQ(ModeOf("new.log"), 0644u);

  // A line a full disk cut short is ended before the next one, which stays whole.
  test::WriteFile("torn.log", "whole\n2026-06-14 10:0");
  EXPECT_FALSE(AppendLine("torn.log", "next\n"));
  EXPECT_EQ(test::ReadFile("torn.log"), "whole\n2026-06-14 10:0\nnext\n");

  // A logger reading a FIFO gets the line.
  ASSERT_EQ(::mkfifo("fifo", 0666), 0);
  // The reader must be open before the append, which otherwise fails with ENXIO. O_NONBLOCK lets
  // this open return though no writer exists yet.
  const int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(AppendLine("fifo", "piped\n"));
  char buf[16] = {};
  // Six bytes are the line alone; a newline put in front, as for a torn file, would make seven.
  EXPECT_EQ(::read(reader, buf, sizeof buf), 6);
  EXPECT_EQ(std::string(buf), "piped\n");
  ::close(reader);
}

TEST_F(SideFileTest, AnAnonymousTemporaryFileLeavesNoName) {
  const SideFile temp = MakeAnonymousTemp(".", "brixo-sort-");
  ASSERT_TRUE(temp) << temp.error().text;
  // Checked while the descriptor is still open: the file has no name even in use, so nothing is
  // left to remove if the process dies.
  EXPECT_TRUE(Entries().empty());
  // Close-on-exec keeps the descriptor out of any program the process starts.
  EXPECT_NE(::fcntl(temp.get(), F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_EQ(::pwrite(temp.get(), "runs", 4, 0), 4);
  char buf[4] = {};
  EXPECT_EQ(::pread(temp.get(), buf, 4, 0), 4);
  EXPECT_EQ(std::string(buf, 4), "runs");
}

TEST_F(SideFileTest, AWholeFileKeepsTheOldModeAndIsNeverWrittenThroughALink) {
  EXPECT_FALSE(WriteWholeFile("new.ans", "made"));
  EXPECT_EQ(test::ReadFile("new.ans"), "made");
  EXPECT_EQ(ModeOf("new.ans"), 0644u) << "0666 less the umask";

  test::WriteFile("old.ans", "old");
  // 0640 differs from the 0644 a new file gets, so it can only have come from the file being
  // replaced.
  ASSERT_EQ(::chmod("old.ans", 0640), 0);
  EXPECT_FALSE(WriteWholeFile("old.ans", "replaced"));
  EXPECT_EQ(test::ReadFile("old.ans"), "replaced");
  EXPECT_EQ(ModeOf("old.ans"), 0640u);

  fs::create_directory("text");
  test::WriteFile("text/leaders.ans", "old");
  fs::create_symlink("text/leaders.ans", "leaders.ans");
  fs::create_symlink("text/made.ans", "dangling.ans");
  ASSERT_EQ(::mkfifo("fifo.ans", 0600), 0);
  for (const char* name : {"leaders.ans", "dangling.ans", "fifo.ans"}) {
    SCOPED_TRACE(name);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(WriteWholeFile(name, "leaders").text, ::testing::HasSubstr("never written"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
  // Nor is a link on the way to it followed.
  fs::create_symlink("text", "linked");
  EXPECT_THAT(WriteWholeFile("linked/other.ans", "x").text,
              ::testing::HasSubstr("is or passes through a symbolic link"));
  EXPECT_EQ(test::ReadFile("text/leaders.ans"), "old");
  // Neither "made.ans" nor "other.ans" may be here: the first would come from writing through the
  // dangling link, the second from passing through "linked".
  EXPECT_THAT(Entries("text"), ElementsAre("leaders.ans"));
  EXPECT_EQ(Entries(), (std::set<std::string>{"dangling.ans", "fifo.ans", "leaders.ans", "linked",
                                              "new.ans", "old.ans", "text"}));
}

TEST_F(SideFileTest, AWholeFileThatFailsLeavesTheOldOneAndNoTemporaryFile) {
  test::WriteFile("b.ans", "old");
  // The faults cover the steps from writing the new text to renaming it into place; at each one
  // the old contents must still be under the name.
  for (const faults::Call call :
       {faults::Call::kWrite, faults::Call::kFlush, faults::Call::kClose, faults::Call::kRename}) {
    SCOPED_TRACE(static_cast<int>(call));
    faults::Arm(call, 1, EIO);
    const SideError error = WriteWholeFile("b.ans", "new");
    // Shows that the armed call was really reached, so the EIO below is the injected one. It is
    // asked before Disarm, and the fault is off before the files are inspected.
    EXPECT_TRUE(faults::Fired());
    faults::Disarm();
    EXPECT_EQ(error.err, EIO);
    EXPECT_EQ(error.text, "b.ans: Input/output error");
    EXPECT_EQ(test::ReadFile("b.ans"), "old");
    EXPECT_THAT(Entries(), ElementsAre("b.ans"));
  }

  // A directory where the file should be stays as it was.
  fs::create_directory("adir");
  EXPECT_EQ(WriteWholeFile("adir", "new").text, "adir: Is a directory");
  EXPECT_TRUE(fs::is_empty("adir"));
  EXPECT_EQ(Entries(), (std::set<std::string>{"adir", "b.ans"}));
}

}  // namespace
}  // namespace brixo
