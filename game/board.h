#pragma once

#include "term/context.h"

namespace brixo {

void DrawBoard(Context& ctx);

}  // namespace brixo
