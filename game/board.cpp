/*
 * Paints the whole playing screen from state already in the context: a title, the dealer's two
 * places, the eight bet cards, the menu and the winnings. Nothing is dealt here, so the deck and
 * the positions have to be set before the call.
 */
#include "game/board.h"

#include <string>

#include "game/deck.h"
#include "platform/pc_colour.h"
#include "term/output.h"

namespace brixo {

void DrawBoard(Context& ctx) {
  // The blinking blank makes the clear's colour change a full reset at the caller's end.
  DualPrint(ctx, Blinking(kWhite), kLightGrey, " ", false);
  ClearScreen(ctx, kLightGrey, kBlack);

  MoveCursor(ctx, 2, 28);
  DualPrint(ctx, kYellow, kBlue, "  >  B  r  i  x  o  <  ", false);

  MoveCursor(ctx, 4, 36);
  DualPrint(ctx, kLightCyan, kBlack, "Can you", false);
  MoveCursor(ctx, 6, 38);
  DualPrint(ctx, kLightCyan, kBlack, "get", false);
  MoveCursor(ctx, 8, 36);
  DualPrint(ctx, kLightCyan, kBlack, "beBrixo?", false);

  for (int16_t k = 8; k >= 1; --k)
    DrawCard(ctx, k, ctx.game.BetCardPositions[static_cast<size_t>(k)]);

  // The label fills columns 2 to 24, just short of the dealer's first card at column 26.
  const std::string line(2, kHorizontal);
  MoveCursor(ctx, 5, 2);
  DualPrint(ctx, kYellow, kBlack, "Dealer's First Card " + line + ">", false);
  DrawCard(ctx, 9, ctx.game.DealPosition);

  MoveCursor(ctx, 5, 55);
  DualPrint(ctx, kYellow, kBlack, "<" + line + " Dealer's Second Card", false);
  // Position 0 holds no card, so this slot shows a back and gives nothing away.
  DrawCard(ctx, 10, 0);

  MoveCursor(ctx, 18, 2);
  DualPrint(ctx, kLightGreen, kBlack,
            "B]et   T]op Scores   I]nstructions   R]edraw Display   C]olor   Q]uit to BBS", false);

  const std::string winnings = "Your Winnings to date: " + ctx.game.WinningsText;
  // Centres the line on 80 columns: a five-character amount makes 28 characters, so it starts at
  // column 26.
  MoveCursor(ctx, 19, static_cast<int16_t>((80 - static_cast<int>(winnings.size())) / 2));
  DualPrint(ctx, kLightCyan, kBlack, winnings, false);
}

}  // namespace brixo
