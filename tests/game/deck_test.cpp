/*
 * Checks how a card's code becomes its name, colour and rank, how a deck is built and bet cards
 * are picked from it, and how one card is drawn. Apart from the first, the tests work on the
 * context of a FakeVisit: they seed its generator or lay a known deck, call one function, and read
 * the outcome from the deck, the game state, the bytes sent or the console cells. Deck positions
 * count from 1, and a code of 0 stands for no card.
 */
#include "game/deck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "cards.h"
#include "support/visit.h"

namespace brixo {
namespace {

using test::Code;
using test::FakeVisit;
using test::LayDeck;

TEST(CardFaces, NamesAndColours) {
  struct Case {
    int16_t code;
    std::string name;
    int16_t colour;
  };
  const Case cases[] = {
      {Code(10, kDiamonds), "Td", 4}, {Code(2, kSpades), "2s", 0},   {Code(14, kHearts), "Ah", 4},
      {Code(12, kClubs), "Qc", 0},    {Code(9, kDiamonds), "9d", 4}, {Code(11, kHearts), "Jh", 4},
      {Code(13, kSpades), "Ks", 0},   {Code(3, kClubs), "3c", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CardName(c.code), c.name) << c.code;
    EXPECT_EQ(CardColour(c.code), c.colour) << c.code;
    // The rank sits in the low four bits of the code, so taking the remainder by 16 drops the
    // suit.
    EXPECT_EQ(Rank(c.code), c.code % 16);
  }
}

TEST(BuildDeck, ShufflesEveryCardOnceAndNamesThem) {
  // Whole orders go into a set, so two seeds that shuffled alike would collapse into one entry and
  // the count at the end would fall below 3.
  std::set<std::vector<int16_t>> orders;
  for (uint64_t seed : {1u, 2u, 99u}) {
    FakeVisit v;
    v.ctx.rng.seed(seed);
    BuildDeck(v.ctx);
    const auto& deck = v.ctx.deck.Deck;
    EXPECT_EQ(deck[0], 0);
    // A set hides repeats, but with 52 places for 52 codes a repeated card shows as another one
    // missing from the comparison.
    std::set<int16_t> seen(deck.begin() + 1, deck.end());
    std::set<int16_t> all;
    for (int16_t suit : {kDiamonds, kClubs, kHearts, kSpades})
      for (int16_t r = 2; r <= 14; ++r)
        all.insert(Code(r, suit));
    EXPECT_EQ(seen, all) << seed;
    for (size_t p = 1; p <= 52; ++p) {
      EXPECT_EQ(v.ctx.deck.CardNames[p], CardName(deck[p])) << p;
      EXPECT_EQ(v.ctx.deck.CardNames[p].size(), 2u) << p;
    }
    orders.insert(std::vector<int16_t>(deck.begin() + 1, deck.end()));
  }
  EXPECT_EQ(orders.size(), 3u);  // another seed, another shuffle
}

TEST(ChooseBetCards, SkipsTwosAndAcesAndDealsFromAfterTheEighth) {
  FakeVisit v;
  // All eight twos and aces first: the eighth bet card sits at position 16.
  LayDeck(v.ctx, {Code(2, kDiamonds), Code(14, kClubs), Code(2, kClubs), Code(14, kSpades),
                  Code(2, kHearts), Code(14, kHearts), Code(2, kSpades), Code(14, kDiamonds),
                  Code(3, kClubs), Code(13, kHearts), Code(7, kSpades), Code(10, kDiamonds),
                  Code(4, kClubs), Code(12, kHearts), Code(5, kSpades), Code(6, kDiamonds),
                  Code(8, kHearts)});
  ChooseBetCards(v.ctx);
  for (int16_t k = 1; k <= 8; ++k)
    EXPECT_EQ(v.ctx.game.BetCardPositions[static_cast<size_t>(k)], k + 8) << k;
  // Dealing goes on one past the last bet card: 16 + 1.
  EXPECT_EQ(v.ctx.game.DealPosition, 17);

  // Mixed in: only the qualifying cards are taken, in deck order.
  LayDeck(v.ctx, {Code(5, kClubs), Code(2, kHearts), Code(13, kSpades), Code(14, kHearts),
                  Code(3, kDiamonds), Code(9, kClubs), Code(10, kHearts), Code(11, kSpades),
                  Code(12, kClubs), Code(4, kDiamonds), Code(6, kSpades)});
  ChooseBetCards(v.ctx);
  // Index 0 is filler so that k is the bet card's number. The two at position 2 and the ace at
  // position 4 are passed over, which puts the eighth bet card at 10 and the deal at 11. The same
  // visit is used again, so the positions of the first round must all be overwritten.
  const int16_t expected[] = {0, 1, 3, 5, 6, 7, 8, 9, 10};
  for (size_t k = 1; k <= 8; ++k)
    EXPECT_EQ(v.ctx.game.BetCardPositions[k], expected[k]) << k;
  EXPECT_EQ(v.ctx.game.DealPosition, 11);
}

const std::string kV(1, kVertical);
const std::string kTop = std::string(1, kTopLeft) + std::string(6, kHorizontal) + kTopRight;
const std::string kBottom =
    std::string(1, kBottomLeft) + std::string(6, kHorizontal) + kBottomRight;
const std::string kBack(6, kCardBack);

TEST(DrawCard, SendsTheFaceUpCardExactly) {
  FakeVisit v;
  v.ctx.session.AnsiEnabled = 0;  // positions and glyphs only
  LayDeck(v.ctx, {Code(10, kDiamonds)});
  DrawCard(v.ctx, 3, 1);
  // Slot 3 begins at column (3 - 1) * 10 + 1 = 21. Each of the five rows gets its own cursor move,
  // and the label follows last, one row above the card and three columns in.
  EXPECT_EQ(v.Sent(), "\x1b[12;21H" + kTop + "\x1b[13;21H" + kV + "Td    " + kV + "\x1b[14;21H" +
                          kV + "      " + kV + "\x1b[15;21H" + kV + "    Td" + kV + "\x1b[16;21H" +
                          kBottom + "\x1b[11;24H3");
}

TEST(DrawCard, FacesPlacesColoursAndLabels) {
  struct Case {
    int16_t slot;
    int16_t code;  // at deck position 1
    int16_t position;
    int row;
    int col;
    bool face_down;
    int label_colour;  // -1: no label
  };
  const Case cases[] = {
      {1, Code(10, kDiamonds), 1, 12, 1, false, 12},
      {8, Code(12, kSpades), 1, 12, 71, false, 12},
      {5, 0, 1, 12, 41, true, 4},                   // a played bet card
      {9, Code(14, kHearts), 1, 4, 26, false, -1},  // the dealer's first card
      {10, Code(13, kClubs), 1, 4, 46, true, -1},   // always face down
      {10, 0, 0, 4, 46, true, -1},
      // Positions outside the deck hold no card, whatever lies beside it.
      {1, Code(10, kDiamonds), 53, 12, 1, true, 4},
      {1, Code(10, kDiamonds), -1, 12, 1, true, 4},
  };
  for (const Case& c : cases) {
    FakeVisit v;
    LayDeck(v.ctx, {c.code});
    DrawCard(v.ctx, c.slot, c.position);
    const Console& con = v.ctx.io.console;
    // Code 0 has no name to ask for; such a card is expected face down, where the name is not
    // used.
    const std::string name = c.code ? CardName(c.code) : "";
    const uint8_t edge = Attribute(0, 7);
    const uint8_t face = c.face_down ? Attribute(1, 7) : Attribute(CardColour(c.code), 7);
    const std::string rows[5] = {
        kTop,
        kV + (c.face_down ? kBack : name + "    ") + kV,
        kV + (c.face_down ? kBack : "      ") + kV,
        kV + (c.face_down ? kBack : "    " + name) + kV,
        kBottom,
    };
    for (int r = 0; r < 5; ++r) {
      EXPECT_EQ(test::CellText(con, c.row + r, c.col, 8), rows[r]) << c.slot << " row " << r;
      for (int k = 0; k < 8; ++k) {
        const bool inside = r >= 1 && r <= 3 && k >= 1 && k <= 6;
        // On a face-up card the colour covers the whole first inner row, padding included, but
        // just the last two cells of the third, where the name stands. The blank middle row keeps
        // the edge's attribute.
        const bool coloured =
            c.face_down ? inside : (r == 1 && k >= 1 && k <= 6) || (r == 3 && k >= 5 && k <= 6);
        EXPECT_EQ(con.At(c.row + r, c.col + k).attr, coloured ? face : edge)
            << c.slot << " row " << r << " col " << k;
      }
    }
    if (c.label_colour >= 0) {
      // The label's column follows from the slot: slot 8 gives 7 * 10 + 4 = 74. Adding the slot to
      // '0' works for a single digit, and slots 9 and 10 carry no label.
      const Cell& label = con.At(11, (c.slot - 1) * 10 + 4);
      EXPECT_EQ(label.ch, '0' + c.slot);
      EXPECT_EQ(label.attr, Attribute(c.label_colour, 0)) << c.slot;
    }
  }
}

}  // namespace
}  // namespace brixo
