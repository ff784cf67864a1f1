/*
 * Fixes the contract of the file layer against real files in a scratch directory: names matched
 * without case, DOS error numbers with their texts, positions counted from 1, locks between
 * processes, and rewrites through a temporary file. Where two nodes are needed, a test forks a
 * child to play the other one. The child first closes the handle it inherited, since that copy
 * would keep the parent's lock alive, then opens the file for itself. It reports through its exit
 * status, which the parent checks, because a failed expectation in the child would not be counted
 * in the parent.
 */
#include "dosfile/dosfile.h"
#include "support/child.h"
#include "support/scratch_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brixo {
namespace {

namespace fs = std::filesystem;
using test::InChild;
using ::testing::ElementsAre;

// Each test runs in a fresh working directory, since names are relative to it.
class DosFileTest : public ::testing::Test {
 protected:
  // The optional ties the directory to one test: it is made here and given up in TearDown, so no
  // test sees another's files.
  void SetUp() override { scratch_.emplace("dosfile"); }
  void TearDown() override { scratch_.reset(); }

  // Lists everything in the working directory, so a temporary file left behind or a second
  // spelling of a name shows up in the checks. The set sorts the names, which makes the comparison
  // independent of the order the directory gives them in.
  static std::set<std::string> Entries() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator("."))
      names.insert(e.path().filename().string());
    return names;
  }

  std::optional<test::ScratchDir> scratch_;
};

TEST_F(DosFileTest, EmptyNameFailsWithoutTouchingTheDisk) {
  // An odd start value: the check at the end shows that a failed open leaves the caller's handle
  // as it was.
  int handle = 77;
  EXPECT_FALSE(FileExists(""));
  EXPECT_EQ(FileOpen("", kRead, kShareDenyNone, handle), 3);
  EXPECT_EQ(FileCreate("", 0, handle), 3);
  EXPECT_EQ(FileOpenLocked("", kReadWrite, handle), 3);
  EXPECT_EQ(ReplaceFileContents("", "x"), 3);
  EXPECT_EQ(handle, 77);
  EXPECT_TRUE(Entries().empty());
}

TEST_F(DosFileTest, LongNameIsCutTo79Characters) {
  // Six characters over the limit. The create succeeds, and the file on disk bears the first 79
  // characters alone.
  const std::string name85(85, 'n');
  const std::string name79(79, 'n');
  int handle = -1;
  ASSERT_EQ(FileCreate(name85, 0, handle), kFileOk);
  FileClose(handle);
  EXPECT_THAT(Entries(), ElementsAre(name79));
  // Anything after the 79th character is never looked at.
  EXPECT_TRUE(FileExists(name79 + "XYZWV!"));
  EXPECT_EQ(FileOpen(name79 + "other", kRead, kShareDenyNone, handle), kFileOk);
  FileClose(handle);
}

TEST_F(DosFileTest, NamesMatchWithoutRegardToCase) {
  test::WriteFile("BUSER.DAT", "old contents");
  int handle = -1;
  ASSERT_EQ(FileOpen("buser.dat", kRead, kShareDenyNone, handle), kFileOk);
  char buf[3] = {};
  size_t done = 0;
  EXPECT_EQ(FileRead(handle, buf, 3, done), kFileOk);
  EXPECT_EQ(std::string(buf, 3), "old");
  FileClose(handle);
  EXPECT_TRUE(FileExists("Buser.Dat"));

  // Creating empties the existing file instead of making a second one.
  ASSERT_EQ(FileCreate("buser.DAT", 0, handle), kFileOk);
  // The file held 12 bytes; reading back just these 3 shows that the create cut it to nothing
  // first. It also keeps the spelling it has on disk, not the one asked for.
  EXPECT_EQ(FileWrite(handle, "new", 3, done), kFileOk);
  FileClose(handle);
  EXPECT_THAT(Entries(), ElementsAre("BUSER.DAT"));
  EXPECT_EQ(test::ReadFile("BUSER.DAT"), "new");

  // A rewrite puts a new file in the old one's place, so the spelling on disk could change here;
  // it has to stay BUSER.DAT.
  ASSERT_EQ(ReplaceFileContents("buser.dat", "third"), kFileOk);
  EXPECT_THAT(Entries(), ElementsAre("BUSER.DAT"));
  EXPECT_EQ(test::ReadFile("BUSER.DAT"), "third");
}

TEST_F(DosFileTest, ResolveNamePrefersAnExactMatchThenByteOrder) {
  test::WriteFile("a.dat", "");
  test::WriteFile("A.DAT", "");
  test::WriteFile("A.dat", "");
  fs::create_directory("Sub");
  test::WriteFile("Sub/Brixo.Dat", "");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ResolveName("a.dat"), "a.dat");
  EXPECT_EQ(ResolveName("A.DAT"), "A.DAT");
  // All three names match a.DAT without case. Capitals sort before small letters in byte order, so
  // A.DAT comes before A.dat and a.dat.
  EXPECT_EQ(ResolveName("a.DAT"), "A.DAT") << "no exact match: the first in byte order";
  EXPECT_EQ(ResolveName("Sub/BRIXO.DAT"), "Sub/Brixo.Dat");
  EXPECT_EQ(ResolveName("sub/BRIXO.DAT"), "sub/BRIXO.DAT");  // only the last part is matched
  // A name with no match comes back as it was given, so that a create can use it.
  EXPECT_EQ(ResolveName("missing.dat"), "missing.dat");
  const std::string warned = ::testing::internal::GetCapturedStderr();
  // Once per name and process, however often and however spelt.
  EXPECT_THAT(warned, ::testing::EndsWith(
                          ": warning: A.DAT, A.dat, a.dat differ only in case; a.dat is used\n"));
  // The text is that of the first lookup, which found a.dat. The lookups of A.DAT and a.DAT chose
  // another twin but add no second line.
  EXPECT_EQ(std::count(warned.begin(), warned.end(), '\n'), 1) << warned;
}

