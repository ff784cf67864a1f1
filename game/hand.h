#pragma once

#include <cstdint>
#include <string>

#include "term/context.h"

namespace brixo {

// One betting hand. Ends the visit through the exit handler on inactivity or
// a lost carrier.
void PlayHand(Context& ctx);
// Loses the bet of the hand in play, as a losing hand does; nothing outside
// a hand.
void ForfeitStake(Context& ctx);

struct PercentLimits {
  int lowest;
  int highest;
};
PercentLimits LimitsForRound(int16_t round);
// The win test on ranks: strictly between the dealer's two cards.
bool HandWins(int16_t first_rank, int16_t second_rank, int16_t chosen_rank);

}  // namespace brixo
