// The score bulletins and their output file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "players/highscores.h"
#include "players/listing/listing_draw.h"
#include "support/sysop_fixture.h"
#include "sysop/bulletin.h"

namespace brixo::test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The bulletin's bytes are played through a Console and compared cell by cell with the screen the
// game draws for the same player file, so a change to either drawing shows up here.
TEST_F(SysopTest, AnsiBulletinShowsTheGamesListing) {
  for (size_t count : {0u, 3u, 12u}) {
    SCOPED_TRACE(count);
    std::vector<PlayerRecord> records;
    for (size_t i = 0; i < count; ++i)
      records.push_back(Player("Player \x81" + std::to_string(i) + std::string(30, 'x'),
                               std::to_string(1000 + 37 * i) + ".5", static_cast<int16_t>(i)));
    records.push_back(Player("Broke", "0"));
    // A name with an escape and a bell: the caller is sent "?" for each.
    records.push_back(Player("Evil\x1b[2J\a", "999999"));
    // 999999 is the highest amount for all three counts (the largest other is 1000 + 37 * 11 =
    // 1407, with ".5"), so that name takes first place and lands on row 9, which the last check
    // relies on.
    WritePlayers(records);

    Context game;
    game.session.LocalMode = 1;
    ShowHighScores(game);

    const sysop::Standings standings = sysop::RunningStandings(Wall());
    ASSERT_EQ(standings.err, kFileOk);
    const std::string bytes = sysop::BulletinBytes(sysop::BulletinKind::kAnsi, standings, {});
    Console shown;
    for (char c : bytes)
      shown.AnsiWrite(static_cast<uint8_t>(c));
    for (int row = 1; row <= kTextRows; ++row)
      for (int col = 1; col <= kColumns; ++col) {
        Cell want = game.io.console.At(row, col);
        // The game's local screen holds the name's control codes as they came, while the bulletin
        // carries "?" for them; the expected cell is mapped the same way before the comparison.
        if (want.ch < 0x20 || want.ch == 0x7F)
          want.ch = '?';
        const Cell& got = shown.At(row, col);
        // A blank's foreground cannot be seen.
        if (want.ch == ' ' && got.ch == ' ')
          EXPECT_EQ(want.attr & 0x70, got.attr & 0x70) << row << "," << col;
        else
          EXPECT_EQ(want, got) << row << "," << col;
      }
    // At most 24 rows, none wider than 80 columns.
    size_t rows = 0;
    for (size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos; at += 2)
      ++rows;
    EXPECT_LE(rows, 24u);
    // The first line feed must sit directly behind a carriage return. With no line end at all the
    // left side is npos and the right side npos + 1, which wraps to 0, so that fails too.
    EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1);
    EXPECT_EQ(bytes.find('\a'), std::string::npos);
    // The second search starts one byte after the first clear; the clear in the last player's
    // name, had it been passed on raw, would be found there.
    EXPECT_EQ(bytes.find("\x1b[2J", bytes.find("\x1b[2J") + 1), std::string::npos)
        << "only the bulletin's own clear";
    EXPECT_NE(shown.RowText(9).find("Evil?[2J?"), std::string::npos) << shown.RowText(9);
  }
}

TEST_F(SysopTest, OutputFileIsWrittenWholeOrNotAtAll) {
  WritePlayers({Player("Ann", "1500")});
  WriteFile("old.txt", "the old bulletin");
  // A set mode, whatever the umask gave the file, so that the check below shows the new file
  // taking over the old one's mode.
  chmod("old.txt", 0640);
  ASSERT_EQ(Sysop({"bulletin", "--text", "-o", "old.txt"}).status, 0);
  EXPECT_THAT(ReadFile("old.txt"), HasSubstr("     1. Ann"));
  struct stat st {};
  stat("old.txt", &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A write that fails half-way (the file size limit stands in for a full
  // disk) leaves the old bulletin and no temporary file.
  const std::string before = ReadFile("old.txt");
  Outcome run;
  {
    FileSizeLimit limit(100);
    run = Sysop({"bulletin", "--html", "-o", "old.txt"});
  }
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("old.txt: File too large"));
  EXPECT_EQ(ReadFile("old.txt"), before);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator("."))
    files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_THAT(files, ElementsAreArray({"brixo.dat", "buser.dat", "old.txt"}));
  EXPECT_EQ(Sysop({"bulletin", "-o", "no/such/dir/b.ans"}).status, 1);

  // Nothing is written through a link, nor into a FIFO (whose reader may
  // never read): each is refused at once and left as it was.
  mkdir("text", 0755);
  WriteFile("text/leaders.ans", "old");
  symlink("text/leaders.ans", "leaders.ans");
  mkfifo("stalled.ans", 0600);
  // With O_NONBLOCK this open returns at once though there is no writer. With a reader present an
  // open for writing would succeed too, so the refusal has to come from the kind of file and not
  // from a failed open.
  const int stalled = open("stalled.ans", O_RDONLY | O_NONBLOCK);  // a reader that never reads
  for (const char* name : {"leaders.ans", "stalled.ans"}) {
    const Outcome refused = Sysop({"bulletin", "-o", name});
    EXPECT_EQ(refused.status, 1) << name;
    EXPECT_THAT(refused.err, HasSubstr("which is never written")) << name;
  }
  close(stalled);
  struct stat link {};
  // lstat looks at the link itself. A rename over "leaders.ans" would leave the target's "old"
  // intact but put a regular file in the link's place, so both checks are needed.
  lstat("leaders.ans", &link);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(ReadFile("text/leaders.ans"), "old");
}

