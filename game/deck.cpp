/*
 * Builds a shuffled deck in the context, picks from it the cards to bet on and draws single cards
 * at fixed screen places. A card is a number holding a rank and one suit bit, and 0 stands for no
 * card. Positions count from 1, and the code and name arrays share them. BuildDeck comes first,
 * then ChooseBetCards, whose positions are what a caller hands to DrawCard.
 */
#include "game/deck.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/pc_colour.h"
#include "term/output.h"

namespace brixo {
namespace {

constexpr int kCards = 52;
constexpr int16_t kFaceColour = kBlack;
constexpr int16_t kBackColour = kBlue;

struct Place {
  int16_t row;
  int16_t col;
};

// Gives the top left corner of a card eight columns wide and five rows high. Slots 1 to 8 stand
// ten columns apart on row 12, from column 1 to column 71; 9 and 10 are the dealer's.
Place PlaceOf(int16_t slot) {
  if (slot == 9)
    return {4, 26};
  if (slot == 10)
    return {4, 46};
  return {12, static_cast<int16_t>((slot - 1) * 10 + 1)};
}

// The code at a deck position; anything outside the deck counts as no card.
int16_t CodeAt(const Context& ctx, int16_t position) {
  if (position < 0 || position > kCards)
    return 0;
  return ctx.deck.Deck[static_cast<size_t>(position)];
}

const std::string kTopEdge =
    std::string(1, kTopLeft) + std::string(6, kHorizontal) + std::string(1, kTopRight);
const std::string kBottomEdge =
    std::string(1, kBottomLeft) + std::string(6, kHorizontal) + std::string(1, kBottomRight);
const std::string kMiddleRow = std::string(1, kVertical) + "      " + std::string(1, kVertical);
const std::string kEdgeWithBlanks = std::string(1, kVertical) + "    ";
const std::string kEdge(1, kVertical);
const std::string kBack(6, kCardBack);

}  // namespace

int16_t CardColour(int16_t code) {
  return (code & kDiamonds) != 0 || (code & kHearts) != 0 ? kRed : kBlack;
}

std::string CardName(int16_t code) {
  // Indexed by the rank itself, so two fillers come first: 10 gives T and 14 gives A.
  static constexpr std::string_view kRankChars = "??23456789TJQKA";
  const int16_t rank = Rank(code);
  std::string name(1, rank >= 2 && rank <= 14 ? kRankChars[static_cast<size_t>(rank)] : '?');
  if ((code & kDiamonds) != 0)
    name += 'd';
  else if ((code & kClubs) != 0)
    name += 'c';
  else if ((code & kHearts) != 0)
    name += 'h';
  else if ((code & kSpades) != 0)
    name += 's';
  return name;
}

void BuildDeck(Context& ctx) {
  std::array<int16_t, kCards + 1> pack{};
  for (int k = 1; k <= 4; ++k) {
    // Fills entries 1 to 52 in order: k = 1, r = 2 puts 18 in entry 1, and k = 4, r = 14 puts 142
    // in entry 52.
    for (int r = 2; r <= 14; ++r)
      pack[static_cast<size_t>((k - 1) * 13 + (r - 1))] = static_cast<int16_t>(r + (1 << (k + 3)));
  }
  auto& deck = ctx.deck.Deck;
  deck.fill(0);
  // Draw with repetition: a draw that hits a card already taken is repeated.
  int counter = 0;
  while (counter < kCards) {
    // The cast cuts the fraction off, so 0.0 gives 1 and 0.999 gives 52.
    int c = static_cast<int>(ctx.Random() * kCards + 1);
    if (c > kCards)
      c = kCards;  // a generator that can return 1.0 must not reach past the pack
    auto& code = pack[static_cast<size_t>(c)];
    // A drawn entry is set to 0 below, so a positive code is one still free and no card is dealt
    // twice.
    if (code > 0) {
      ++counter;
      deck[static_cast<size_t>(counter)] = code;
      code = 0;
    }
  }
  ctx.deck.CardNames[0].clear();
  for (size_t p = 1; p <= kCards; ++p)
    ctx.deck.CardNames[p] = CardName(deck[p]);
}

void DrawCard(Context& ctx, int16_t slot, int16_t position) {
  const int16_t code = CodeAt(ctx, position);
  // Slot 10 stays hidden even when it is given a real card.
  const bool face_down = code == 0 || slot == 10;
  const int16_t colour = CardColour(code);
  static const std::string kNoName;
  const std::string& name = position >= 0 && position <= kCards
                                ? ctx.deck.CardNames[static_cast<size_t>(position)]
                                : kNoName;
  const Place at = PlaceOf(slot);
  const auto row = [&](int offset) {
    MoveCursor(ctx, static_cast<int16_t>(at.row + offset), at.col);
  };

  row(0);
  DualPrint(ctx, kFaceColour, kFaceBackground, kTopEdge, false);

  row(1);
  DualPrint(ctx, kFaceColour, kFaceBackground, kEdge, false);
  if (face_down)
    DualPrint(ctx, kBackColour, kFaceBackground, kBack, false);
  else
    DualPrint(ctx, colour, kFaceBackground, name + "    ", false);
  DualPrint(ctx, kFaceColour, kFaceBackground, kEdge, false);

  for (int offset = 2; offset <= 3; ++offset) {
    row(offset);
    if (face_down) {
      DualPrint(ctx, kFaceColour, kFaceBackground, kEdge, false);
      DualPrint(ctx, kBackColour, kFaceBackground, kBack, false);
      DualPrint(ctx, kFaceColour, kFaceBackground, kEdge, false);
    } else if (offset == 2) {
      DualPrint(ctx, kFaceColour, kFaceBackground, kMiddleRow, false);
    } else {
      // The edge and four blanks leave room for a two-character name before the right edge,
      // mirroring row 1, where the name comes first.
      DualPrint(ctx, kFaceColour, kFaceBackground, kEdgeWithBlanks, false);
      DualPrint(ctx, colour, kFaceBackground, name, false);
      DualPrint(ctx, kFaceColour, kFaceBackground, kEdge, false);
    }
  }

  row(4);
  DualPrint(ctx, kFaceColour, kFaceBackground, kBottomEdge, false);

  if (slot >= 1 && slot <= 8) {
    // The slot number goes on row 11, just above the card, and is dimmer when the card is face
    // down.
    MoveCursor(ctx, 11, static_cast<int16_t>((slot - 1) * 10 + 4));
    DualPrint(ctx, face_down ? kRed : kLightRed, kBlack, std::to_string(slot), false);
  }
}

// Takes the first eight cards in deck order with ranks 3 to 13, passing over twos and aces. Only
// eight cards of a full deck are passed over, so the eighth is found by position 16 at the latest.
void ChooseBetCards(Context& ctx) {
  GameState& g = ctx.game;
  size_t taken = 0;
  for (int16_t p = 1; p <= kCards && taken < 8; ++p) {
    const int16_t rank = Rank(ctx.deck.Deck[static_cast<size_t>(p)]);
    if (rank >= 3 && rank <= 13) {
      g.BetCardPositions[++taken] = p;
      // The deal starts right after the last bet card, so it can't repeat one: an eighth card at
      // position 11 gives 12.
      if (taken == 8)
        g.DealPosition = static_cast<int16_t>(p + 1);
    }
  }
}

}  // namespace brixo
