// The league's steps for the nightly round: what `brixo-sysop nightly`
// calls (it needs no command line of its own).
#pragma once

#include <ostream>

#include "platform/clock.h"
#include "platform/settings.h"

namespace brixo::sysop {

// With a league set up in `settings` (league.name): `league send`, then
// `league toss`, in the door directory (the working directory), their
// output on `out`, problems on `err`. Returns the first failure's exit
// status (1), else 0; 0 and nothing done without a league.
int RunLeagueNightly(const Settings& settings, Clock& clock, std::ostream& out, std::ostream& err);

}  // namespace brixo::sysop
