/*
 * Tests what a start of the door does with the files around it before play: finding the drop file
 * and title screen, making missing data files, and clearing the players when the stored month has
 * passed. A test typically lays out a directory, runs CheckDataFiles through one helper, then
 * compares the ending status, the screen rows and the exact bytes left on disk. The fault tests
 * build on the same fixture, breaking or killing a month change partway and then requiring that an
 * ordinary start completes it. The order they hold to is standings kept first, players cleared
 * next, new month written last. The closing tests deal with links: where the month and lock files
 * belong when the player file is a link, and the refusal to write through a linked month file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "dosfile/faults.h"
#include "platform/line.h"

#include "players/core/month_file.h"
#include "players/core/side_files.h"
#include "players/datafiles.h"
#include "support/fail_each.h"
#include "support/player_files.h"
#include "support/visit.h"

namespace brixo::test {
namespace {

// Starts each test with a usable drop file and title screen but neither data file, so a bare Check
// is a first installation. Tests then add or take away what they need.
class DataFilesTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    WriteFile("door.sys", "COM0:\r\n");
    WriteFile("brixoin.ans", "title\r\n");
  }

  // The ProgramEnd status, or nothing when the checks passed.
  static std::optional<int> Check(FakeVisit& v, const std::string& tail = "  door.sys") {
    // The default tail starts with two blanks, so every test that uses it and passes also shows
    // that leading blanks before the drop file's name are accepted.
    v.ctx.command_tail = tail;
    try {
      CheckDataFiles(v.ctx);
    } catch (const ProgramEnd& end) {
      return end.status;
    }
    // Kept apart from status 0, because a ProgramEnd can carry 0 too: a hang-up during the reset
    // ends that way.
    return std::nullopt;
  }

  // Compares rows[0] with screen row 1 and so on, ignoring trailing blanks. The row after the last
  // must be empty, so one extra line of output fails the test; an empty list just requires that
  // row 1 is blank.
  static void ExpectRows(const FakeVisit& v, const std::vector<std::string>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(TrimRight(v.Row(static_cast<int>(i) + 1)), rows[i]) << "row " << i + 1;
    }
    EXPECT_EQ(TrimRight(v.Row(static_cast<int>(rows.size()) + 1)), "");
  }

  // The arguments are name, money, plays and best. A has a best that must outlive a reset, and B
  // has fractional money and no best.
  static std::vector<PlayerRecord> SomePlayers() {
    return {Player("A", "5000", 3, "6000"), Player("B", "250.5", 9, "")};
  }
};

// The month is stored in two bytes, low byte first. The length is given because the second byte is
// zero and would otherwise end the string after one byte. Tests that pass no date to FakeVisit
// rely on its default falling in June.
const std::string kJune(std::string("\x06\x00", 2));

// With no stored month there is nothing to compare, so no reset is reported: the current month is
// written and the player file is made empty.
TEST_F(DataFilesTest, FirstInstallationMakesBothFiles) {
  FakeVisit v(/*local_mode=*/true);
  EXPECT_EQ(Check(v), std::nullopt);
  ExpectRows(v, {"", "BRIXO.DAT not found, initializing.", "Data file initialized.", "", "",
                 "BUSER.DAT not found, initializing.", "Data file initialized.", ""});
  const Console& con = v.ctx.io.console;
  EXPECT_EQ(con.At(2, 1).attr, Attribute(15, 0));
  EXPECT_EQ(con.At(3, 1).attr, Attribute(7, 0));
  EXPECT_EQ(con.At(6, 1).attr, Attribute(15, 0));
  EXPECT_EQ(ReadFile("brixo.dat"), kJune);
  EXPECT_TRUE(fs::exists("buser.dat"));
  EXPECT_EQ(ReadFile("buser.dat"), "");
}

