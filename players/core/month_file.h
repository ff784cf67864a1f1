// The game data file BRIXO.DAT: two bytes, little-endian, the month of the
// running tournament. `file` is where it lies (SideFiles::GameData): beside a
// shared player file, in a directory other users may write to, so it is
// never read or written through a symbolic link.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "dosfile/dosfile.h"

namespace brixo {

// What ReadMonth gives for a file that holds no month (too short, unreadable).
inline constexpr int16_t kNoMonth = 13;

std::array<char, 2> MonthBytes(int16_t month);
// The month stored in the open file, as the two bytes say (any value), or
// kNoMonth when they cannot be read.
int16_t ReadMonth(int handle);
// The month stored in BRIXO.DAT, 1 to 12; 0 when it holds none or cannot be
// opened.
int ReadStoredMonth(std::string_view file);
// Rewrites the month of the open (and locked) file crash-safely; in place
// when no new file fits.
FileError RecordMonth(std::string_view file, int handle, int16_t month);
// Records `month` in BRIXO.DAT under its lock; made when missing.
FileError WriteMonth(std::string_view file, int month);

// Why a new game data file was not made.
enum class Creation { kMade, kNotCreated, kNotWritten };
struct Created {
  Creation result = Creation::kMade;
  FileError error;  // the failed create's
  int err = 0;      // the system's error of a failed write
};
// Makes BRIXO.DAT (it must not exist) holding `month`.
Created CreateGameDataFile(std::string_view file, int16_t month);

}  // namespace brixo
