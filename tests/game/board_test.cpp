/*
 * Checks DrawBoard against a picture of the board put together by hand. A test lays a deck, sets
 * the winnings text, draws once and then looks at the result in two places: the cells of the local
 * console and the bytes sent to the caller. The deck has to be laid before the draw, because card
 * faces, played slots and the dealer's open card all come from it. The cell comparison shows what
 * ends up on the screen; the stream checks add the order in which it was sent.
 */
#include "game/board.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cards.h"
#include "game/deck.h"
#include "support/visit.h"

namespace brixo {
namespace {

using test::Code;
using test::FakeVisit;

// The screen the layout describes, built independently of the drawing code.
class Layout {
 public:
  // Cells no Put touches must come out as blanks in 7 on 0, so stray output anywhere in the 24
  // rows fails the comparison.
  Layout() { cells_.fill(Cell{' ', Attribute(7, 0)}); }

  // Later calls overwrite earlier ones, which lets a card be laid down in overlapping pieces.
  void Put(int row, int col, const std::string& text, int fg, int bg) {
    for (size_t i = 0; i < text.size(); ++i)
      At(row, col + static_cast<int>(i)) = Cell{static_cast<uint8_t>(text[i]), Attribute(fg, bg)};
  }

  // A card covers 8 columns by 5 rows. The name must have two characters, so that with four blanks
  // it fills the six columns between the borders.
  void Card(int row, int col, const std::string& name, int colour) {
    const std::string v(1, kVertical);
    Put(row, col, kTopLeft + std::string(6, kHorizontal) + kTopRight, 0, 7);
    Put(row + 4, col, kBottomLeft + std::string(6, kHorizontal) + kBottomRight, 0, 7);
    for (int r = 1; r <= 3; ++r) {
      Put(row + r, col, v, 0, 7);
      Put(row + r, col + 7, v, 0, 7);
    }
    // An empty name means a card showing its back; `colour` is then ignored.
    if (name.empty()) {
      for (int r = 1; r <= 3; ++r)
        Put(row + r, col + 1, std::string(6, kCardBack), 1, 7);
      return;
    }
    Put(row + 1, col + 1, name + "    ", colour, 7);
    Put(row + 2, col + 1, "      ", 0, 7);
    Put(row + 3, col + 1, "    ", 0, 7);
    Put(row + 3, col + 5, name, colour, 7);
  }

  const Cell& Get(int row, int col) const { return cells_[Index(row, col)]; }

 private:
  Cell& At(int row, int col) { return cells_[Index(row, col)]; }
  // Rows and columns count from 1 as on the terminal: (2, 28) gives 80 + 27 = 107.
  static size_t Index(int row, int col) { return static_cast<size_t>((row - 1) * 80 + col - 1); }
  std::array<Cell, 80 * 24> cells_{};
};

// Checks that each piece occurs in `stream`, in the given order.
void ExpectInOrder(const std::string& stream, const std::vector<std::string>& pieces) {
  size_t at = 0;
  for (const std::string& piece : pieces) {
    const size_t found = stream.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece;
    // Searching on from the end of the match means a repeated piece needs its own occurrence.
    at = found + piece.size();
  }
}

const std::string kLine(2, kHorizontal);

TEST(DrawBoard, DrawsTheLayoutWithPlayedCardsOnBothScreens) {
  FakeVisit v;
  // Zeros at positions 2 and 5 stand for played cards. Positions 9 and 10 hold the dealer's cards,
  // so the ace of hearts is shown and the nine stays face down.
  test::LayDeck(v.ctx,
                {Code(3, kClubs), 0, Code(10, kDiamonds), Code(13, kSpades), 0, Code(7, kHearts),
                 Code(12, kClubs), Code(4, kDiamonds), Code(14, kHearts), Code(9, kSpades)});
  test::UseFirstEightAsBetCards(v.ctx);
  v.ctx.game.WinningsText = "$1,000";
  v.ctx.io.console.SetCursor(21, 10);
  DrawBoard(v.ctx);

  Layout want;
  want.Put(2, 28, "  >  B  r  i  x  o  <  ", 14, 1);
  want.Put(4, 36, "Can you", 11, 0);
  want.Put(6, 38, "get", 11, 0);
  want.Put(8, 36, "beBrixo?", 11, 0);
  want.Put(5, 2, "Dealer's First Card " + kLine + ">", 14, 0);
  want.Card(4, 26, "Ah", 4);
  want.Put(5, 55, "<" + kLine + " Dealer's Second Card", 14, 0);
  want.Card(4, 46, "", 0);
  // Slots are ten columns apart: card 8 starts at column 71 with its label at 74. Position 2 holds
  // 0, so column 11 gets a card back and its label the darker colour 4 instead of 12.
  for (int k = 1; k <= 8; ++k) {
    const int16_t code = v.ctx.deck.Deck[static_cast<size_t>(k)];
    want.Card(12, (k - 1) * 10 + 1, code ? CardName(code) : "", CardColour(code));
    want.Put(11, (k - 1) * 10 + 4, std::to_string(k), code ? 12 : 4, 0);
  }
  want.Put(18, 2, "B]et   T]op Scores   I]nstructions   R]edraw Display   C]olor   Q]uit to BBS",
           10, 0);
  want.Put(19, 25, "Your Winnings to date: $1,000", 11, 0);

  const Console& con = v.ctx.io.console;
  for (int row = 1; row <= 24; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const Cell& got = con.At(row, col);
      const Cell& exp = want.Get(row, col);
      EXPECT_EQ(got.ch, exp.ch) << row << "," << col;
      EXPECT_EQ(got.attr, exp.attr) << row << "," << col;
    }
  }