TEST_F(DosFileTest, AResolvedNameFollowsEveryChangeOfItsDirectory) {
  // A resolution is kept only for a directory left alone for 20 ms.
  const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); };
  fs::create_directory("door");
  test::WriteFile("door/BUSER.DAT", "");
  test::WriteFile("BRIXO.DAT", "");
  settle();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ResolveName("door/buser.dat"), "door/BUSER.DAT");
  EXPECT_EQ(ResolveName("brixo.dat"), "BRIXO.DAT");
  // Made right after a lookup that found BUSER.DAT. A kept result would still name that file,
  // while the exact spelling now has to win.
  test::WriteFile("door/buser.dat", "");  // the exact name appears
  EXPECT_EQ(ResolveName("door/buser.dat"), "door/buser.dat");
  EXPECT_EQ(ResolveName("brixo.dat"), "BRIXO.DAT");
  settle();
  EXPECT_EQ(ResolveName("door/buser.dat"), "door/buser.dat");
  fs::remove("door/buser.dat");
  EXPECT_EQ(ResolveName("door/buser.dat"), "door/BUSER.DAT");
  // After the rename neither earlier answer exists any more; the lookup must find the third
  // spelling.
  fs::rename("door/BUSER.DAT", "door/Buser.dat");
  EXPECT_EQ(ResolveName("door/buser.dat"), "door/Buser.dat");
  ::testing::internal::GetCapturedStderr();

  // The same relative name in another working directory is another file.
  settle();
  // The scratch directory itself holds no such file, so the name comes back unchanged. After the
  // chdir the same text has to find door/Buser.dat, so a result kept by the relative name alone
  // would be wrong.
  EXPECT_EQ(ResolveName("buser.dat"), "buser.dat");
  ASSERT_EQ(::chdir("door"), 0);
  EXPECT_EQ(ResolveName("buser.dat"), "Buser.dat");
  // BRIXO.DAT is in the directory above; the answer found there must not carry over to this one.
  EXPECT_EQ(ResolveName("brixo.dat"), "brixo.dat");
}

TEST_F(DosFileTest, ANameMadeSinceTheLastScanIsFoundWhileTheDirectoryChanges) {
  // Other nodes keep making and renaming files: what an earlier listing lacks
  // or no longer holds is looked for afresh.
  test::WriteFile("BUSER.DAT", "");
  // Unlike the test before, nothing pauses here, so each lookup comes while the directory's last
  // change is still fresh.
  EXPECT_EQ(ResolveName("buser.dat"), "BUSER.DAT");
  test::WriteFile("Buser.Who", "");
  EXPECT_EQ(ResolveName("BUSER.WHO"), "Buser.Who");
  test::WriteFile("buser.lck", "");
  EXPECT_EQ(ResolveName("BUSER.LCK"), "buser.lck");
  // Only the case changes, so the name found a moment ago is gone although a file still matches.
  fs::rename("Buser.Who", "BUSER.who");
  EXPECT_EQ(ResolveName("BUSER.WHO"), "BUSER.who");
  fs::rename("BUSER.DAT", "buser.dat");
  EXPECT_EQ(ResolveName("BUSER.DAT"), "buser.dat");
  EXPECT_EQ(ResolveName("Buser.Lck"), "buser.lck");
}

TEST_F(DosFileTest, EveryOperationUsesTheSameTwin) {
  // The reset, the search and the save must all meet the same file.
  test::WriteFile("BUSER.DAT", "upper");
  test::WriteFile("buser.dat", "lower");
  ::testing::internal::CaptureStderr();
  int handle = -1;
  // The exact spelling picks the lower-case twin. The rewrite then runs while this same process
  // holds the lock on that file, and it must not wait for itself.
  ASSERT_EQ(FileOpenLocked("buser.dat", kReadWrite, handle), kFileOk);
  ASSERT_EQ(ReplaceFileContents("buser.dat", "reset"), kFileOk);
  FileClose(handle);
  ASSERT_EQ(FileOpen("buser.dat", kRead, kShareDenyNone, handle), kFileOk);
  char buf[8] = {};
  size_t done = 0;
  FileRead(handle, buf, sizeof buf, done);
  FileClose(handle);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(buf, done), "reset");
  EXPECT_EQ(test::ReadFile("BUSER.DAT"), "upper");
}

TEST_F(DosFileTest, MissingFileAndBadAccess) {
  int handle = 5;
  EXPECT_FALSE(FileExists("none.dat"));
  // A missing file in a directory that exists gives 2. A missing directory, or a plain file used
  // as one as in file/inner, gives 3.
  EXPECT_EQ(FileOpen("none.dat", kRead, kShareDenyNone, handle), 2);
  EXPECT_EQ(FileOpen("nodir/none.dat", kRead, kShareDenyNone, handle), 3) << "path not found";
  EXPECT_EQ(FileCreate("nodir/new.dat", 0, handle), 3);
  test::WriteFile("file", "x");
  EXPECT_EQ(FileOpen("file/inner", kRead, kShareDenyNone, handle), 3);
  // 3 is none of the three access modes, and is refused with 12 even though the file exists.
  EXPECT_EQ(FileOpen("file", 3, kShareDenyNone, handle), 12);
  EXPECT_EQ(handle, 5);
  EXPECT_TRUE(Entries() == std::set<std::string>{"file"});
}

