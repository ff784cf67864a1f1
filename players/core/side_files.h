// Where the files that go with the player file lie: BRIXO.DAT, the month of
// its tournament, and BUSER.LCK, the marks of its records in use. One rule
// for the door and brixo-sysop: beside the player file itself, in the
// directory of its real path. Door directories that share one player file
// through symbolic links so share one month and one set of marks.
#pragma once

#include <string>

#include "players/core/record.h"

namespace brixo {

inline constexpr const char* kMarksFile = "BUSER.LCK";

struct SideFiles {
  // "" for the working directory; otherwise the player file's directory with
  // its '/', as the shorter of its absolute path and its path from here.
  std::string dir;
  // Why the files cannot be kept there, for the sysop; empty when they can.
  std::string error;

  std::string GameData() const { return dir + kGameDataFile; }
  std::string Marks() const { return dir + kMarksFile; }
  // The player file is reached through a link from another directory.
  bool Shared() const { return !dir.empty(); }
};

// Follows the player file's link once. The directory it leads to must be
// one the side files could be trusted in (this user's, root's, or of the
// player file's group), and its BRIXO.DAT no link: the side files are never
// opened through a link, so a link planted there cannot lead a node to
// another user's file.
SideFiles FindSideFiles();

}  // namespace brixo