// A reset needs a complete stored month from 1 to 12 that differs from the current one. For
// example, 0x0B (11) on a December date clears the players and stores 0x0C, while 0x0D (13) counts
// as no month and is simply replaced by 6 with the players left alone.
TEST_F(DataFilesTest, MonthInGameDataFile) {
  const struct {
    std::string stored;
    const char* date;
    std::string rewritten;
    bool reset;
  } cases[] = {
      {std::string("\x05\x00", 2), "06-15-2026", kJune, true},
      {kJune, "06-15-2026", kJune, false},
      {std::string("\x06\x00", 2), "06-01-2027", kJune, false},  // a year on: same month
      {std::string("\x0B\x00", 2), "12-01-2026", std::string("\x0C\x00", 2), true},
      {"", "06-15-2026", kJune, false},  // holds no month
      {"\x05", "06-15-2026", kJune, false},
      {std::string("\x0D\x00", 2), "06-15-2026", kJune, false},
      {std::string("\x05\x00junk", 6), "06-15-2026", kJune, true},  // written whole: two bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.stored) + " " + c.date);
    WriteFile("brixo.dat", c.stored);
    WritePlayers(SomePlayers());
    const std::string players_before = ReadFile("buser.dat");
    FakeVisit v(/*local_mode=*/true, 12 * 3600.0, c.date);
    EXPECT_EQ(Check(v), std::nullopt);
    EXPECT_EQ(ReadFile("brixo.dat"), c.rewritten);
    ExpectRows(v, {});
    if (c.reset) {
      // A reset clears plays and money in every record but leaves the best score, so A keeps 6000
      // after his 5000 has gone.
      for (const PlayerRecord& r : ReadPlayers()) {
        EXPECT_EQ(r.Plays, 0);
        EXPECT_EQ(r.Money, "0");
      }
      EXPECT_EQ(ReadPlayers()[0].Best, "6000");
    } else {
      // Compared byte for byte, so even a rewrite with equal values but a different layout would
      // fail.
      EXPECT_EQ(ReadFile("buser.dat"), players_before);
    }
  }
}

// A due month with no players to clear must not block the start: the month moves on and an empty
// player file is made, with a notice for that file alone.
TEST_F(DataFilesTest, MonthChangeBeforePlayerFileExists) {
  WriteFile("brixo.dat", std::string("\x05\x00", 2));
  FakeVisit v(/*local_mode=*/true);
  EXPECT_EQ(Check(v), std::nullopt);
  EXPECT_EQ(ReadFile("brixo.dat"), kJune);
  ExpectRows(v, {"", "BUSER.DAT not found, initializing.", "Data file initialized.", ""});
  EXPECT_EQ(ReadFile("buser.dat"), "");
}

TEST_F(DataFilesTest, InterruptedResetIsDoneAtTheNextStart) {
  WriteFile("brixo.dat", std::string("\x05\x00", 2));
  std::vector<PlayerRecord> players;
  for (int i = 0; i < 50; ++i)
    players.push_back(Player("P" + std::to_string(i), "4000", 2));
  WritePlayers(players);
  const std::string before = ReadFile("buser.dat");
  {
    FakeVisit v(/*local_mode=*/true);
    std::optional<int> end;
    {
      // The limit makes the rewrite of 50 records fail, though the two-byte month file would still
      // fit under it. The month therefore stays at May only because it is written after the
      // players. The inner block lifts the limit before the files are examined.
      FileSizeLimit limit(1024);
      end = Check(v);
    }
    EXPECT_EQ(end, 1);
    EXPECT_EQ(ReadFile("buser.dat"), before);
    EXPECT_EQ(ReadFile("brixo.dat"), std::string("\x05\x00", 2)) << "month kept for a retry";
  }
  FakeVisit v(/*local_mode=*/true);
  EXPECT_EQ(Check(v), std::nullopt);
  EXPECT_EQ(ReadFile("brixo.dat"), kJune);
  EXPECT_EQ(ReadPlayers().size(), 50u);
  EXPECT_EQ(ReadPlayers()[49].Money, "0");
}

TEST_F(DataFilesTest, AHangupDuringTheResetEndsTheStartAsAnyHangupDoes) {
  WriteFile("brixo.dat", std::string("\x05\x00", 2));
  WritePlayers({Player("Ann", "4000", 2)});
  const std::string before = ReadFile("buser.dat");
  FakeVisit v(/*local_mode=*/true);
  MarkHangup();
  const std::optional<int> end = Check(v);
  // The hang-up mark outlives the visit, so it is cleared before any expectation runs and cannot
  // leak into later tests. The status is 0 here, where a failed write gives 1.
  ClearHangupForTest();
  EXPECT_EQ(end, 0);
  EXPECT_EQ(ReadFile("buser.dat"), before);
  EXPECT_EQ(ReadFile("brixo.dat"), std::string("\x05\x00", 2)) << "month kept for the next start";
}