// Each failure carries its own account: a later failure or success changes
// no error already had, and the parts a caller shows by another name (the
// file, the reason) are there without reading the text.
TEST_F(DosFileTest, EachFailureCarriesItsOwnAccount) {
  test::WriteFile("buser.dat", "abc");
  ASSERT_EQ(::mkfifo("pipe", 0666), 0);
  int handle = -1;
  // The errors are kept as values and compared only after all the calls are made, so text shared
  // between calls would show up as a wrong account in the table.
  const FileError missing = FileOpen("none.dat", kRead, kShareDenyNone, handle);
  // Asked for as PIPE, while the error speaks of pipe, the name found on disk.
  const FileError fifo = FileOpen("PIPE", kRead, kShareDenyNone, handle);
  const FileError nameless = FileOpen("", kRead, kShareDenyNone, handle);
  ASSERT_EQ(FileOpen("BUSER.DAT", kRead, kShareDenyNone, handle), kFileOk);
  const FileError sought = FileSeek(handle, 0);
  const FileError opened = FileSeek(handle, 1);
  FileClose(handle);

  struct Case {
    const char* what;
    // A reference to one of the locals above, which outlive the table.
    const FileError& error;
    FileError::Code code;
    std::string text, file, reason;
    // `leading` is true where the text begins with the name in `file`. `not_regular` marks a file
    // refused for its kind; such an error gives no system reason.
    bool leading, not_regular;
  };
  const Case cases[] = {
      {"missing", missing, 2, "none.dat: No such file or directory", "none.dat",
       "No such file or directory", true, false},
      {"not regular", fifo, 5, "pipe is a FIFO, not a regular file", "pipe", "", true, true},
      {"no name", nameless, 3, "a file was asked for by an empty name", "", "", false, false},
      {"a handle's", sought, 6, "seek: position 0 is before the first byte (1)", "", "", false,
       false},
      {"success", opened, 0, "", "", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.error.code, c.code);
    EXPECT_EQ(c.error.text, c.text);
    EXPECT_EQ(c.error.file, c.file);
    EXPECT_EQ(c.error.reason, c.reason);
    EXPECT_EQ(c.error.leading, c.leading);
    EXPECT_EQ(c.error.not_regular, c.not_regular);
  }

  // A rewrite's failure names the file it rewrites, and one whose text names
  // another file first (its temporary) does not lead with it.
  ASSERT_EQ(::mkfifo("buser.dat.tmp", 0666), 0);
  // The FIFO sits on the name the rewrite needs for its temporary file. The rewrite fails before
  // it touches buser.dat, and `file` names the obstacle rather than the file to be rewritten.
  const FileError blocked = ReplaceFileContents("buser.dat", "new");
  EXPECT_EQ(blocked, 5);
  EXPECT_EQ(blocked.file, "buser.dat.tmp");
  EXPECT_TRUE(blocked.leading);
  EXPECT_FALSE(blocked.not_regular) << "the name rewritten is a regular file";
  EXPECT_EQ(test::ReadFile("buser.dat"), "abc");
}

TEST_F(DosFileTest, OnlyRegularFilesAreOpenedOrCreated) {
  // A directory, a FIFO, a symbolic link (to a device, or to nothing): every
  // open and create is refused at once, never hangs, and the problem names it.
  fs::create_directory("adir");
  ASSERT_EQ(::mkfifo("apipe", 0666), 0);
  fs::create_symlink("/dev/zero", "zero.dat");
  fs::create_symlink("adir/made", "dangling");
  const std::pair<const char*, const char*> cases[] = {
      {"adir", "adir is a directory, not a regular file"},
      {"APIPE", "apipe is a FIFO, not a regular file"},
      {"zero.dat", "zero.dat is a symbolic link, not a regular file"},
      {"dangling", "dangling is a symbolic link, not a regular file"},
  };
  for (const auto& [name, problem] : cases) {
    // Set afresh for each name and passed to every open and create below; it must still be -1 at
    // the end of the round.
    int handle = -1;
    EXPECT_FALSE(FileExists(name)) << name;
    for (int access : {kRead, kWrite, kReadWrite}) {
      const FileError opened = FileOpen(name, access, kShareDenyNone, handle);
      EXPECT_EQ(opened, 5) << name << access;
      EXPECT_EQ(opened.text, problem);
    }
    EXPECT_EQ(FileCreate(name, 0, handle), 5) << name;
    // The refusal has to come from the kind of file, not from a lock wait running out; that would
    // give 32 instead of 5.
    EXPECT_EQ(FileOpenLocked(name, kReadWrite, handle, 50), 5) << name;
    const FileError replaced = ReplaceFileContents(name, "x");
    EXPECT_EQ(replaced, 5) << name;
    // Only the end of the text is compared, from " is " on, as a rewrite may put other words
    // before it. For adir that is " is a directory, not a regular file".
    EXPECT_THAT(replaced.text, ::testing::EndsWith(
                                   std::string(problem).substr(std::string(problem).find(" is "))));
    EXPECT_EQ(handle, -1);
  }
  // The refused calls changed nothing: the FIFO was not replaced by a regular file, and no
  // adir/made appeared through the dangling link.
  EXPECT_TRUE(fs::is_fifo("apipe"));
  EXPECT_TRUE(fs::is_empty("adir"));

  // Followed as a shared player file, the link to a device is refused too,
  // and nothing is made beside what it leads to.
  int handle = -1;
  const FileError followed =
      FileOpen("zero.dat", kReadWrite | kFollowShared, kShareDenyNone, handle);
  EXPECT_EQ(followed, 5);
  EXPECT_EQ(followed.text, "zero.dat leads to /dev/zero: the programs open no file in /dev");
  // Following the link leads to adir/made, which is absent. A plain create would make it there;
  // the layer reports the missing target instead.
  const FileError created = FileCreate("dangling", kFollowShared, handle);
  EXPECT_EQ(created, 5);
  EXPECT_THAT(created.text, ::testing::EndsWith("which does not exist"));
  EXPECT_TRUE(fs::is_empty("adir"));
}

struct ReadCase {
  const char* what;
  size_t file_size;
  // Counted from 1, so position 97 is offset 96, the start of the second 96-byte record.
  int64_t position;
  size_t count;
  size_t done;
  FileError::Code error;
};

