// The player file's kept generations: every rewrite keeps the file it
// replaced as BUSER.BAK, the one before as BUSER.BAK.1, and so on to
// BUSER.BAK.6, seven in all. Side files: found without regard to case, never
// opened, written or given a mode through a link, and never more readable
// than the player file.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "dosfile/sidefile.h"

namespace brixo::sysop {

inline constexpr int kGenerations = 7;

// Generation n (0 the newest): "BUSER.BAK", "BUSER.BAK.3", as found on disk,
// beside the player file's real path (a shared file's directory) unless
// that place is refused.
std::string GenerationFile(int n);

// Makes room for a new BUSER.BAK, beside it, for the player file open as
// `player`: each older generation moves one up, up to the first number that
// is free (BUSER.BAK.6, the oldest, is dropped when none is), and BUSER.BAK
// becomes BUSER.BAK.1. Renames only, the oldest first, and BUSER.BAK linked
// to its new name rather than moved, so that a crash at any step loses no
// generation but the oldest, and BUSER.BAK is there until the new one is
// renamed over it. A BUSER.BAK.1 that already is BUSER.BAK (the new one never
// came) moves nothing. The older generations lose the permissions the
// player file does not give. Nothing is done without a BUSER.BAK; one that
// is no regular file is an error naming it.
SideError RotateBackups(int player);

// The calls that write BUSER.BAK: RotateBackups, then WriteCopyFile or
// WholeFileWriter::BeginCopy of it; CommitBackup ends the latter. Each
// generation made is noted with the command that made it.
SideError KeepBackup(int player, std::string_view bytes);
SideError BeginBackup(WholeFileWriter& writer, int player);
SideError CommitBackup(WholeFileWriter& writer, int player);

// Beside the generations, which command made each one: a line for each,
// keyed by the generation's file (device, inode, size and time), which the
// rotation's renames and links keep, so the notes never move with them and
// a crash between two steps never pins a note on the wrong generation.
inline constexpr const char* kBackupNotesFile = "BUSER.BAK.why";
// The command line the generations this run makes are noted with, as
// "remove #3 --yes"; none noted while it is empty.
void SetBackupCause(std::string command);

struct Generation {
  int number = 0;
  std::string file;      // as found on disk
  long long size = 0;    // bytes
  std::time_t kept = 0;  // when it was written, i.e. replaced as the player file
  std::string made_by;   // the command that made it; empty when not noted
  std::string problem;   // set for a name that is no regular file: the text
};

// The generations there are, newest first.
std::vector<Generation> ListGenerations();

}  // namespace brixo::sysop