TEST_F(DataFilesTest, APlayerFileThatCannotBeReadKeepsTheMonthForItsReset) {
  WriteFile("brixo.dat", std::string("\x05\x00", 2));
  // A FIFO exists under the right name but is no regular file, and a plain open for reading could
  // wait for a writer. The start must end with an error and keep May stored, so that the reset is
  // still due.
  ASSERT_EQ(::mkfifo("buser.dat", 0666), 0);
  FakeVisit v(/*local_mode=*/true);
  EXPECT_EQ(Check(v), 1);
  EXPECT_EQ(ReadFile("brixo.dat"), std::string("\x05\x00", 2));
}

// Runs one undisturbed month change in SetUp and keeps the player bytes before and after it and
// the standings it wrote. Every interrupted run is judged against these three, so any mixture of
// old and new shows up.
class MonthChangeFaultTest : public DataFilesTest {
 protected:
  void SetUp() override {
    DataFilesTest::SetUp();
    std::vector<PlayerRecord> players;
    for (int i = 0; i < 5000; ++i)
      players.push_back(Player("P" + std::to_string(i), "4000", 2));
    WritePlayers(players);
    before_ = ReadFile("buser.dat");
    WriteFile("brixo.dat", kMay);
    FakeVisit v(/*local_mode=*/true);
    EXPECT_EQ(Check(v), std::nullopt);
    cleared_ = ReadFile("buser.dat");
    // Compared with == inside a boolean check, since an equality macro would print both files,
    // 5000 records each, on failure.
    ASSERT_FALSE(cleared_ == before_);
    standings_ = ReadFile(kStandings);
    // The standings close with a line counting the players; finding it here makes sure the
    // reference copy itself is complete.
    ASSERT_NE(standings_.find("\nend 5000\n"), std::string::npos);
  }

  // Puts back the state before the month change. The standings must go too, because a start that
  // finds them does not write them again and the run would then skip that step.
  void Prepare() {
    WriteFile("buser.dat", before_);
    WriteFile("brixo.dat", kMay);
    fs::remove(kStandings);
  }

  // May's standings: missing, or there whole; once there, never written again.
  struct stat KeptStandings() {
    // Zeroed first, so that st_ino stays 0 when the file is missing; callers use that as the sign
    // that no standings exist.
    struct stat st {};
    if (::stat(kStandings, &st) == 0) {
      EXPECT_TRUE(ReadFile(kStandings) == standings_) << "a standings file not whole";
    }
    return st;
  }

  // Either nothing happened or the whole month change did; never a new
  // month over uncleared players. The next start completes it.
  void ExpectOldOrNewAndANormalNextStart() {
    // Both files are read before the next start below, which changes them. The checks follow the
    // order of the steps: cleared players imply kept standings, and a June month implies cleared
    // players. May over cleared players is allowed, as a run may stop between those two steps.
    const std::string month = ReadFile("brixo.dat");
    const std::string players = ReadFile("buser.dat");
    EXPECT_TRUE(month == kMay || month == kJune) << testing::PrintToString(month);
    EXPECT_TRUE(players == before_ || players == cleared_);
    const struct stat kept = KeptStandings();
    if (players == cleared_) {
      EXPECT_NE(kept.st_ino, 0u) << "players cleared before May's standings were kept";
    }
    if (month == kJune) {
      EXPECT_TRUE(players == cleared_) << "a new month over players not cleared";
    }
    FakeVisit next(/*local_mode=*/true);
    EXPECT_EQ(Check(next), std::nullopt);
    EXPECT_EQ(ReadFile("brixo.dat"), kJune);
    EXPECT_TRUE(ReadFile("buser.dat") == cleared_);
    const struct stat after = KeptStandings();
    ASSERT_NE(after.st_ino, 0u) << "the completed reset kept no standings";
    // A replacement by rename would show as another inode and a rewrite in place as another
    // modification time, so the two checks together catch either way of writing the standings
    // again.
    if (kept.st_ino != 0) {
      EXPECT_EQ(after.st_ino, kept.st_ino) << "May's standings written a second time";
      EXPECT_EQ(after.st_mtim.tv_nsec, kept.st_mtim.tv_nsec);
    }
    // Counting the directory's entries catches a temporary file left by the interrupted run or by
    // the start that completed it.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("."))
      ++files;
    EXPECT_EQ(files, 5u) << "door.sys, brixoin.ans, the two data files and May's standings";
  }

