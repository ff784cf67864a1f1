#include "sysop/inuse.h"

#include <fcntl.h>

#include "dosfile/sidefile.h"
#include "players/core/record.h"
#include "players/core/side_files.h"

namespace brixo::sysop {

size_t RecordInVisit(size_t first, size_t count) {
  const SideFile marks = OpenSideFile(FindSideFiles().Marks(), SideUse::kMarksSeen);
  if (!marks || marks.TrustedBeside(kPlayerFile))
    return 0;
  // A write lock conflicts with any mark; an OFD lock of this very process
  // taken through another open of the file conflicts too.
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(first - 1);
  range.l_len = static_cast<off_t>(count);
  if (::fcntl(marks.get(), F_OFD_GETLK, &range) != 0 || range.l_type == F_UNLCK)
    return 0;
  return static_cast<size_t>(range.l_start) + 1;
}

}  // namespace brixo::sysop
