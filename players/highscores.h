#pragma once

#include "players/core/leader_board.h"
#include "players/core/record.h"
#include "term/context.h"

namespace brixo {

// The tournament leaders; ends the program (ProgramEnd) when the player file
// cannot be read. Draws nothing when a hang-up or a signal stops the reading.
// `pause` is the wait for a key that follows the listing where it is shown;
// returns what is left of it for that wait. With a league set up, the
// league's leaders follow on a screen of their own after the first half of
// it, whether a key came or not, and the second half is left: the caller
// never waits longer than he would without a league. 0 after a lost line.
int16_t ShowHighScores(Context& ctx, int16_t pause = 60);

}  // namespace brixo
