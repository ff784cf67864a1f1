#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/money.h"
#include "league/format.h"
#include "platform/line.h"
#include "players/highscores.h"
#include "support/player_files.h"
#include "support/visit.h"

namespace brixo::test {
namespace {

// A run of text in one colour. A foreground above 15 carries the blink bit: 30 is yellow, 14, plus
// 16.
struct Piece {
  std::string text;
  int fg;
  int bg;
};

std::string Times(size_t n, char c) {
  return std::string(n, c);
}

// The banner as drawn: text and colour of every piece, line by line.
std::vector<std::vector<Piece>> Banner() {
  // CP437 line-drawing bytes: a corner, five dashes and a corner make seven cells, the same width
  // as the card sides and their contents in the rows between.
  const std::string top = "\xDA" + Times(5, '\xC4') + "\xBF";
  const std::string bottom = "\xC0" + Times(5, '\xC4') + "\xD9";
  const std::string bars = Times(24, '\xDC');
  const std::string v = "\xB3";
  // The three middle lines are 77 cells wide: 26 for the margin and bar, 1 for the edge, 7 for a
  // card, 11 for the title, 7 for the other card, 1 for the edge and 24 for the bar.
  return {
      {{Times(27, ' '), 0, 0}, {top, 0, 7}, {Times(11, ' '), 0, 0}, {top, 0, 7}},
      {{"  " + bars, 12, 0},
       {"\xDC", 4, 0},
       {v + " ", 0, 7},
       {"2   ", 4, 7},
       {v, 0, 7},
       {" B r i x o ", 15, 0},
       {v + " A   " + v, 0, 7},
       {"\xDC", 4, 0},
       {bars, 12, 0}},
      {{"  " + bars, 14, 0},
       {"\xDC", 6, 0},
       {v + "  ", 0, 7},
       {"   ", 4, 7},
       {v, 0, 7},
       {" Highscore ", 10, 0},
       {v + "     " + v, 0, 7},
       {"\xDC", 6, 0},
       {bars, 14, 0}},
      {{"  " + bars, 9, 0},
       {"\xDC", 1, 0},
       {v + "   ", 0, 7},
       {"2 ", 4, 7},
       {v, 0, 7},
       {"  Listing  ", 11, 0},
       {v + "   A " + v, 0, 7},
       {"\xDC", 1, 0},
       {bars, 9, 0}},
      {{Times(27, ' '), 9, 0}, {bottom, 0, 7}, {Times(11, ' '), 0, 0}, {bottom, 0, 7}},
  };
}

// Lays the pieces end to end from column 1. Cells after the last piece are not compared, so a
// short list checks only the start of a row.
void ExpectCells(const FakeVisit& v, int row, const std::vector<Piece>& pieces) {
  int col = 1;
  for (const Piece& p : pieces) {
    for (char ch : p.text) {
      const Cell& cell = v.ctx.io.console.At(row, col);
      // The cast matters where char is signed: a byte such as 0xDA would otherwise be negative and
      // never equal the cell's value.
      EXPECT_EQ(cell.ch, static_cast<uint8_t>(ch)) << "row " << row << " col " << col;
      EXPECT_EQ(cell.attr, Attribute(p.fg, p.bg)) << "row " << row << " col " << col;
      ++col;
    }
  }
}

class HighScoresTest : public InTempDir {
 protected:
  // Shows the listing remotely and returns what the local screen shows.
  FakeVisit& Show() {
    // Replaces the visit of an earlier call, so a reference returned by Show() is good only until
    // the next Show() in the same test.
    visit_ = std::make_unique<FakeVisit>(/*local_mode=*/false);
    ShowHighScores(visit_->ctx);
    return *visit_;
  }
  // Drops the padding at the right, so a blank row compares equal to "".
  static std::string Trimmed(const FakeVisit& v, int row) { return TrimRight(v.Row(row)); }

