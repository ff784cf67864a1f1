// The door's in-use marks as the write commands look at them: a visit holds
// an OFD lock on byte N-1 of BUSER.LCK for record N while it plays.
#pragma once

#include <cstddef>

namespace brixo::sysop {

// The first record from `first` (1-based) on, of `count` records (0: every
// one to the end), that a visit on a node marks; 0 for none. No mark file,
// or one that cannot be opened or trusted, means no visit is known.
size_t RecordInVisit(size_t first, size_t count);

}  // namespace brixo::sysop
