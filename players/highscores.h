#pragma once

#include "term/context.h"

namespace brixo {

// The tournament leaders; ends the program (ProgramEnd) when the player file
// cannot be read.
void ShowHighScores(Context& ctx);

}  // namespace brixo
