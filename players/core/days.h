// The days of the data files: the packed LastDate of a record, the clock's
// date text, and the once-a-day rule that the door and the sysop's program
// both apply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace brixo {

struct Date {
  int16_t month = 0;
  int16_t day = 0;
  int16_t year = 0;
  bool operator==(const Date&) const = default;
};

// A month of a year: a month's tournament.
struct Month {
  int year = 0;
  int month = 0;  // 1 to 12
  auto operator<=>(const Month&) const = default;
};

uint16_t PackDate(int16_t month, int16_t day, int16_t year);
inline uint16_t PackDate(const Date& d) {
  return PackDate(d.month, d.day, d.year);
}
Date UnpackDate(uint16_t packed);
// "MM-DD-YYYY" (or a two-digit year) as the clock gives it.
Date ParseDateText(std::string_view text);

// Today by the given clock: the one source of "today" for both programs.
Date Today(Clock& clock);
// The day before `day` on the calendar.
Date DayBefore(const Date& day);

// Whether a caller whose record holds `last_date` has played on `today`.
// The packed year holds seven bits, so years are compared modulo 128: a
// caller who played today is refused in 2028 and after too.
bool PlayedOn(uint16_t last_date, const Date& today);

// A packed LastDate as YYYY-MM-DD; false when it cannot be unpacked into a
// real day (a month field of 13 to 16, or a day the month does not have).
bool PackedDateText(uint16_t packed, std::string& text);

// True for a text of the form YYYY-MM-DD with a real day.
bool IsDayText(std::string_view text);

}  // namespace brixo
