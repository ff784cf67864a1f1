// The maintenance program's start of a new tournament.
#pragma once

#include <ostream>

namespace brixo::sysop {

// Starts the month's tournament now, as a start in a new month does: the
// month's test and rewrite under the game data file's lock, the player file
// kept as BUSER.BAK and reset in between. Returns the exit status.
int ResetTournament(std::ostream& out, std::ostream& err);

}  // namespace brixo::sysop