  const std::string kMay{std::string("\x05\x00", 2)};
  // Named after the month that has ended, not the one beginning: a June 2026 start writes May's
  // standings.
  static constexpr const char* kStandings = "brixo-2026-05.txt";
  std::string before_, cleared_, standings_;
};

TEST_F(MonthChangeFaultTest, EveryFailingCall) {
  for (const int err : {ENOSPC, EIO}) {
    FailEach(Fault{err}, [&](FaultRun& run) {
      // The body is run repeatedly, so each run restores the files itself. Faults are armed only
      // after that and stopped before the results are read, which confines them to the start being
      // tested.
      Prepare();
      FakeVisit v(/*local_mode=*/true);
      run.Arm();
      const std::optional<int> end = Check(v);
      run.Stop();
      // An ending with status means the change stopped before the players were replaced, so both
      // data files must still be the old ones. A standings error is accepted only when no
      // standings file is left behind.
      if (end.has_value()) {
        EXPECT_EQ(*end, 1);
        const std::string shown = TrimRight(v.Row(1));
        EXPECT_TRUE(
            shown == "(LOCAL) Error writing BUSER.DAT" ||
            (shown == "(LOCAL) Error writing last month's standings" && !fs::exists(kStandings)))
            << shown;
        EXPECT_TRUE(ReadFile("buser.dat") == before_);
        EXPECT_EQ(ReadFile("brixo.dat"), kMay);
      } else {
        // Only the game data file's rewrite or a close failed: the two bytes
        // are written over in place instead.
        EXPECT_EQ(ReadFile("brixo.dat"), kJune);
        EXPECT_TRUE(ReadFile("buser.dat") == cleared_);
      }
      ExpectOldOrNewAndANormalNextStart();
    });
  }
}

TEST_F(MonthChangeFaultTest, KilledAtAnyCall) {
  // A killed process may have no result worth reading, so the number handed to the last function
  // is ignored and only the files it left are judged.
  KillEach([&] { Prepare(); },
           [] {
             FakeVisit v(/*local_mode=*/true);
             return Check(v).has_value() ? 1 : 0;
           },
           [&](int) { ExpectOldOrNewAndANormalNextStart(); });
}

TEST_F(DataFilesTest, StartWaitsForAnotherNodesLockAndSaysSo) {
  WriteFile("brixo.dat", std::string("\x05\x00", 2));
  WritePlayers(SomePlayers());
  int held = -1;
  ASSERT_EQ(FileOpenLocked("brixo.dat", kReadWrite, held), kFileOk);
  {
    // A hang-up while waiting: the start gives up and leaves the month alone.
    FakeVisit v(/*local_mode=*/true);
    // Giving up the wait returns normally, without ProgramEnd, unlike a hang-up that comes during
    // the reset itself.
    MarkHangup();
    const std::optional<int> end = Check(v);
    ClearHangupForTest();
    EXPECT_EQ(end, std::nullopt);
    EXPECT_EQ(ReadFile("brixo.dat"), std::string("\x05\x00", 2));
  }
  // The other node finishes after a few seconds: this start waits, says so
  // on the local screen (after 3 s), then runs the reset itself. The margin
  // holds on a machine whose every core is busy.
  std::thread other([held] {
    // The notice is due after 3 s and the lock goes after 4.5 s, which leaves 1.5 s for it to
    // appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    FileClose(held);
  });
  FakeVisit v(/*local_mode=*/true);
  ::testing::internal::CaptureStderr();
  const std::optional<int> end = Check(v);
  const std::string err = ::testing::internal::GetCapturedStderr();
  other.join();
  EXPECT_EQ(end, std::nullopt);
  ExpectRows(v, {"(LOCAL) Waiting for another node to finish with BRIXO.DAT..."});
  EXPECT_NE(err.find("Waiting for another node"), std::string::npos)
      << "no console: told on stderr";
  // The other node only held the lock and never wrote, so a June month and cleared money can only
  // come from this start.
  EXPECT_EQ(ReadFile("brixo.dat"), kJune);
  EXPECT_EQ(ReadPlayers()[0].Money, "0");
}

