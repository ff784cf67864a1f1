#pragma once

#include "players/core/leader_board.h"
#include "players/core/record.h"
#include "term/context.h"

namespace brixo {

// The tournament leaders; ends the program (ProgramEnd) when the player file
// cannot be read. Draws nothing when a hang-up or a signal stops the reading.
void ShowHighScores(Context& ctx);

}  // namespace brixo
