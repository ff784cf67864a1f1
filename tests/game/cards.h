// Decks laid out by hand for the game's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "game/deck.h"
#include "platform/console.h"
#include "term/context.h"

namespace brixo::test {

// Puts the codes at deck positions 1, 2, ... and names them; the rest of the
// deck stays empty.
inline void LayDeck(Context& ctx, std::initializer_list<int16_t> codes) {
  ctx.deck.Deck.fill(0);
  int16_t p = 0;
  for (int16_t code : codes) {
    ++p;
    ctx.deck.Deck[static_cast<size_t>(p)] = code;
    ctx.deck.CardNames[static_cast<size_t>(p)] = CardName(code);
  }
}

// Bet cards at positions 1-8, the dealer's cards from position 9 on.
inline void UseFirstEightAsBetCards(Context& ctx) {
  for (int16_t k = 1; k <= 8; ++k)
    ctx.game.BetCardPositions[static_cast<size_t>(k)] = k;
  ctx.game.DealPosition = 9;
}

inline int16_t Code(int16_t rank, int16_t suit) {
  return static_cast<int16_t>(rank + suit);
}

// The characters of n cells from (row, col).
inline std::string CellText(const Console& con, int row, int col, int n) {
  std::string s;
  for (int c = col; c < col + n; ++c)
    s += static_cast<char>(con.At(row, c).ch);
  return s;
}

}  // namespace brixo::test