  std::unique_ptr<FakeVisit> visit_;
};

// The banner takes rows 1 to 5, row 6 is blank or holds the league's title, row 7 is the heading
// and row 8 is blank.
constexpr int kFirstRow = 9;

TEST_F(HighScoresTest, BannerAndHeading) {
  // Writes an empty list rather than nothing: with no buser.dat at all the listing ends the
  // program instead of drawing.
  WritePlayers({});
  FakeVisit& v = Show();
  const auto banner = Banner();
  for (size_t i = 0; i < banner.size(); ++i)
    ExpectCells(v, static_cast<int>(i) + 1, banner[i]);
  EXPECT_EQ(v.ctx.io.console.At(1, 78).ch, ' ');
  EXPECT_EQ(Trimmed(v, 6), "");
  const std::string heading =
      "   TOURNAMENT LEADERS                PLAYS  [------------ SCORE -----------]";
  ExpectCells(v, 7, {{heading, 11, 0}});
  EXPECT_EQ(Trimmed(v, 7), heading);
  EXPECT_EQ(Trimmed(v, 8), "");
  // Sent to the caller too, in the same characters.
  const std::string sent = v.Sent();
  EXPECT_NE(sent.find(heading), std::string::npos);
  EXPECT_NE(sent.find(" B r i x o "), std::string::npos);
}

TEST_F(HighScoresTest, NobodyWithMoney) {
  // An empty amount, a zero with decimals and text that does not start with a digit must all count
  // as no money, giving the same screen as an empty file.
  const struct {
    const char* name;
    std::vector<PlayerRecord> players;
  } cases[] = {
      {"empty file", {}},
      {"all broke", {Player("A", "0"), Player("B", ""), Player("C", "0.00"), Player("D", "x9")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WritePlayers(c.players);
    FakeVisit& v = Show();
    ExpectCells(v, kFirstRow,
                {{Times(19, ' ') + "None today - everyone lost their shirts!", 14, 0}});
    ExpectCells(v, kFirstRow + 1, {{" ", 14, 0}});
    EXPECT_EQ(Trimmed(v, kFirstRow + 1), "");
  }
}

TEST_F(HighScoresTest, TenRichestInOrder) {
  std::vector<PlayerRecord> players;
  // Twelve of these are plain amounts above zero, so the cut at ten drops 40 and 10. "12a" stays
  // off the list whether it counts as 12 or as 0, since the tenth place needs 60.
  const char* amounts[] = {"300",     "1200", "0", "5000", "90", "1500.5", "2500", "12a",
                           "1500.75", "700",  "",  "2500", "40", "60",     "10"};
  for (size_t i = 0; i < std::size(amounts); ++i) {
    players.push_back(Player("Player " + std::to_string(i + 1), amounts[i], 1));
  }
  // A partial record with the most money is not a record.
  WritePlayers(players, Bytes(Player("Ghost", "999999")).substr(0, 90));
  FakeVisit& v = Show();
  const char* expected[] = {"Player 4", "Player 7",  "Player 12", "Player 9", "Player 6",
                            "Player 2", "Player 10", "Player 1",  "Player 5", "Player 14"};
  for (int r = 0; r < 10; ++r) {
    // Row text is indexed from 0 and columns from 1: the rank fills 8 characters, so offset 8 with
    // length 27 is the name field.
    EXPECT_EQ(TrimRight(v.Row(kFirstRow + r).substr(8, 27)), expected[r]) << "row " << r + 1;
  }
  // The rank is right-aligned, so the two digits of 10 do not push the name along.
  EXPECT_EQ(v.Row(kFirstRow + 8).substr(0, 8), "     9. ");
  EXPECT_EQ(v.Row(kFirstRow + 9).substr(0, 8), "    10. ");
  // Offset 42 is past rank (8), name (27) and plays (7). 1500.75 and 1500.5 both print as $1,500,
  // yet the fraction still decides their order: Player 9 comes before Player 6.
  EXPECT_EQ(TrimRight(v.Row(kFirstRow + 3)).substr(42), Times(28, ' ') + "$1,500");
  EXPECT_EQ(TrimRight(v.Row(kFirstRow + 4)).substr(42), Times(28, ' ') + "$1,500");
  EXPECT_EQ(Trimmed(v, kFirstRow + 10), "");
  EXPECT_EQ(Trimmed(v, kFirstRow + 11), "");
}

TEST_F(HighScoresTest, RowColumnsAndColours) {
  WritePlayers(
      {Player("Short", "1234567", 7), Player(Times(30, 'W'), "80", 12), Player("Third", "5", 0)});
  FakeVisit& v = Show();
  // The fields add up to 8 + 27 + 7 + 34 = 76 columns, with the amount right-aligned in the last
  // one. Only the top row's amount blinks.
  ExpectCells(v, kFirstRow,
              {{"     1. ", 15, 0},
               {"Short" + Times(22, ' '), 10, 0},
               {"    7  ", 12, 0},
               {Times(24, ' ') + "$1,234,567", 30, 0}});
  EXPECT_EQ(v.ctx.io.console.At(kFirstRow, 77).ch, ' ');
  // A name is cut to 25 characters and two blanks follow, so even the longest stays clear of the
  // plays column.
  ExpectCells(v, kFirstRow + 1,
              {{"     2. ", 15, 0},
               {Times(25, 'W') + "  ", 10, 0},
               {"   12  ", 12, 0},
               {Times(31, ' ') + "$80", 14, 0}});
  ExpectCells(v, kFirstRow + 2, {{"     3. ", 15, 0}, {"Third", 10, 0}});
  ExpectCells(v, kFirstRow + 3, {{" ", 14, 0}});
}

TEST_F(HighScoresTest, NamesReachTheCallerWithoutTheirControls) {
  const std::string name = "Eve\x1b[2J\a\x1b]0;owned\a";
  WritePlayers({Player(name, "1500", 2), Player("Next", "900", 1)});
  FakeVisit& v = Show();
  const std::string sent = v.Sent();
  EXPECT_NE(sent.find("Eve?[2J??]0;owned?"), std::string::npos);
  // ESC alone cannot be searched for, because the colour changes sent to the caller use it too.
  // The test looks for the name's own sequence instead.
  EXPECT_EQ(sent.find("[2J\a"), std::string::npos);
  EXPECT_EQ(sent.find('\a'), std::string::npos);
  // The sysop sees the name's bytes as glyphs, and the columns hold.
  ExpectCells(v, kFirstRow,
              {{"     1. ", 15, 0},
               {name + Times(27 - name.size(), ' '), 10, 0},
               {"    2  ", 12, 0},
               {Times(28, ' ') + "$1,500", 30, 0}});
  ExpectCells(v, kFirstRow + 1, {{"     2. ", 15, 0}, {"Next", 10, 0}});
  // The two BEL bytes in the name are drawn as glyphs on the local screen and must not ring it.
  EXPECT_EQ(v.ctx.io.console.Bells(), 0);
  // The record keeps the name as it was.
  EXPECT_EQ(ReadPlayers()[0].Name, name);
}

// A UTF-8 name to a UTF-8 caller: that text, cut and filled by characters so
// the columns after it hold, and on the local screen as CP437 glyphs. To a
// CP437 caller, the record's bytes as they stand.
TEST_F(HighScoresTest, AUtf8NameIsShownAsTextToAUtf8Caller) {
  // Three characters in four bytes: the 27-wide field needs 24 blanks when counted in characters
  // and 23 when counted in bytes.
  const std::string zoe = "Zo\xC3\xAB";
  const std::string long_name = Times(24, 'x') + "\xC3\xAB\xC3\xAB";  // 26 characters
  WritePlayers({Player(zoe, "1500", 2), Player(long_name, "900", 1)});
  for (const Charset charset : {Charset::kUtf8, Charset::kCp437}) {
    SCOPED_TRACE(charset == Charset::kUtf8 ? "utf8" : "cp437");
    // Built here instead of through Show(), because the charset has to be set before the listing
    // runs.
    visit_ = std::make_unique<FakeVisit>(/*local_mode=*/false);
    visit_->ctx.charset = charset;
    ShowHighScores(visit_->ctx);
    const std::string sent = visit_->Sent();
    if (charset == Charset::kUtf8) {
      EXPECT_NE(sent.find(zoe + Times(24, ' ') + "\x1b[31m    2  "), std::string::npos);
      // Of the 26 characters 25 remain, so one two-byte letter is kept whole and the other
      // dropped. Matching on into the next colour change proves the padding is exactly two blanks.
      EXPECT_NE(sent.find(Times(24, 'x') + "\xC3\xAB  \x1b[31m    1  "), std::string::npos);
      ExpectCells(*visit_, kFirstRow,
                  {{"     1. ", 15, 0}, {"Zo\x89" + Times(24, ' '), 10, 0}, {"    2  ", 12, 0}});
    } else {
      EXPECT_NE(sent.find(zoe + Times(23, ' ') + "\x1b[31m    2  "), std::string::npos);
      ExpectCells(*visit_, kFirstRow, {{"     1. ", 15, 0}, {zoe + Times(23, ' '), 10, 0}});
    }
  }
  EXPECT_EQ(ReadPlayers()[0].Name, zoe);
}

TEST_F(HighScoresTest, OnlyRowTakesBlinkingYellowToTheEnd) {
  WritePlayers({Player("Solo", "2000")});
  FakeVisit& v = Show();
  // The cell after the list keeps the colour of the last amount. With one row that is the blinking
  // 30; with more rows it is 14.
  ExpectCells(v, kFirstRow + 1, {{" ", 30, 0}});
}

TEST_F(HighScoresTest, EqualMoneyListsTheEarlierRecordFirst) {
  // Both 800s rank below 900, and between them the position in the file decides.
  WritePlayers({Player("Early", "800"), Player("Rich", "900"), Player("Late", "800")});
  FakeVisit& v = Show();
  EXPECT_EQ(TrimRight(v.Row(kFirstRow).substr(8, 27)), "Rich");
  EXPECT_EQ(TrimRight(v.Row(kFirstRow + 1).substr(8, 27)), "Early");
  EXPECT_EQ(TrimRight(v.Row(kFirstRow + 2).substr(8, 27)), "Late");
}

TEST_F(HighScoresTest, UnreadableFileEndsTheProgramLocally) {
  // The visit is held by the test itself, since the call leaves by an exception and Show() would
  // return nothing to inspect.
  FakeVisit v(/*local_mode=*/false);
  try {
    ShowHighScores(v.ctx);
    ADD_FAILURE() << "returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
  }
  EXPECT_EQ(TrimRight(v.Row(1)), "(LOCAL) Error reading BUSER.DAT");
  EXPECT_EQ(v.ctx.io.console.At(1, 1).attr, Attribute(7, 0));
  // The message is for the local screen only; the caller is sent nothing.
  EXPECT_EQ(v.Sent(), "");
}

TEST_F(HighScoresTest, TheErrorIsTheFileLayersOwnReason) {
  // A directory under the file's name makes the read fail whatever the user's permissions are.
  ASSERT_EQ(::mkdir("buser.dat", 0755), 0);
  FakeVisit v(/*local_mode=*/false);
  // A detail built from errno would report a missing file here, so the stale value shows that the
  // reason comes from elsewhere.
  errno = ENOENT;  // left from something else
  EXPECT_THROW(ShowHighScores(v.ctx), ProgramEnd);
  EXPECT_EQ(v.ctx.error_detail, "buser.dat is a directory, not a regular file");
}

TEST_F(HighScoresTest, LargeFile) {
  std::string bytes;
  for (int i = 1; i <= 100000; ++i) {
    // The amount cycles every 1000 records: 999 gives 999 * 10 + 1 = 9991, and 1000 starts again
    // at 1. A hundred records tie at 9991, and the tenth of them is P9999.
    bytes += Bytes(Player("P" + std::to_string(i), std::to_string(i % 1000 * 10 + 1)));
  }
  WriteFile("buser.dat", bytes);
  FakeVisit& v = Show();
  // 9991 is reached first by record 999, then by 1999, 2999, ...
  EXPECT_EQ(TrimRight(v.Row(kFirstRow).substr(8, 27)), "P999");
  EXPECT_EQ(TrimRight(v.Row(kFirstRow + 9).substr(8, 27)), "P9999");
  EXPECT_EQ(TrimRight(v.Row(kFirstRow + 9)).substr(42), Times(28, ' ') + "$9,991");
}

TEST_F(HighScoresTest, BigSparseFileIsReadInBlocks) {
  // 200 MB of holes between two callers: both are found, in one pass of
  // fixed blocks (the old single read needed the whole file in memory).
  WritePlayers({Player("First", "500")});
  {
    // Opening for both input and output keeps the first record, where output alone would truncate
    // the file. The inner block closes the stream, so the bytes are written before the listing
    // reads them.
    std::ofstream out("buser.dat", std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(kRecordSize) * 2'000'000);
    // The trailing bytes are less than a record and must not become a row. The holes read as
    // zeros, which hold no money.
    out << Bytes(Player("Last", "900")) << "partial";
  }
  FakeVisit& v = Show();
  EXPECT_EQ(TrimRight(v.Row(kFirstRow).substr(8, 27)), "Last");
  EXPECT_EQ(TrimRight(v.Row(kFirstRow + 1).substr(8, 27)), "First");
  EXPECT_EQ(Trimmed(v, kFirstRow + 2), "");
}

TEST_F(HighScoresTest, HangupOrSignalStopsTheListingUnseen) {
  WritePlayers({Player("Rich", "5000")});
  MarkHangup();
  FakeVisit v(/*local_mode=*/false);
  ShowHighScores(v.ctx);
  // The mark is not tied to a visit, so it is cleared straight after the call to keep it from
  // later tests.
  ClearHangupForTest();
  EXPECT_EQ(v.Sent(), "");
  EXPECT_EQ(Trimmed(v, 1), "");
}

// The hub's standings as brixo-sysop leaves them for the door.
// The hub's standings of 2026-06 as the door finds them.
league::Packet Standings() {
  league::Packet p;
  p.kind = league::Kind::kStandings;
  p.league = "Fido Cup";
  p.from = 1;
  p.to = 2;
  p.sequence = 9;
  p.month = "2026-06";
  p.members = {{1, "2026-06", 5, 1, "Hub Hall"}, {2, "2026-06", 6, 1, "Alpha\x1b[5mPoint"}};
  return p;
}

void WriteStandings(const std::string& first_name = "Evil\x1b[2J") {
  league::Packet p = Standings();
  p.players = {{2, first_name, "123456", "1000", 7}, {1, "Hannah", "2500", "1000", 1}};
  WriteFile(league::kStandingsFile, league::EncodeBody(p) + "hmac-sha256 00\n");
}

TEST_F(HighScoresTest, WithALeagueItsLeadersFollowOnAScreenOfTheirOwn) {
  WritePlayers({Player("Solo", "2000")});
  std::filesystem::create_directory("league");
  WriteStandings();
  FakeVisit v(/*local_mode=*/false);
  // Without a league set up the standings file is never looked at.
  ShowHighScores(v.ctx);
  EXPECT_EQ(v.Sent().find("LEAGUE"), std::string::npos);
  v.ctx.settings.league.name = "Fido Cup";
  // Typed ahead, because the pause between the two screens waits for a key inside the call.
  v.line->Type(" ", 1);
  ShowHighScores(v.ctx);
  const std::string sent = v.Sent();
  EXPECT_LT(sent.find("TOURNAMENT LEADERS"), sent.find("Press space or enter"));
  EXPECT_LT(sent.find("Press space or enter"), sent.find("LEAGUE LEADERS"));
  // The league's screen starts again from row 1 with the same banner, so the console now holds
  // only this second screen.
  const auto banner = Banner();
  for (size_t i = 0; i < banner.size(); ++i)
    ExpectCells(v, static_cast<int>(i) + 1, banner[i]);
  EXPECT_EQ(Trimmed(v, 6), "   Fido Cup - 2026-06");
  const std::string heading =
      "   LEAGUE LEADERS                 BBS              PLAYS  [------ SCORE ------]";
  ExpectCells(v, 7, {{heading, 11, 0}});
  // The local screen shows the names' bytes as PC glyphs, the caller "?".
  EXPECT_EQ(
      Trimmed(v, kFirstRow),
      "     1. Evil\x1b[2J                  Alpha\x1b[5mPoint       7               $123,456");
  // The amount ends at column 79 on this screen, so column 77 falls inside it and shows the
  // leader's blinking colour.
  EXPECT_EQ(v.ctx.io.console.At(kFirstRow, 77).attr, Attribute(30, 0));
  EXPECT_EQ(Trimmed(v, kFirstRow + 1),
            "     2. Hannah                    Hub Hall             1                 $2,500");
  EXPECT_NE(sent.find("Evil?[2J"), std::string::npos);
  EXPECT_NE(sent.find("Alpha?[5mPoint"), std::string::npos);
  EXPECT_EQ(sent.find("Evil\x1b"), std::string::npos);
  EXPECT_EQ(sent.find("Alpha\x1b"), std::string::npos);

  // No standings yet, or a damaged file: the league's screen says so.
  WriteFile(league::kStandingsFile, "BRIXO-LEAGUE 1\nkind standings\n");
  v.line->Type(" ", 1);
  ShowHighScores(v.ctx);
  EXPECT_EQ(Trimmed(v, 6), "   Fido Cup");
  EXPECT_EQ(Trimmed(v, kFirstRow),
            "                   None yet - no standings from the league's hub.");
}

// The league's screen takes half of the listing's pause, and the caller's own
// prompt after it the other half: a pause that runs out still shows the
// league, on a screen of its own, and never makes the wait longer.
TEST_F(HighScoresTest, TheLeaguesScreenSharesThePauseAndIsShownWhenItRunsOut) {
  WritePlayers({Player("Solo", "2000")});
  std::filesystem::create_directory("league");
  WriteStandings();
  const struct {
    int16_t pause;
    int16_t left;
  } cases[] = {{60, 30}, {15, 8}, {1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pause);
    FakeVisit v(/*local_mode=*/false);
    v.ctx.settings.league.name = "Fido Cup";
    EXPECT_EQ(ShowHighScores(v.ctx, c.pause), c.left);
    EXPECT_NEAR(v.clock.Elapsed(), c.pause - c.left, 0.6);
    const std::string sent = v.Sent();
    EXPECT_LT(sent.find("Press space or enter"), sent.find("LEAGUE LEADERS"));
    EXPECT_EQ(Trimmed(v, 6), "   Fido Cup - 2026-06") << "the league's screen, not the listing's";
  }
  // Without a league the whole pause is the caller's prompt's, as ever.
  FakeVisit v(/*local_mode=*/false);
  EXPECT_EQ(ShowHighScores(v.ctx, 60), 60);
  EXPECT_EQ(v.clock.Elapsed(), 0);
}

// Every amount the league's format allows fits its row: ten leaders of 25
// digits never wrap, so the banner stays on the screen.
TEST_F(HighScoresTest, TheLeaguesWidestAmountsStayWithinTheirRows) {
  WritePlayers({Player("Solo", "2000")});
  std::filesystem::create_directory("league");
  league::Packet p = Standings();
  p.members[0].name = "Hub Hall Of The Long Name";
  const std::string widest(25, '9');
  for (int i = 0; i < 10; ++i)
    p.players.push_back({1, "Player Of A Long Name " + std::to_string(i),
                         widest.substr(0, 16 + static_cast<size_t>(i)) + ".5", "1", 32767});
  WriteFile(league::kStandingsFile, league::EncodeBody(p) + "hmac-sha256 00\n");
  FakeVisit v(/*local_mode=*/false);
  v.ctx.settings.league.name = "Fido Cup";
  v.line->Type(" ", 1);
  ShowHighScores(v.ctx);
  const auto banner = Banner();
  for (size_t i = 0; i < banner.size(); ++i)
    ExpectCells(v, static_cast<int>(i) + 1, banner[i]);
  for (int r = 0; r < 10; ++r) {
    const std::string row = Trimmed(v, kFirstRow + r);
    EXPECT_LE(row.size(), 79u) << row;
    std::string money = widest.substr(0, 16 + static_cast<size_t>(r));
    EXPECT_TRUE(row.ends_with(" " + FormatMoney(money))) << row;
    EXPECT_NE(row.find("Hub"), std::string::npos) << row;
  }
  // The widest: the BBS's name cut to three characters, the amount whole.
  EXPECT_EQ(Trimmed(v, kFirstRow + 9).substr(0, 46),
            "    10. Player Of A Long Name 9   Hub 32767  $");
}

TEST_F(HighScoresTest, ALeaguePlayersUtf8NameIsTextToAUtf8Caller) {
  WritePlayers({Player("Solo", "2000")});
  std::filesystem::create_directory("league");
  WriteStandings("Zo\xC3\xAB");
  FakeVisit v(/*local_mode=*/false);
  v.ctx.charset = Charset::kUtf8;
  v.ctx.settings.league.name = "Fido Cup";
  v.line->Type(" ", 1);
  ShowHighScores(v.ctx);
  // Its column counted in characters, so the BBS's column still lines up.
  EXPECT_NE(v.Sent().find("Zo\xC3\xAB" + Times(23, ' ') + "\x1b[35mAlpha"), std::string::npos);
}

}  // namespace
}  // namespace brixo::test
