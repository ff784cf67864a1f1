#pragma once

#include "term/context.h"

namespace brixo {

// Finds or creates the caller's record and applies the once-a-day rule.
// Returns only for an admitted caller; ends the visit through the handlers.
void AdmitPlayer(Context& ctx);
// Clears every player's money and visit count; false (after its local
// message) when the player file cannot be read or rewritten.
bool MonthlyReset(Context& ctx);
// Writes the caller's record over record RecordNumber (locked); false when
// the player file cannot be opened.
bool SavePlayer(Context& ctx);

}  // namespace brixo
