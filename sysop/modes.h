// The modes of the door directory and of the files in it, checked against
// what they should be and narrowed. Anyone who can open a data file for
// reading can lock it and stall every node, and anyone who can read the
// standings, the backups or the league's files reads the players' data.
//
// A setgid door directory is shared by the nodes through its group: it
// should be 2770 and its data files 0660. Without that, 0700 and 0600, or
// what a sysop who wants readable files chose, 0755 and 0644 (a data file
// may also be written by the directory's own group). Either way the
// standings, the backups and league/ are never more readable than the
// player file, brixo-start.sh is 0755 at most, nothing is world-writable,
// and no group but the directory's may write a file.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>

#include "sysop/checkup.h"

namespace brixo::sysop {

// The start script init puts in the door directory.
inline constexpr const char* kStartScriptName = "brixo-start.sh";

// Gives `each` a fault for the directory and for every file of it more open
// than it should be: "PATH: mode 0664, should be 0660". Looks only: no file
// is opened, and a link is never followed (what it leads to is no file of
// the door directory).
void CheckModes(const std::function<void(const Fault&)>& each);

struct ModeRepair {
  size_t narrowed = 0;  // files given a narrower mode
  size_t left = 0;      // faults that could not be mended (said why)
};

// Narrows what CheckModes finds, removing bits only, and writes one line
// per file to `out` once its mode is changed. Each file is changed through
// a descriptor opened without following a link, after it was seen to be the
// regular file (or the directory) looked at; a link, a FIFO or any other kind
// of file at a name of the door's, and a file with more than one name, is
// said and left as it is.
ModeRepair RepairModes(std::ostream& out);

}  // namespace brixo::sysop