  const std::string sent = v.Sent();
  // rfind from position 0 can only match at the start, so the stream must open with exactly these
  // bytes.
  EXPECT_EQ(sent.rfind("\x1b[5;1;37;47m \x1b[0;37;40m\x1b[2J", 0), 0u) << sent.substr(0, 40);
  // The finished picture looks the same whatever the drawing order, so only the stream can show
  // it.
  ExpectInOrder(sent, {
                          "\x1b[2;28H\x1b[1;33;44m  >  B  r  i  x  o  <  ",
                          "\x1b[4;36H",
                          "Can you",
                          "\x1b[6;38H",
                          "get",
                          "\x1b[8;36H",
                          "beBrixo?",
                          "\x1b[12;71H",  // bet cards from 8 down to 1
                          "\x1b[11;74H",
                          "8",
                          "\x1b[12;41H",
                          "\x1b[11;44H",
                          "\x1b[31;40m5",  // a played card's label in 4 on 0
                          "\x1b[12;1H",
                          "\x1b[11;4H",
                          "\x1b[5;2H",
                          "Dealer's First Card " + kLine + ">",
                          "\x1b[4;26H",
                          "\x1b[5;55H",
                          "<" + kLine + " Dealer's Second Card",
                          "\x1b[4;46H",
                          "\x1b[18;2H",
                          "B]et   T]op Scores",
                          "\x1b[19;25H",
                          "Your Winnings to date: $1,000",
                      });

  // The caller's terminal, fed the same bytes, shows the same screen.
  Console remote;
  for (char c : sent)
    remote.AnsiWrite(static_cast<uint8_t>(c));
  // Only the text is compared here, not the colours.
  for (int row = 1; row <= 24; ++row)
    EXPECT_EQ(remote.RowText(row), con.RowText(row)) << row;
}

TEST(DrawBoard, CentresTheWinningsLine) {
  struct Case {
    std::string winnings;
    int col;
  };
  // The start column is half of what 80 leaves over, rounded down: with "$1,000" the line has 29
  // characters, and (80 - 29) / 2 gives 25.
  for (const Case& c : {Case{"$1,000", 25}, Case{"$1,000,000", 23}, Case{"$0", 27}}) {
    FakeVisit v(true);
    test::LayDeck(v.ctx, {Code(3, kClubs)});
    test::UseFirstEightAsBetCards(v.ctx);
    v.ctx.game.WinningsText = c.winnings;
    DrawBoard(v.ctx);
    const std::string text = "Your Winnings to date: " + c.winnings;
    // Comparing all 80 columns also proves the rest of the row blank: 24 blanks, 29 characters and
    // 27 blanks for "$1,000".
    EXPECT_EQ(v.Row(19), std::string(static_cast<size_t>(c.col - 1), ' ') + text +
                             std::string(80 - static_cast<size_t>(c.col - 1) - text.size(), ' '));
    EXPECT_EQ(v.Sent(), "");  // local mode sends nothing
  }
}

}  // namespace
}  // namespace brixo