TEST_F(DataFilesTest, MissingDropFileShowsUsage) {
  // A path longer than the file layer keeps, though what it keeps exists.
  const std::string kept = std::string(kMaxNameLength - 8, 'd') + "door.sys";
  // The name "door.sys" has 8 characters, so this path is exactly kMaxNameLength long and exists.
  // Adding ".old" makes it 4 too long; cutting it to fit would find the existing file and wrongly
  // pass.
  WriteFile(kept, ReadFile("door.sys"));
  const std::string too_long = kept + ".old";
  for (const std::string& tail : std::vector<std::string>{
           "", "   ", "DOOR.SYS.OLD", "missing/DOOR.SYS", "DORINFO1.DEF", too_long}) {
    SCOPED_TRACE(tail);
    FakeVisit v(/*local_mode=*/true);
    EXPECT_EQ(Check(v, tail), 1);
    const std::string indent(13, ' ');
    ExpectRows(v, {"", "ABNORMAL TERMINATION - Unable to locate drop file.", "",
                   "Brixo is envoked as follows -", "",
                   indent + "BRIXO c:\\ra\\dorinfo1.def  <----- QBBS\\RA\\RBBS\\SBBS",
                   indent + "BRIXO c:\\phnx\\info.bbs    <----- Phoenix RCS",
                   indent + "BRIXO c:\\gap\\door.sys     <----- GAP\\PCB\\etc.",
                   indent + "BRIXO c:\\bbs\\door32.sys   <----- DOOR32.SYS packages", ""});
    const Console& con = v.ctx.io.console;
    EXPECT_EQ(con.At(2, 1).attr, Attribute(31, 0));
    // The text "ABNORMAL TERMINATION - " takes 23 columns, so the colour has to change at column
    // 24, where the explanation begins.
    EXPECT_EQ(con.At(2, 23).attr, Attribute(31, 0));
    EXPECT_EQ(con.At(2, 24).attr, Attribute(7, 0));
    EXPECT_EQ(con.At(6, 14).attr, Attribute(7, 0));
    EXPECT_FALSE(fs::exists("brixo.dat")) << "nothing else is done";
    if (tail == too_long) {
      EXPECT_EQ(v.ctx.error_detail, too_long + ": File name too long");
    }
  }
}

TEST_F(DataFilesTest, TitleScreenIsMandatory) {
  fs::remove("brixoin.ans");
  // The .asc screen is present to show that it does not stand in for the missing .ans one.
  WriteFile("brixoin.asc", "title\r\n");
  // A directory that is no door directory, and one whose title screen went.
  for (const bool data_files : {false, true}) {
    SCOPED_TRACE(data_files);
    if (data_files) {
      // With May stored, a reset would run if the title screen were checked later; the unchanged
      // bytes below show that the check comes first.
      WriteFile("brixo.dat", std::string("\x05\x00", 2));  // a month change would be due
      WritePlayers(SomePlayers());
    }
    const std::string players = data_files ? ReadFile("buser.dat") : "";
    FakeVisit v(/*local_mode=*/true);
    EXPECT_EQ(Check(v), 1);
    ExpectRows(v, {"", "BRIXOIN.ANS not found. This file is mandatory.", "Going down.", ""});
    EXPECT_EQ(v.ctx.io.console.At(2, 1).attr, Attribute(15, 0));
    EXPECT_EQ(v.ctx.io.console.At(3, 1).attr, Attribute(7, 0));
    EXPECT_EQ(v.ctx.error_detail,
              (fs::current_path() / "brixoin.ans").string() + ": No such file or directory");
    // Nothing made or changed.
    EXPECT_EQ(fs::exists("brixo.dat"), data_files);
    EXPECT_EQ(fs::exists("buser.dat"), data_files);
    if (data_files) {
      EXPECT_EQ(ReadFile("brixo.dat"), std::string("\x05\x00", 2));
      EXPECT_TRUE(ReadFile("buser.dat") == players);
    }
  }
}

