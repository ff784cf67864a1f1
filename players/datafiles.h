#pragma once

#include <string_view>

#include "dosfile/dosfile.h"
#include "term/context.h"

namespace brixo {

// The start-up checks of the drop file and the data files, and the month
// change. Returns only when all passed; otherwise throws ProgramEnd after its
// local texts.
void CheckDataFiles(Context& ctx);

// How a node waits while another holds a data file's lock: after a few
// seconds a local line says so. A start-up (stop_on_hangup) gives up on a
// hang-up or signal; a save waits on, since the caller's game is at stake.
LockWait NodeLockWait(Context& ctx, std::string_view file, bool stop_on_hangup);

// A text for the sysop on the local screen and standard error, with what the
// file layer reported last.
void TellSysop(Context& ctx, std::string_view text, std::string_view detail);

}  // namespace brixo
