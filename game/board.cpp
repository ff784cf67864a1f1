/*
 * Paints the whole table from the game state, taking the card faces from DrawCard, so the deck,
 * BetCardPositions, DealPosition and WinningsText must be set before the call.
 */
#include "game/board.h"

#include <string>

#include "game/deck.h"
#include "term/output.h"

namespace brixo {

void DrawBoard(Context& ctx) {
  // The blinking blank makes the clear's colour change a full reset at the caller's end.
  DualPrint(ctx, 31, 7, " ", false);
  ClearScreen(ctx, 7, 0);

  MoveCursor(ctx, 2, 28);
  DualPrint(ctx, 14, 1, "  >  B  r  i  x  o  <  ", false);

  MoveCursor(ctx, 4, 36);
  DualPrint(ctx, 11, 0, "Can you", false);
  MoveCursor(ctx, 6, 38);
  DualPrint(ctx, 11, 0, "get", false);
  MoveCursor(ctx, 8, 36);
  DualPrint(ctx, 11, 0, "beBrixo?", false);

  for (int16_t k = 8; k >= 1; --k)
    DrawCard(ctx, k, ctx.game.BetCardPositions[static_cast<size_t>(k)]);

  const std::string line(2, kHorizontal);
  MoveCursor(ctx, 5, 2);
  DualPrint(ctx, 14, 0, "Dealer's First Card " + line + ">", false);
  DrawCard(ctx, 9, ctx.game.DealPosition);

  MoveCursor(ctx, 5, 55);
  DualPrint(ctx, 14, 0, "<" + line + " Dealer's Second Card", false);
  // Position 0 stands for no card, so this slot shows a back until a hand turns it over.
  DrawCard(ctx, 10, 0);

  MoveCursor(ctx, 18, 2);
  DualPrint(ctx, 10, 0,
            "B]et   T]op Scores   I]nstructions   R]edraw Display   C]olor   Q]uit to BBS", false);

  const std::string winnings = "Your Winnings to date: " + ctx.game.WinningsText;
  // Centres the line on 80 columns: "$1,000" makes 29 characters, so it starts at column (80 - 29)
  // / 2 = 25.
  MoveCursor(ctx, 19, static_cast<int16_t>((80 - static_cast<int>(winnings.size())) / 2));
  DualPrint(ctx, 11, 0, winnings, false);
}

}  // namespace brixo
