// Session clock, time warnings, the status line and the date services.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

struct Date {
  int16_t month = 0;
  int16_t day = 0;
  int16_t year = 0;
  bool operator==(const Date&) const = default;
};

uint16_t PackDate(int16_t month, int16_t day, int16_t year);
Date UnpackDate(uint16_t packed);
Date ParseDateText(std::string_view text);

}  // namespace brixo