TEST_F(DataFilesTest, DataFileThatCannotBeCreated) {
  const struct {
    const char* blocked;  // a directory stands where the file would be made
    std::vector<std::string> rows;
  } cases[] = {
      {"brixo.dat",
       {"", "BRIXO.DAT not found, initializing.", "", "UNABLE TO CREATE BRIXO.DAT", "Going down."}},
      {"buser.dat",
       {"", "BUSER.DAT not found, initializing.", "", "UNABLE TO CREATE BUSER.DAT", "Going down."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked);
    // An earlier case leaves a directory under one of these names, hence remove_all and not a
    // plain remove.
    fs::remove_all("brixo.dat");
    fs::remove_all("buser.dat");
    // When the player file is the blocked one, the month file has to exist already, or its own
    // notices would fill the first rows.
    if (std::string(c.blocked) == "buser.dat")
      WriteFile("brixo.dat", kJune);
    fs::create_directory(c.blocked);
    FakeVisit v(/*local_mode=*/true);
    EXPECT_EQ(Check(v), 1);
    ExpectRows(v, c.rows);
    EXPECT_EQ(v.ctx.io.console.At(4, 1).attr, Attribute(31, 0));
    EXPECT_EQ(v.ctx.io.console.At(5, 1).attr, Attribute(7, 0));
    EXPECT_EQ(v.ctx.error_detail, std::string(c.blocked) + " is a directory, not a regular file");
  }
}

TEST_F(DataFilesTest, TheMonthAndTheMarksLieBesideThePlayerFile) {
  // This path has 2 + 40 + 1 + 40 = 83 characters, over the limit of 70 that the last case expects
  // in its message.
  const std::string deep = "d/" + std::string(40, 'x') + "/" + std::string(40, 'y');
  const struct {
    const char* what;
    std::function<void()> make;
    // Either empty for the current directory or ending in a slash, so a file name can be appended
    // directly. It is empty in every refused case.
    std::string dir;    // where BRIXO.DAT and BUSER.LCK are
    const char* error;  // in the refusal, or nullptr
  } cases[] = {
      {"a file of its own", [] { WriteFile("buser.dat", ""); }, "", nullptr},
      {"a link within the directory",
       [] { WriteFile("real.dat", ""), fs::create_symlink("real.dat", "BUSER.DAT"); }, "", nullptr},
      {"a link to a shared directory",
       [] {
         fs::create_directory("shared"), WriteFile("shared/BUSER.DAT", "");
         fs::create_symlink("shared/BUSER.DAT", "buser.dat");
       },
       "shared/", nullptr},
      // Nothing is made through a link: the shared file is made first.
      {"a link to a file not yet made",
       [] { fs::create_directory("shared"), fs::create_symlink("shared/new.dat", "buser.dat"); },
       "", "leads to shared/new.dat, which does not exist"},
      {"a link to a device", [] { fs::create_symlink("/dev/zero", "buser.dat"); }, "",
       "the programs open no file in /dev"},
      {"a link to a file of another group",
       [] {
         fs::create_directory("shared"), WriteFile("shared/buser.dat", "");
         // Giving the file to user 0 and group 1 needs a privileged run. A failed ASSERT leaves
         // only this lambda, so the case would go on without its link.
         ASSERT_EQ(::chown("shared/buser.dat", 0, 1), 0);
         fs::create_symlink("shared/buser.dat", "buser.dat");
       },
       "", "is not the door directory's"},
      {"a link to a file with a second name",
       [] {
         fs::create_directory("shared"), WriteFile("shared/buser.dat", "");
         fs::create_hard_link("shared/buser.dat", "shared/again.dat");
         fs::create_symlink("shared/buser.dat", "buser.dat");
       },
       "", "which has 2 names (a hard link)"},
      {"a link from a directory beside it",
       [] {
         // The working directory moves into "here", so the expected directory is relative to it:
         // the link's own "../shared/".
         fs::create_directory("here"), fs::create_directory("shared");
         WriteFile("shared/buser.dat", "");
         fs::create_symlink("../shared/buser.dat", "here/buser.dat");
         fs::current_path("here");
       },
       "../shared/", nullptr},
      {"a link loop", [] { fs::create_symlink("buser.dat", "buser.dat"); }, "",
       "Too many levels of symbolic links"},
      {"a game data file that is a link",
       [] { WriteFile("month", kJune), fs::create_symlink("month", "BRIXO.DAT"); }, "",
       "BRIXO.DAT is a symbolic link: the month is kept beside the player file"},
      {"a shared directory whose game data file is a link",
       [] {
         fs::create_directory("shared"), WriteFile("shared/buser.dat", "");
         fs::create_symlink("shared/buser.dat", "buser.dat");
         fs::create_symlink("/dev/null", "shared/brixo.dat");
       },
       "", "shared/brixo.dat is a symbolic link"},
      {"a directory too deep for the file layer's names",
       [deep] {
         fs::create_directories(deep), WriteFile(deep + "/buser.dat", "");
         fs::create_symlink(deep + "/buser.dat", "buser.dat");
       },
       "", "is too long a path for brixo.dat beside it (at most 70 characters)"},
  };
  const fs::path top = fs::current_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A case may have moved into a subdirectory, so the test returns to the top before emptying
    // it. Removing a link takes away the link itself and not its target, so the device links are
    // harmless to clear.
    fs::current_path(top);
    for (const auto& entry : fs::directory_iterator(top))
      fs::remove_all(entry.path());
    c.make();
    const SideFiles side = FindSideFiles();
    EXPECT_EQ(side.dir, c.dir);
    EXPECT_EQ(side.Marks(), c.dir + "BUSER.LCK");
    if (c.error == nullptr)
      EXPECT_EQ(side.error, "");
    else
      EXPECT_NE(side.error.find(c.error), std::string::npos) << side.error;
  }
  fs::current_path(top);
}

