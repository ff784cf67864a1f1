#pragma once

#include "players/core/leader_board.h"
#include "players/core/record.h"
#include "term/context.h"

namespace brixo {

// The tournament leaders; ends the program (ProgramEnd) when the player file
// cannot be read. Draws nothing when a hang-up or a signal stops the reading.
// With a league set up, the league's leaders follow after a key, waited for
// as long as the pause that follows the listing where it is shown.
void ShowHighScores(Context& ctx, int16_t league_pause_seconds = 60);

}  // namespace brixo
