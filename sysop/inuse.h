// The door's in-use marks as the sysop's commands look at them: a visit holds
// an OFD lock on byte N-1 of BUSER.LCK for record N while it plays, and tells
// in BUSER.WHO who it is and since when (players/core/visit_note.h).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "players/core/visit_note.h"

namespace brixo::sysop {

// The first record from `first` (1-based) on, of `count` records (0: every
// one to the end), that a visit on a node marks; 0 for none. No mark file,
// or one that cannot be opened or trusted, means no visit is known.
size_t RecordInVisit(size_t first, size_t count);

// A visit as brixo-sysop who shows it: live while its mark is held, which is
// the only truth of it; a note whose mark nobody holds is stale, left by a
// node that was killed. A live visit without a note is one whose node could
// not write it.
struct Visit {
  size_t record = 0;  // 1-based
  bool live = false;
  std::optional<VisitNote> note;
};

// Every live mark and every note, by record.
std::vector<Visit> VisitsNow();
// The records (1-based, ascending) that a visit marks now.
std::vector<size_t> RecordsInVisit();

}  // namespace brixo::sysop