TEST_F(DosFileTest, ReadsReportShortTransfers) {
  // In the second case 136 bytes less offset 96 leave 40 for a record of 96. The last two find
  // nothing to read: that too is a short transfer, not a success with 0 bytes.
  const ReadCase cases[] = {
      {"whole record", 192, 1, 96, 96, kFileOk},
      {"40 bytes left", 136, 97, 96, 40, kFileShort},
      {"at the end", 96, 97, 96, 0, kFileShort},
      {"empty file", 0, 1, 96, 0, kFileShort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes(c.file_size, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>(i);
    test::WriteFile("r.dat", bytes);
    int handle = -1;
    ASSERT_EQ(FileOpen("r.dat", kRead, kShareDenyNone, handle), kFileOk);
    FileSeek(handle, c.position);
    std::string buf(c.count, '*');
    // Must be overwritten even where nothing is read, so that a caller does not take an old count
    // for the length of the data.
    size_t done = 12345;
    EXPECT_EQ(FileRead(handle, buf.data(), c.count, done), c.error);
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(buf.substr(0, done), bytes.substr(static_cast<size_t>(c.position - 1), done));
    FileClose(handle);
  }
}

TEST_F(DosFileTest, CountZeroLeavesDoneAlone) {
  test::WriteFile("r.dat", "abc");
  int handle = -1;
  ASSERT_EQ(FileOpen("r.dat", kReadWrite, kShareDenyNone, handle), kFileOk);
  // A count of 0 returns success before the result is set, unlike a read at the end of the file,
  // which sets it to 0. A caller who asks for nothing must therefore not rely on the count.
  size_t done = 42;
  char c = 0;
  EXPECT_EQ(FileRead(handle, &c, 0, done), kFileOk);
  EXPECT_EQ(FileWrite(handle, &c, 0, done), kFileOk);
  EXPECT_EQ(done, 42u);
  FileClose(handle);
  EXPECT_EQ(test::ReadFile("r.dat"), "abc");
}

TEST_F(DosFileTest, SeekPositionsAreOneBased) {
  // The first and the second record: record n starts at (n - 1) * 96 + 1, which is 97 for n = 2.
  for (int64_t position : {1, 97}) {
    SCOPED_TRACE(position);
    test::WriteFile("p.dat", std::string(192, '.'));
    int handle = -1;
    ASSERT_EQ(FileOpen("p.dat", kReadWrite, kShareDenyNone, handle), kFileOk);
    FileSeek(handle, position);
    const std::string record(96, 'R');
    size_t done = 0;
    EXPECT_EQ(FileWrite(handle, record.data(), record.size(), done), kFileOk);
    EXPECT_EQ(done, 96u);
    FileClose(handle);
    std::string want(192, '.');
    want.replace(static_cast<size_t>(position - 1), 96, record);
    EXPECT_EQ(test::ReadFile("p.dat"), want);
  }

  // Counting from 0 is an error that keeps the position, as is a seek the
  // system refuses.
  test::WriteFile("p.dat", "abcdef");
  int handle = -1;
  ASSERT_EQ(FileOpen("p.dat", kRead, kShareDenyNone, handle), kFileOk);
  // Position 4 is the letter d. The two refused seeks that follow must leave it there, as the read
  // after them shows.
  EXPECT_EQ(FileSeek(handle, 4), kFileOk);
  for (const int64_t position : {0, -96}) {
    const FileError sought = FileSeek(handle, position);
    EXPECT_EQ(sought, 6) << position;
    EXPECT_THAT(sought.text, ::testing::HasSubstr("before the first byte"));
  }
  char c = 0;
  size_t done = 0;
  EXPECT_EQ(FileRead(handle, &c, 1, done), kFileOk);
  EXPECT_EQ(c, 'd');
  FileClose(handle);
  EXPECT_EQ(FileSeek(-1, 1), 6) << "no handle";
}

TEST_F(DosFileTest, SeekEndAppendsAndSizeKeepsThePosition) {
  std::string bytes(960, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>('A' + i % 26);
  test::WriteFile("s.dat", bytes);
  int handle = -1;
  ASSERT_EQ(FileOpen("s.dat", kReadWrite, kShareDenyNone, handle), kFileOk);
  // Position 101 is bytes[100]. Asking for the size must not move it, though a size found by
  // seeking to the end would.
  FileSeek(handle, 101);
  EXPECT_EQ(FileSize(handle), 960);
  char c = 0;
  size_t done = 0;
  ASSERT_EQ(FileRead(handle, &c, 1, done), kFileOk);
  EXPECT_EQ(c, bytes[100]);
  FileSeekEnd(handle);
  EXPECT_EQ(FileWrite(handle, "!", 1, done), kFileOk);
  EXPECT_EQ(FileSize(handle), 961);
  FileClose(handle);
  EXPECT_EQ(test::ReadFile("s.dat"), bytes + "!");
  // The size has no room for an error: a bad handle gives 0, the same as an empty file.
  EXPECT_EQ(FileSize(-1), 0);
}

struct LineCase {
  const char* what;
  size_t capacity;
  std::string file;
  // What successive calls return, each a text with its code. The code is 0 for a line with more to
  // come and -1 once the end of the file is reached, which can come with text or with an empty
  // line.
  std::vector<std::pair<std::string, FileError::Code>> lines;
};

TEST_F(DosFileTest, ReadLineSplitsAtCrLfOnly) {
  // A line fills the buffer and goes on in the next call: 15 characters come as 10 and 5. With
  // room for 4, "abc" and its CR fill the buffer, so the LF opens the next piece and the pair is
  // no longer seen as a line end. A Ctrl-Z at the start of a line ends the file if nothing
  // follows, and stays text otherwise. The literal before "b" is split because b is a hex digit
  // and would join the escape.
  const LineCase cases[] = {
      {"last line without end", 10, "abc\r\ndef", {{"abc", 0}, {"def", -1}}},
      {"last line with end", 10, "abc\r\n", {{"abc", 0}, {"", -1}}},
      {"line longer than the buffer",
       10,
       "0123456789abcde\r\nz",
       {{"0123456789", 0}, {"abcde", 0}, {"z", -1}}},
      {"lone CR and LF stay text", 10, "a\rb\nc\r\nd", {{"a\rb\nc", 0}, {"d", -1}}},
      {"CR LF split by the buffer end", 4, "abc\r\nxy", {{"abc\r", 0}, {"\nxy", -1}}},
      {"Ctrl-Z after a line end", 10, "abc\r\n\x1a", {{"abc", 0}, {"", -1}}},
      {"Ctrl-Z inside a line",
       10,
       "a\x1a\r\n\x1a"
       "b\r\n",
       {{"a\x1a", 0},
        {"\x1a"
         "b",
         0}}},
      {"empty lines", 10, "\r\n\r\n", {{"", 0}, {"", 0}, {"", -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFile("l.txt", c.file);
    int handle = -1;
    ASSERT_EQ(FileOpen("l.txt", kRead, kShareDenyNone, handle), kFileOk);
    for (const auto& [text, error] : c.lines) {
      // The buffer is a fixed space that the call fills but does not resize; `length` tells how
      // much of it is the line, and the spaces after that are not text.
      std::string buffer(c.capacity, ' ');
      size_t length = 999;
      EXPECT_EQ(FileReadLine(handle, buffer, length), error) << text;
      ASSERT_LE(length, buffer.size());
      EXPECT_EQ(buffer.substr(0, length), text);
      EXPECT_EQ(buffer.size(), c.capacity);
    }
    FileClose(handle);
  }
}

TEST(ErrnoToFileError, GivesTheDosNumbers) {
  // Several causes share a number, so the number alone does not tell them apart: a full disk, a
  // quota and a file grown too large all give -1, and a directory gives 5 just as refused access
  // does.
  const std::pair<int, FileError::Code> cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4},  {EACCES, 5},  {EPERM, 5},  {EISDIR, 5},
      {EBADF, 6},  {EROFS, 21},  {EIO, 12},   {ENOSPC, -1}, {EDQUOT, -1}, {EFBIG, -1}, {EBUSY, 32},
      {EINVAL, 5}, {ENOMEM, 8},  {ENXIO, 21}, {ENOLCK, 33}, {EEXIST, 80}, {ELOOP, 3},
  };
  for (const auto& [err, want] : cases)
    EXPECT_EQ(ErrnoToFileError(err), want) << err;
}

TEST_F(DosFileTest, LockWaitsForTheHolderAndTimesOut) {
  test::WriteFile("BUSER.DAT", std::string(96, 'x'));
  int held = -1;
  // The parent is the first node and keeps this lock through both children below.
  ASSERT_EQ(FileOpenLocked("buser.dat", kReadWrite, held, 1000), kFileOk);

  // Another node cannot have it while it is held. (A forked child shares the
  // parent's open file description, and with it the lock, until it closes it.)
  EXPECT_EQ(InChild([held] {
              FileClose(held);
              int h = -1;
              const auto t0 = std::chrono::steady_clock::now();
              // A limit of 150 ms against a check of 140 leaves 10 ms for timer rounding, and
              // still shows that the call waited rather than failing at once.
              const FileError err = FileOpenLocked("BUSER.DAT", kReadWrite, h, 150);
              const auto waited = std::chrono::steady_clock::now() - t0;
              return err == 32 && waited >= std::chrono::milliseconds(140) ? 0 : 1;
            }),
            0);
  // A shared lock of a reader waits as well.
  EXPECT_EQ(InChild([held] {
              FileClose(held);
              int h = -1;
              return FileOpenLocked("BUSER.DAT", kRead, h, 50) == 32 ? 0 : 1;
            }),
            0);

  // Released while the other node waits: it gets the lock.
  const pid_t pid = ::fork();
  // The child leaves by _exit, so it does not run on into the rest of the test, nor into TearDown,
  // which would give up the directory the parent still uses.
  if (pid == 0) {
    FileClose(held);
    int h = -1;
    const auto t0 = std::chrono::steady_clock::now();
    const FileError err = FileOpenLocked("BUSER.DAT", kReadWrite, h, 5000);
    const auto waited = std::chrono::steady_clock::now() - t0;
    ::_exit(err == kFileOk && waited >= std::chrono::milliseconds(150) ? 0 : 1);
  }
  // The child asks for at least 150 ms of waiting, so it may start up to 50 ms late and still
  // pass. Its own limit of 5000 ms is far off, so it gets the lock by the release and not by luck.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  FileClose(held);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // Once released, the lock is free for this process too.
  ASSERT_EQ(FileOpenLocked("buser.dat", kReadWrite, held, 100), kFileOk);
  FileClose(held);
}

TEST_F(DosFileTest, LockWaitsSleepUntilTheHolderLetsGo) {
  // A waiter sleeps in the kernel, woken by the release (at once) and by its
  // once-a-second look at the holder: not by a retry every few milliseconds.
  test::WriteFile("BUSER.DAT", std::string(96, 'x'));
  struct Case {
    const char* what;
    std::function<FileError()> wait;
  };
  const std::vector<Case> cases = {
      {"a writer's whole-file lock",
       [] {
         int h = -1;
         return FileOpenLocked("BUSER.DAT", kReadWrite, h, 10'000);
       }},
      {"a reader's block",
       [] {
         int h = -1;
         if (const FileError err = FileOpen("BUSER.DAT", kRead, kShareDenyNone, h); err != kFileOk)
           return err;
         // The open itself takes no lock that would make it wait; the wait is for the block.
         return FileLockBlock(h, "BUSER.DAT", 10'000);
       }},
  };
  // Long enough to include the once-a-second look at the holder, and many times the pause of a
  // polling loop.
  constexpr auto kHeld = std::chrono::milliseconds(1500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int held = -1;
    ASSERT_EQ(FileOpenLocked("BUSER.DAT", kReadWrite, held), kFileOk);
    const pid_t pid = ::fork();
    if (pid == 0) {
      FileClose(held);
      struct rusage before {
      }, after{};
      ::getrusage(RUSAGE_SELF, &before);
      const auto t0 = std::chrono::steady_clock::now();
      const FileError err = c.wait();
      const auto waited = std::chrono::steady_clock::now() - t0;
      ::getrusage(RUSAGE_SELF, &after);
      // Each sleep and wake costs a context switch. A retry every 10 ms would make about 150 of
      // them in 1.5 s, against the 10 allowed here, which cover the wake-ups and some switches
      // forced by a busy machine.
      const long wakes = (after.ru_nvcsw - before.ru_nvcsw) + (after.ru_nivcsw - before.ru_nivcsw);
      if (err != kFileOk)
        ::_exit(1);
      // The lower bound is 1400 ms because the child starts its clock a little after the parent
      // began to hold. The upper bound of 1900 ms fails a waiter that the release itself does not
      // wake.
      if (waited < kHeld - std::chrono::milliseconds(100) ||
          waited > kHeld + std::chrono::milliseconds(400))
        ::_exit(2);
      ::_exit(wakes <= 10 ? 0 : 3);
    }
    std::this_thread::sleep_for(kHeld);
    FileClose(held);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 failed, 2 woke late or early, 3 woke too often";
  }
}

TEST_F(DosFileTest, RecordLocksTable) {
  // Who waits for whom: saves lock their own record (and the rewrite gate
  // shared), appends the end, rewrites the whole file.
  test::WriteFile("BUSER.DAT", std::string(96 * 4, 'x'));
  using Take = std::function<FileError(int& h, int stall)>;
  const auto save = [](int64_t record) -> Take {
    // The record number is captured by value, since the returned function is called after this one
    // is over. Record 3 locks 96 bytes from offset 192; these offsets count from 0, unlike the
    // positions of FileSeek.
    return [record](int& h, int stall) {
      return FileOpenRangeLocked("BUSER.DAT", kReadWrite, {96 * (record - 1), 96}, h, stall);
    };
  };
  // The end range meets another append but no existing record, so even the save of the last record
  // goes on beside it.
  const Take append = [](int& h, int stall) {
    return FileOpenRangeLocked("BUSER.DAT", kReadWrite, FileEndRange(), h, stall);
  };
  const Take rewrite = [](int& h, int stall) {
    return FileOpenLocked("BUSER.DAT", kReadWrite, h, stall);
  };
  const Take block = [](int& h, int stall) {
    if (const FileError err = FileOpen("BUSER.DAT", kRead, kShareDenyNone, h); err != kFileOk)
      return err;
    return FileLockBlock(h, "BUSER.DAT", stall);
  };
  // Each pair of different kinds stands in both orders, because a lock that keeps the second out
  // one way round could let it in the other way.
  const struct {
    const char* what;
    Take first;
    Take second;
    bool waits;
  } cases[] = {
      {"save beside the save of another record", save(1), save(2), false},
      {"save beside a save of the same record", save(2), save(2), true},
      {"save beside a rewrite", rewrite, save(3), true},
      {"rewrite beside a save", save(3), rewrite, true},
      {"append beside an append", append, append, true},
      {"append beside a save", save(4), append, false},
      {"save beside an append", append, save(4), false},
      {"rewrite beside an append", append, rewrite, true},
      {"save beside a reader's block", block, save(1), true},
      {"reader's block beside a save", save(1), block, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int held = -1;
    ASSERT_EQ(c.first(held, 1000), kFileOk);
    EXPECT_EQ(InChild([&c, held] {
                FileClose(held);
                int h = -1;
                // A second that has to wait runs into its 200 ms limit and returns a sharing
                // violation, as the parent holds on until the child is done. One that need not
                // wait must succeed within the same limit.
                const FileError err = c.second(h, 200);
                return err == (c.waits ? kSharingViolation : kFileOk) ? 0 : 1;
              }),
              0);
    FileClose(held);
  }
}

TEST_F(DosFileTest, AWaitingWriterGoesBeforeAReadersNextBlock) {
  // A reader scans block by block; a writer that comes while a block is read
  // waits for that block only, and the reader's next block waits for it.
  test::WriteFile("BUSER.DAT", std::string(96, 'x'));
  int reader = -1;
  ASSERT_EQ(FileOpen("buser.dat", kRead, kShareDenyNone, reader), kFileOk);
  // The reader has its block before the writer is forked, so the writer is sure to find the file
  // taken.
  ASSERT_EQ(FileLockBlock(reader, "BUSER.DAT"), kFileOk);
  int wrote[2];
  ASSERT_EQ(::pipe(wrote), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    // The child may keep its copy of the reader's handle: the parent frees the block by an
    // explicit unlock, which does not depend on the copies being closed.
    int h = -1;
    if (FileOpenLocked("buser.dat", kReadWrite, h, 10'000) != kFileOk)
      ::_exit(2);
    // The byte is written after 200 ms but before the exit that drops the lock. Whoever gets the
    // lock after this writer therefore finds the byte already in the pipe.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::write(wrote[1], "w", 1);
    ::_exit(0);
  }
  ::close(wrote[1]);
  // The writer waits: it holds a byte of the file's lock, which no reader's
  // shared lock can be given beside.
  const int probe = ::open("BUSER.DAT", O_RDONLY);
  bool waiting = false;
  for (int i = 0; i < 1000 && !waiting; ++i) {
    // The zeros matter: length 0 means up to the end of the file, and the kernel refuses these
    // lock commands unless the process field is 0. The query takes no lock; it sets the type to
    // F_UNLCK if a shared lock could be had, and describes the lock in the way otherwise.
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(probe, F_OFD_GETLK, &fl), 0);
    waiting = fl.l_type != F_UNLCK;
    // Looks again for up to 1000 times 10 ms, about ten seconds, before the writer is given up.
    if (!waiting)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(probe);
  ASSERT_TRUE(waiting) << "the writer never came";
  // Lets the writer in. The reader asks again at once, which is where it could slip in ahead of a
  // writer that merely polled.
  FileUnlockBlock(reader);
  // The next block: after the writer's whole hold, not before.
  EXPECT_EQ(FileLockBlock(reader, "BUSER.DAT"), kFileOk);
  char c = 0;
  ::fcntl(wrote[0], F_SETFL, O_NONBLOCK);
  // The pipe does not block, so an empty one gives -1 here and a wrong order fails the test
  // instead of hanging it.
  EXPECT_EQ(::read(wrote[0], &c, 1), 1) << "the reader went before the waiting writer";
  FileUnlockBlock(reader);
  FileClose(reader);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(wrote[0]);
}

TEST_F(DosFileTest, WaiterWaitsAsLongAsTheHolderMoves) {
  // The holder works for 1.5 s, three times the waiter's stall limit, giving
  // a heartbeat as it goes; the waiter sees it move and waits it out.
  test::WriteFile("BUSER.DAT", "x");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    int h = -1;
    if (FileOpenLocked("buser.dat", kReadWrite, h) != kFileOk)
      ::_exit(2);
    ::write(ready[1], "r", 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // The hold of 1500 ms is longer than the stall limit of 1200 ms given below; the signs of
      // life every 100 ms are what keeps the waiter from giving up.
      FileHeartbeat();
    }
    ::_exit(0);  // the kernel drops the lock
  }
  char c = 0;
  // Blocks until the holder has its lock. Without this the waiter could come first and get the
  // file with no wait.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  std::vector<int> calls;
  int h = -1;
  const auto t0 = std::chrono::steady_clock::now();
  const FileError err = FileOpenLocked("buser.dat", kReadWrite, h,
                                       LockWait(
                                           [&](int seconds) {
                                             calls.push_back(seconds);
                                             return true;
                                           },
                                           1200));
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(err, kFileOk) << err.text;
  // The waiter starts its clock after the holder did, so a little less than the full 1500 ms is
  // accepted.
  EXPECT_GE(waited, std::chrono::milliseconds(1300));
  // The callback gets the seconds waited so far. The lock comes at about 1.5 s, after the first
  // call and before a second one.
  EXPECT_THAT(calls, ElementsAre(1)) << "told once a second";
  FileClose(h);
  int status = 0;
  ::waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(DosFileTest, WaitEndsWhenTheCallbackSaysStopOrTheHolderStalls) {
  test::WriteFile("BUSER.DAT", "x");
  int held = -1;
  ASSERT_EQ(FileOpenLocked("buser.dat", kReadWrite, held), kFileOk);
  EXPECT_EQ(InChild([held] {
              FileClose(held);
              int h = -1;
              const FileError err =
                  FileOpenLocked("buser.dat", kReadWrite, h, LockWait([](int) { return false; }));
              return err == 32 && err.text.find("given up") != std::string::npos ? 0 : 1;
            }),
            0);
  EXPECT_EQ(InChild([held] {
              FileClose(held);
              int h = -1;
              // A plain number sets the stall limit without a callback. The parent holds the lock
              // without a heartbeat, so the 300 ms run out.
              const FileError err = FileOpenLocked("buser.dat", kReadWrite, h, 300);
              return err == 32 && err.text.starts_with(
                                      "buser.dat: locked by another node that has not moved for")
                         ? 0
                         : 1;
            }),
            0);
  FileClose(held);
}

TEST_F(DosFileTest, WaiterFollowsAFileRenamedOverTheOneItWaitedOn) {
  test::WriteFile("BUSER.DAT", "old");
  int held = -1;
  ASSERT_EQ(FileOpenLocked("BUSER.DAT", kReadWrite, held), kFileOk);
  const pid_t pid = ::fork();
  if (pid == 0) {
    FileClose(held);
    int h = -1;
    if (FileOpenLocked("buser.dat", kReadWrite, h, 5000) != kFileOk)
      ::_exit(2);
    char buf[8] = {};
    size_t done = 0;
    FileRead(h, buf, sizeof buf, done);
    ::_exit(std::string(buf, done) == "new" ? 0 : 1);
  }
  // Gives the child time to start waiting on the old file before that file is replaced.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The rename puts a new file under the name while the lock stays with the old one. Releasing it
  // then wakes the child with a lock on a file that no longer has the name; it must notice, open
  // the new one and read "new". Releasing first would let the child in before the rename.
  EXPECT_EQ(ReplaceFileContents("BUSER.DAT", "new"), kFileOk);
  FileClose(held);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DosFileTest, StaleTemporaryNameIsClearedOrNamed) {
  test::WriteFile("BUSER.DAT", "keep me");
  // Built from the spelling found on disk, not from the one the caller uses.
  const std::string temp = "BUSER.DAT.tmp";
  // What a crash left there: cleared and used.
  test::WriteFile(temp, "half a rewrite");
  ASSERT_EQ(ReplaceFileContents("buser.dat", "new"), kFileOk);
  EXPECT_THAT(Entries(), ElementsAre("BUSER.DAT"));
  EXPECT_EQ(test::ReadFile("BUSER.DAT"), "new");

  // Anything else is not ours to remove: the error names it.
  fs::create_directory(temp);
  // Not const, as it takes the result of the second attempt too.
  FileError replaced = ReplaceFileContents("buser.dat", "lost");
  EXPECT_EQ(replaced, 5);
  EXPECT_EQ(replaced.text,
            "BUSER.DAT.tmp is a directory in the way of the rewrite of BUSER.DAT; remove it");
  fs::remove(temp);
  // Writing through this link would reach a file outside the directory. The rewrite must neither
  // follow nor remove it, and the check below finds the link still in place.
  fs::create_symlink("/etc/passwd", temp);
  replaced = ReplaceFileContents("buser.dat", "lost");
  EXPECT_EQ(replaced, 5);
  EXPECT_THAT(replaced.text, ::testing::StartsWith("BUSER.DAT.tmp is a symbolic link"));
  EXPECT_TRUE(fs::is_symlink(temp));
  fs::remove(temp);
  EXPECT_EQ(test::ReadFile("BUSER.DAT"), "new");
  EXPECT_THAT(Entries(), ElementsAre("BUSER.DAT"));
}

TEST_F(DosFileTest, RewriteReplacesTheFileALinkPointsTo) {
  // One player file shared by two door directories through a link.
  fs::create_directory("shared");
  fs::create_directory("door");
  test::WriteFile("shared/BUSER.DAT", "old");
  fs::create_symlink("../shared/BUSER.DAT", "door/buser.dat");
  fs::create_symlink("door/buser.dat", "second");  // a chain of two links
  // The default refuses a link and leaves the target as it was; following it takes the flag.
  EXPECT_EQ(ReplaceFileContents("door/BUSER.DAT", "new"), 5) << "a link, unless shared";
  EXPECT_EQ(test::ReadFile("shared/BUSER.DAT"), "old");
  ASSERT_EQ(ReplaceFileContents("door/BUSER.DAT", "new", kFollowShared), kFileOk);
  // The rename has to land on the target's name. On the link's own name it would turn the link
  // into a separate file, and the two doors would no longer share their players.
  EXPECT_TRUE(fs::is_symlink("door/buser.dat"));
  EXPECT_EQ(test::ReadFile("shared/BUSER.DAT"), "new");
  ASSERT_EQ(ReplaceFileContents("second", "newer", kFollowShared), kFileOk);
  EXPECT_TRUE(fs::is_symlink("second"));
  EXPECT_EQ(test::ReadFile("shared/BUSER.DAT"), "newer");
  // One entry in each directory: no temporary file is left beside the target or beside the link.
  EXPECT_EQ(std::distance(fs::directory_iterator("shared"), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator("door"), fs::directory_iterator()), 1);

  // A link that never ends is refused, and changes nothing.
  fs::create_symlink("loop2", "loop1");
  fs::create_symlink("loop1", "loop2");
  // Following has to stop by itself: loop1 leads to loop2 and back, so the chain has no end to
  // find.
  EXPECT_EQ(ReplaceFileContents("loop1", "x", kFollowShared), 5);
  EXPECT_TRUE(fs::is_symlink("loop1"));
}

TEST_F(DosFileTest, RewriteKeepsOwnerGroupAndMode) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "giving a file another owner needs root";
  test::WriteFile("BUSER.DAT", "old");
  ASSERT_EQ(::chown("BUSER.DAT", 4321, 8765), 0);
  // Set-group-ID with read and write for owner and group: a bit beyond the plain permissions,
  // which a copy of the lower nine bits alone would lose.
  ASSERT_EQ(::chmod("BUSER.DAT", 02660), 0);
  ASSERT_EQ(ReplaceFileContents("buser.dat", "new"), kFileOk);
  struct stat st {};
  ASSERT_EQ(::stat("BUSER.DAT", &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  // The mask drops the file type and keeps the permissions together with the set-ID bits.
  EXPECT_EQ(st.st_mode & 07777, 02660u);
}

TEST_F(DosFileTest, NodesOfOtherUsersInOneGroupKeepTheirAccess) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "running as two users needs root";
  // Node A (uid 4001) made the file; node B (uid 4002), of the same group
  // 4000, rewrites it; A must still open it for writing afterwards.
  ASSERT_EQ(::chown(".", 0, 4000), 0);
  // The set-group-ID bit gives files made in this directory its group 4000, and others have no
  // access at all, so both nodes get in by their group.
  ASSERT_EQ(::chmod(".", 02770), 0);
  test::WriteFile("BUSER.DAT", "old");
  ASSERT_EQ(::chown("BUSER.DAT", 4001, 4000), 0);
  ASSERT_EQ(::chmod("BUSER.DAT", 0660), 0);
  auto as_user = [](uid_t uid, auto body) {
    return InChild([&] {
      const gid_t group = 4000;
      // The order matters: once the user is no longer root, the process may not change its groups
      // any more. The status 3 tells a failed setup apart from a failed rewrite.
      if (::setgroups(1, &group) != 0 || ::setgid(group) != 0 || ::setuid(uid) != 0)
        return 3;
      ::umask(077);  // a careless umask must not matter
      return body();
    });
  };
  // Node B may not give its new file to user 4001, so A's access afterwards rests on the group and
  // the mode, which are checked next.
  EXPECT_EQ(
      as_user(4002, [] { return ReplaceFileContents("buser.dat", "by B") == kFileOk ? 0 : 1; }), 0);
  struct stat st {};
  ASSERT_EQ(::stat("BUSER.DAT", &st), 0);
  EXPECT_EQ(st.st_gid, 4000u);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(as_user(4001,
                    [] {
                      int h = -1;
                      return FileOpenLocked("buser.dat", kReadWrite, h) == kFileOk ? 0 : 1;
                    }),
            0);
  EXPECT_EQ(test::ReadFile("BUSER.DAT"), "by B");

  // Not in the file's group and the group has rights others lack: refused,
  // rather than lock the group's other nodes out.
  ASSERT_EQ(::chown("BUSER.DAT", 4001, 4999), 0);
  ASSERT_EQ(::chmod("BUSER.DAT", 0666), 0);
  ASSERT_EQ(::chmod("BUSER.DAT", 0664), 0);
  // Anyone may now make and rename files here, so the refusal below cannot come from the
  // directory's permissions. B is not in group 4999 and cannot give the temporary file that group.
  ASSERT_EQ(::chmod(".", 0777), 0);
  EXPECT_EQ(as_user(4002,
                    [] {
                      const FileError err = ReplaceFileContents("buser.dat", "x");
                      return err == 5 && err.text.starts_with(
                                             "cannot give BUSER.DAT.tmp the group of BUSER.DAT")
                                 ? 0
                                 : 1;
                    }),
            0);
  // The refusal comes before the rename, so the old contents are still there.
  EXPECT_EQ(test::ReadFile("BUSER.DAT"), "by B");
}

TEST_F(DosFileTest, ReplaceOnAFullDiskKeepsTheOldFileAndLeavesNoTemp) {
  test::WriteFile("BUSER.DAT", "keep me");
  ::chmod("BUSER.DAT", 0640);
  const int rc = InChild([] {
    // A file-size limit makes the write run short as a full disk would.
    ::signal(SIGXFSZ, SIG_IGN);
    // 100 bytes, against the 1000 to be written. The limit is set in the child alone and ends with
    // it, so the later rewrite in the parent is free of it. Ignoring SIGXFSZ is needed because the
    // signal would otherwise kill the child instead of letting the write fail.
    const rlimit limit{100, 100};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
      return 3;
    return ReplaceFileContents("BUSER.DAT", std::string(1000, 'z')) == kFileShort ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  // Neither half a file nor a temporary one is left: the new contents take the name only once they
  // are written in full.
  EXPECT_EQ(test::ReadFile("BUSER.DAT"), "keep me");
  EXPECT_THAT(Entries(), ElementsAre("BUSER.DAT"));

  // A write that fits replaces the contents and keeps the permissions.
  ASSERT_EQ(ReplaceFileContents("BUSER.DAT", "fresh"), kFileOk);
  EXPECT_EQ(test::ReadFile("BUSER.DAT"), "fresh");
  // This is the 0640 set at the start, which the new file had to take over from the old one.
  EXPECT_EQ(fs::status("BUSER.DAT").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_THAT(Entries(), ElementsAre("BUSER.DAT"));
}

TEST_F(DosFileTest, FullDiskWriteIsAShortTransfer) {
  test::WriteFile("w.dat", "");
  const int rc = InChild([] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
      return 3;
    int h = -1;
    if (FileOpen("w.dat", kWrite, kShareDenyNone, h) != kFileOk)
      return 4;
    const std::string data(300, 'w');
    size_t done = 0;
    // The first 100 of the 300 bytes fit. The count tells how many went out, together with the
    // short-transfer code.
    const FileError err = FileWrite(h, data.data(), data.size(), done);
    return err == kFileShort && done == 100 ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  // A plain write takes nothing back: the bytes that fitted stay in the file, whereas a rewrite
  // keeps the old contents.
  EXPECT_EQ(test::ReadFile("w.dat"), std::string(100, 'w'));
}

}  // namespace
}  // namespace brixo
