// The deck and the card faces.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc_colour.h"
#include "term/context.h"

namespace brixo {

inline constexpr int16_t kDiamonds = 16;
inline constexpr int16_t kClubs = 32;
inline constexpr int16_t kHearts = 64;
inline constexpr int16_t kSpades = 128;

inline int16_t Rank(int16_t code) {
  return static_cast<int16_t>(code % 16);
}
// 4 (red) for diamonds and hearts, else 0.
int16_t CardColour(int16_t code);
// Two characters: rank character then suit letter ("Td", "As").
std::string CardName(int16_t code);

// Shuffles ctx.deck with ctx.Random() (draw with repetition) and names the cards.
void BuildDeck(Context& ctx);
// Slot 1-8 bet cards, 9 the dealer's first, 10 the dealer's second (always
// face down); position is the Deck position of the card.
void DrawCard(Context& ctx, int16_t slot, int16_t position);
// Start-up step: the eight bet cards (ranks 3-13) and DealPosition.
void ChooseBetCards(Context& ctx);

// A card's face is drawn on light grey, whatever its ink.
inline constexpr int16_t kFaceBackground = kLightGrey;

// Card-face byte values.
inline constexpr char kTopLeft = static_cast<char>(0xDA);
inline constexpr char kHorizontal = static_cast<char>(0xC4);
inline constexpr char kTopRight = static_cast<char>(0xBF);
inline constexpr char kVertical = static_cast<char>(0xB3);
inline constexpr char kBottomLeft = static_cast<char>(0xC0);
inline constexpr char kBottomRight = static_cast<char>(0xD9);
inline constexpr char kCardBack = static_cast<char>(0x9D);

}  // namespace brixo
