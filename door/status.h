// Session clock, time warnings and the status line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "players/core/days.h"
#include "term/context.h"

namespace brixo {

// One call per pass of a waiting loop. Returns carrierPresent (1 or 0) in
// remote mode, -1 in local mode (not written). May end the visit (time up).
int16_t UpdateStatusLine(Context& ctx);
// Installs UpdateStatusLine as the waiting loops' per-pass hook.
void InstallStatusLine(Context& ctx);
// Sets EntryTimeText, EntrySecond and Deadline from the clock and MinutesLeft.
void StartSessionClock(Context& ctx);
// The full status text (before windowing).
std::string FullStatusText(const Context& ctx);

void DelayTicks(Context& ctx, int16_t ticks);

}  // namespace brixo
