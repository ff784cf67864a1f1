/*
 * Draws this BBS's leaders and the league's as two screens, each a run of coloured pieces sent
 * left to right to a ListingOutput. Each drawing clears the target, wraps it in a Rows, draws the
 * shared banner and takes the row count straight after it, then prints the headings, the numbered
 * rows and a blank closing row. Nothing here moves the cursor, so a column stands in its place
 * only because the pieces before it have fixed widths. Leaders are numbered in the order given,
 * without sorting.
 */
#include "players/listing/listing_draw.h"

#include <algorithm>
#include <string>

#include "players/core/leader_board.h"

#include "game/money.h"
#include "platform/cp437.h"
#include "platform/pc_colour.h"

namespace brixo {
namespace {

// Code page 437 bytes, written as escapes so that the source file's encoding cannot change them.
// Each is one byte and one column, which the widths below count on.
constexpr char kTopLeft = '\xDA';
constexpr char kHorizontal = '\xC4';
constexpr char kTopRight = '\xBF';
constexpr char kVertical = '\xB3';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';
constexpr char kHalfBlock = '\xDC';

// The output and the rows ended on it, so that the drawing can tell where
// its parts end whatever they hold.
class Rows {
 public:
  explicit Rows(ListingOutput& out) : out_(out) {}
  void Put(int16_t fg, int16_t bg, std::string_view text, bool end_line,
           TextOrigin origin = TextOrigin::kProgram) {
    out_.Print(fg, bg, text, end_line, origin);
    if (end_line)
      ++ended_;
  }
  int Ended() const { return ended_; }

