#pragma once

#include "term/context.h"

namespace brixo {

// The start-up checks of the drop file and the data files, and the month
// change. Returns only when all passed; otherwise throws ProgramEnd after its
// local texts.
void CheckDataFiles(Context& ctx);

}  // namespace brixo
