// The checks of the two data files and their repair.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "dosfile/dosfile.h"
#include "platform/clock.h"
#include "sysop/extsort.h"
#include "sysop/playerfile.h"

namespace brixo::sysop {

struct Fault {
  std::string file;   // "BUSER.DAT" or "BRIXO.DAT"
  size_t record = 0;  // 1-based; 0 for the file as a whole
  std::string text;
};

// "FILE record N: text" or "FILE: text".
std::string FaultLine(const Fault& fault);

// Reads both files whole (the player file in blocks) and gives every fault
// to `each`: the game data file's, then the records' in record order, then a
// torn tail. Memory stays bounded whatever the file's size (an external sort
// in `sort` finds the second records of a name and orders the faults). A
// file that cannot be read is an error, not a fault; a temporary file of the
// sort that fails throws SortError.
FileError CheckFiles(const SortSpace& sort, const std::function<void(const Fault&)>& each,
                     std::string& what);

// Mends what CheckFiles finds the way the door reads it and writes one line
// per change to `out`. The player file is rewritten only when something
// changed, a block at a time (memory stays bounded whatever its size).
// Before records are dropped (which moves the ones after them), `may_move`
// is asked with the open file and the first record dropped, under the
// exclusive lock; false leaves the player file as it was. A temporary sort
// file (in `sort`) that fails throws SortError before any change. Today (a
// month set, yesterday's date) is `clock`'s.
FileError RepairFiles(Clock& clock, const SortSpace& sort, std::ostream& out, std::string& what,
                      const std::function<bool(int, size_t)>& may_move);

}  // namespace brixo::sysop