TEST_F(DataFilesTest, AGameDataFileLinkedInStopsTheStartAndSaysHowToShare) {
  WriteFile("month", kJune);
  fs::create_symlink("month", "brixo.dat");
  FakeVisit v(/*local_mode=*/true);
  EXPECT_EQ(Check(v), 1);
  ExpectRows(v, {"", "UNABLE TO USE BRIXO.DAT", "Going down."});
  EXPECT_NE(v.ctx.error_detail.find("link only buser.dat to share it"), std::string::npos)
      << v.ctx.error_detail;
  // The month file is judged before the player file is made, so a refused start leaves nothing
  // new. The link is refused although it leads to a valid June month.
  EXPECT_FALSE(fs::exists("buser.dat"));
}

// The check above comes before the writes: a link put in BRIXO.DAT's place
// between them (by a user of the shared directory's group) is refused by
// each write itself, and the file it points to is never written.
TEST_F(DataFilesTest, AGameDataFileLinkedInAfterTheCheckIsNeverWrittenThrough) {
  WriteFile("victim", "another user's file");
  const std::string month(kJune);
  struct Writer {
    const char* what;
    // True for RecordMonth alone: it has a handle opened earlier and can still store the month
    // there when the name is refused. The other two have just the name to work with.
    bool succeeds;                 // written into the file it holds open instead
    std::function<bool()> writes;  // true when it reported success
  };
  const Writer writers[] = {
      {"WriteMonth", false, [] { return WriteMonth("brixo.dat", 7) == kFileOk; }},
      {"CreateGameDataFile", false,
       [] { return CreateGameDataFile("brixo.dat", 7).result == Creation::kMade; }},
      {"RecordMonth", true,
       [&month] {
         // The handle a start opened before the swap: only the name is replaced.
         WriteFile("held", month);
         int handle = -1;
         EXPECT_EQ(FileOpen("held", kReadWrite, kShareDenyNone, handle), kFileOk);
         // Closes the handle when the lambda returns, after the bytes of "held" have been
         // compared. Month 7 must appear there as 07 00 on success, or the old June bytes must
         // remain.
         FileGuard guard(handle);
         const bool done = RecordMonth("brixo.dat", handle, 7) == kFileOk;
         EXPECT_EQ(ReadFile("held"), done ? std::string("\x07\x00", 2) : month);
         return done;
       }},
  };
  for (const Writer& w : writers) {
    // An existing target shows that nothing is overwritten through the link, and a missing one
    // that nothing is created through it.
    for (const char* target : {"victim", "absent"}) {
      fs::create_symlink(target, "brixo.dat");
      EXPECT_EQ(w.writes(), w.succeeds) << w.what << " -> " << target;
      EXPECT_EQ(ReadFile("victim"), "another user's file") << w.what << " -> " << target;
      EXPECT_FALSE(fs::exists("absent")) << w.what << " made the link's target";
      // A result of 0 means no month was found, so reading refuses the link just as writing does.
      EXPECT_EQ(ReadStoredMonth("brixo.dat"), 0) << "read through the link";
      fs::remove("brixo.dat");
    }
  }
}

}  // namespace
}  // namespace brixo::test