 private:
  ListingOutput& out_;
  int ended_ = 0;
};

std::string Repeat(size_t count, char ch) {
  return std::string(count, ch);
}

std::string CardEdge(char left, char right) {
  return left + Repeat(5, kHorizontal) + right;
}

// Pads but never cuts: 7 in width 2 gets a blank before it, while 100 in width 2 stays whole and
// pushes the rest of its row to the right.
std::string RightAligned(const std::string& text, size_t width) {
  return text.size() >= width ? text : Repeat(width - text.size(), ' ') + text;
}

// A name in its column: its first `shown` characters, filled out to `width`
// with blanks. Characters are bytes, but for a UTF-8 name shown as text.
std::string NameColumn(const std::string& name, bool utf8_names, size_t shown = 25,
                       size_t width = 27) {
  if (!utf8_names || !IsUtf8Name(name)) {
    std::string column = name.substr(0, shown);
    column.resize(width, ' ');
    return column;
  }
  // Here at walks bytes while characters counts columns. Thirty two-byte letters stop at 25
  // characters, which is 50 bytes, and get 2 blanks for a width of 27. The cut falls between
  // sequences, so no letter is split. The width must not be below shown, or the unsigned
  // subtraction at the end could wrap to a huge count.
  std::string column;
  size_t characters = 0;
  for (size_t at = 0; at < name.size() && characters < shown; ++characters) {
    const size_t length = Utf8SequenceAt(std::string_view(name).substr(at));
    column.append(name, at, length);
    at += length;
  }
  return column + Repeat(width - characters, ' ');
}

// Five rows. The three middle ones are 77 columns wide: 27 up to the first card, 7 for it, 11 for
// the word, 7 for the second card and 25 after it. The top and bottom rows end with the second
// card.
void DrawBanner(Rows& out) {
  const std::string bar = "  " + Repeat(24, kHalfBlock);
  const std::string block(1, kHalfBlock);
  const std::string bars_after = Repeat(24, kHalfBlock);
  const std::string side(1, kVertical);

  out.Put(kBlack, kBlack, Repeat(27, ' '), false);
  out.Put(kBlack, kLightGrey, CardEdge(kTopLeft, kTopRight), false);
  out.Put(kBlack, kBlack, Repeat(11, ' '), false);
  out.Put(kBlack, kLightGrey, CardEdge(kTopLeft, kTopRight), true);

  // The pip is separate from left_gap only to be printed in red; together they must fill five
  // columns, as right does alone, or the card's sides no longer meet its edges.
  struct Middle {
    int16_t bright, dark;
    std::string left_gap, pip, word;
    int16_t word_fg;
    std::string right;
  };
  const Middle rows[] = {
      {kLightRed, kRed, " ", "2   ", " B r i x o ", kWhite, " A   "},
      {kYellow, kBrown, "  ", "   ", " Highscore ", kLightGreen, "     "},
      {kLightBlue, kBlue, "   ", "2 ", "  Listing  ", kLightCyan, "   A "},
  };
  for (const Middle& row : rows) {
    out.Put(row.bright, kBlack, bar, false);
    out.Put(row.dark, kBlack, block, false);
    out.Put(kBlack, kLightGrey, side + row.left_gap, false);
    out.Put(kRed, kLightGrey, row.pip, false);
    out.Put(kBlack, kLightGrey, side, false);
    out.Put(row.word_fg, kBlack, row.word, false);
    out.Put(kBlack, kLightGrey, side + row.right + side, false);
    out.Put(row.dark, kBlack, block, false);
    out.Put(row.bright, kBlack, bars_after, true);
  }

  out.Put(kLightBlue, kBlack, Repeat(27, ' '), false);
  out.Put(kBlack, kLightGrey, CardEdge(kBottomLeft, kBottomRight), false);
  out.Put(kBlack, kBlack, Repeat(11, ' '), false);
  out.Put(kBlack, kLightGrey, CardEdge(kBottomLeft, kBottomRight), true);
}

std::string Column(std::string_view text, size_t cut, size_t width) {
  std::string column(text.substr(0, cut));
  column.resize(width, ' ');
  return column;
}

}  // namespace

int DrawHighScores(ListingOutput& target, const std::vector<PlayerRecord>& leaders,
                   std::string_view heading) {
  target.Clear(kLightGrey, kBlack);
  Rows out(target);
  DrawBanner(out);
  const int banner_rows = out.Ended();
  out.Put(kLightCyan, kBlack, " ", true);
  // The columns' headings stay where the rows below put their columns.
  constexpr size_t kHeadingWidth = 34;
  // Cut and then filled to 34, so that PLAYS starts at column 38 under a short heading and a long
  // one alike.
  std::string title(heading.substr(0, kHeadingWidth));
  title.resize(kHeadingWidth, ' ');
  out.Put(kLightCyan, kBlack, "   " + title + "PLAYS" + "  [------------ SCORE -----------]", true);
  out.Put(kLightCyan, kBlack, " ", true);

  // The colour of the latest amount, used again for the closing blank row; it stays plain yellow
  // without leaders.
  int16_t last_fg = kYellow;
  if (leaders.empty()) {
    out.Put(kYellow, kBlack, Repeat(19, ' ') + "None today - everyone lost their shirts!", true);
  }
  for (size_t r = 0; r < leaders.size(); ++r) {
    const PlayerRecord& record = leaders[r];
    // A row takes 76 columns, as the headings do: 8 for the number, 27 for the name, 7 for the
    // plays and 34 for the amount. Plays above 999 widen it.
    out.Put(kWhite, kBlack, "    " + RightAligned(std::to_string(r + 1), 2) + ". ", false);
    out.Put(kLightGreen, kBlack, NameColumn(record.Name, target.Utf8Names()), false,
            TextOrigin::kOutside);
    out.Put(kLightRed, kBlack, "  " + RightAligned(std::to_string(record.Plays), 3) + "  ", false);
    std::string money = record.Money;
    last_fg = r == 0 ? Blinking(kYellow) : int16_t{kYellow};
    out.Put(last_fg, kBlack, RightAligned(FormatMoney(money), 34), true);
  }
  out.Put(last_fg, kBlack, " ", true);
  return banner_rows;
}

int DrawLeagueScores(ListingOutput& target, const league::Packet& standings) {
  target.Clear(kLightGrey, kBlack);
  Rows out(target);
  DrawBanner(out);
  const int banner_rows = out.Ended();
  out.Put(kLightCyan, kBlack, "   ", false);
  out.Put(kLightCyan, kBlack, standings.league, false, TextOrigin::kOutside);
  out.Put(kLightCyan, kBlack, standings.month.empty() ? "" : " - " + standings.month, true);
  // The columns of 34, 17, 5 and 23 make 79, the same sum as a row below.
  out.Put(kLightCyan, kBlack,
          Column("   LEAGUE LEADERS", 34, 34) + Column("BBS", 17, 17) + "PLAYS" +
              "  [------ SCORE ------]",
          true);
  out.Put(kLightCyan, kBlack, " ", true);
  int16_t last_fg = kYellow;
  const size_t shown = std::min(standings.players.size(), LeaderBoard::kLeaders);
  if (shown == 0)
    out.Put(kYellow, kBlack, Repeat(19, ' ') + "None yet - no standings from the league's hub.",
            true);
  for (size_t r = 0; r < shown; ++r) {
    const league::Player& player = standings.players[r];
    out.Put(kWhite, kBlack, "    " + RightAligned(std::to_string(r + 1), 2) + ". ", false);
    out.Put(kLightGreen, kBlack, NameColumn(player.name, target.Utf8Names(), 25, 26), false,
            TextOrigin::kOutside);
    std::string money = player.money;
    const std::string shown_money = FormatMoney(money);
    // An amount wider than its column (up to 34 characters for 25 digits)
    // takes its room from the BBS's name, cut as names are, so that the row
    // stays within 79 columns and never wraps.
    constexpr size_t kScoreWidth = 21;
    constexpr size_t kBbsWidth = 17;
    // A 34-character amount is 13 over, so the BBS's column shrinks from 17 to 4, three letters
    // and a blank, while the score's grows from 21 to 34; together they stay at 38. The cap of 15
    // leaves room for one letter and a blank, and keeps the unsigned widths below from wrapping.
    const size_t wider = std::min(
        shown_money.size() > kScoreWidth ? shown_money.size() - kScoreWidth : 0, kBbsWidth - 2);
    out.Put(kLightMagenta, kBlack,
            NameColumn(league::BbsName(standings, player.bbs), target.Utf8Names(),
                       kBbsWidth - 1 - wider, kBbsWidth - wider),
            false, TextOrigin::kOutside);
    out.Put(kLightRed, kBlack, RightAligned(std::to_string(player.plays), 5) + "  ", false);
    last_fg = r == 0 ? Blinking(kYellow) : int16_t{kYellow};
    out.Put(last_fg, kBlack, RightAligned(shown_money, kScoreWidth + wider), true);
  }
  out.Put(last_fg, kBlack, " ", true);
  return banner_rows;
}

}  // namespace brixo