TEST_F(SysopTest, TemporariesAKilledRunLeftAreClearedOnTheNextRun) {
  WritePlayers({Player("Ann", "1500")});
  WriteFile("b.ans.brixo-Ab12Cd", "killed half-way");
  WriteFile("b.ans.brixo-Live00", "another run writing now");
  WriteFile("b.ans.backup", "the sysop's own");
  // The lock stands for the live run. A flock belongs to one open file description, so another
  // open of the file conflicts with it even within one process; it must be held until the command
  // is done.
  const int live = ::open("b.ans.brixo-Live00", O_RDONLY);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  ASSERT_EQ(Sysop({"bulletin", "-o", "b.ans"}).status, 0);
  ::close(live);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator("."))
    files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_THAT(files, ElementsAreArray({"b.ans", "b.ans.backup", "b.ans.brixo-Live00", "brixo.dat",
                                       "buser.dat"}));
}

TEST_F(SysopTest, ListingOnAConsoleIsTheDoorsLocalScreen) {
  const std::vector<PlayerRecord> leaders = {Player("Ann", "1234567", 3),
                                             Player("Eve\x1b[2J\a", "900", 12)};
  WritePlayers(leaders);
  Context game;
  game.session.LocalMode = 1;
  ShowHighScores(game);

  sysop::ConsoleListing drawn;
  const int banner_rows = DrawHighScores(drawn, leaders);
  const Console& screen = drawn.Screen();
  for (int row = 1; row <= kRows; ++row)
    for (int col = 1; col <= kColumns; ++col)
      EXPECT_EQ(screen.At(row, col), game.io.console.At(row, col)) << row << "," << col;
  EXPECT_EQ(screen.Row(), game.io.console.Row());
  EXPECT_EQ(screen.Col(), game.io.console.Col());
  EXPECT_EQ(screen.Bells(), 0);
  // The rows reported are the banner's: a blank row, then the headings.
  EXPECT_NE(TrimRight(screen.RowText(banner_rows)), "");
  EXPECT_EQ(TrimRight(screen.RowText(banner_rows + 1)), "");
  EXPECT_THAT(screen.RowText(banner_rows + 2), ::testing::StartsWith("   TOURNAMENT LEADERS"));
}

TEST(BulletinTextTest, LeavesOutTheBannerTheDrawingReports) {
  // Three heights show that the cut follows the reported number and not a fixed one.
  for (int banner_rows : {3, 5, 7}) {
    SCOPED_TRACE(banner_rows);
    sysop::ConsoleListing drawn;
    drawn.Clear(7, 0);
    for (int row = 0; row < banner_rows; ++row)
      drawn.Print(12, 0, "\xDC\xDC banner", true, TextOrigin::kProgram);
    drawn.Print(11, 0, "", true, TextOrigin::kProgram);
    drawn.Print(11, 0, "   TOURNAMENT LEADERS", true, TextOrigin::kProgram);
    drawn.Print(10, 0, "     1. Eve\a", true, TextOrigin::kOutside);
    // The banner rows give way to a title line, the drawn blank row becomes the empty line after
    // it, the unused screen rows below Eve add nothing, and the bell in her name comes out as "?".
    EXPECT_EQ(sysop::TextBulletin(drawn.Screen(), banner_rows),
              std::string(27, ' ') +
                  "Brixo Highscore Listing\r\n\r\n   TOURNAMENT LEADERS\r\n     1. Eve?\r\n");
  }
}

}  // namespace
}  // namespace brixo::test
