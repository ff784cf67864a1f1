// The title screen and the document pager.
#pragma once

#include <cstdint>
#include <string_view>

#include "term/context.h"

namespace brixo {

// Returns the result code: the open error, a read error, 1 when the carrier
// went during the wait, else 0.
int16_t ShowScreenFile(Context& ctx, std::string_view name);
int16_t PageDocument(Context& ctx, std::string_view name, int16_t fg, int16_t bg);

}  // namespace brixo
