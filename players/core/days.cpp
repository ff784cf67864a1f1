/*
 * Calendar dates move here between the clock's month-first text, a Date, and the 16-bit number a
 * player record keeps. Admission packs today's date into a record and later compares it, unpacked,
 * with the current day. Parsing and unpacking do not check the calendar, so the two functions for
 * year-first text do that themselves. No state is kept between calls.
 */
#include "players/core/days.h"

#include <chrono>
#include <cstdio>

namespace brixo {

// Year sits in the top seven bits, then four of month and five of day, both counted from 0: 15
// March 2024 gives 124 * 512 + 2 * 32 + 14 = 63566.
uint16_t PackDate(int16_t month, int16_t day, int16_t year) {
  const int years = year >= 1900 ? year - 1900 : year;
  // Seven bits of year: the shift is cut to 16 bits, so 2028 packs as 1900.
  const uint32_t packed = (static_cast<uint32_t>(years) << 9) |
                          (static_cast<uint32_t>((month - 1) & 15) << 5) |
                          static_cast<uint32_t>((day - 1) & 31);
  return static_cast<uint16_t>(packed & 0xFFFF);
}

// Damaged bits can give month 13 to 16 or day 32, since each field is only masked.
Date UnpackDate(uint16_t packed) {
  return Date{static_cast<int16_t>(((packed >> 5) & 15) + 1),
              static_cast<int16_t>((packed & 31) + 1), static_cast<int16_t>((packed >> 9) + 1900)};
}

Date ParseDateText(std::string_view text) {
  // Digits are taken as they stand, unchecked; a missing one counts as 0.
  auto digit = [text](size_t i) -> int {
    return i < text.size() ? static_cast<unsigned char>(text[i]) - '0' : 0;
  };
  auto number = [&digit](size_t from, size_t count) {
    int value = 0;
    for (size_t i = 0; i < count; ++i)
      value = value * 10 + digit(from + i);
    return value;
  };
  // Ten characters mean a four-digit year, as in "03-15-2024"; the separators are skipped unread.
  int year = number(6, text.size() == 10 ? 4 : 2);
  if (year <= 1900)
    year += 1900;
  return Date{static_cast<int16_t>(number(0, 2)), static_cast<int16_t>(number(3, 2)),
              static_cast<int16_t>(year)};
}

Date Today(Clock& clock) {
  return ParseDateText(clock.DateText());
}

Date DayBefore(const Date& day) {
  const std::chrono::year_month_day ymd{std::chrono::year{day.year},
                                        std::chrono::month{static_cast<unsigned>(day.month)},
                                        std::chrono::day{static_cast<unsigned>(day.day)}};
  // Counting in days carries across months and years: 1 March 2024 becomes 29 February. The month
  // must be 1 to 12.
  const std::chrono::year_month_day before{std::chrono::sys_days{ymd} - std::chrono::days{1}};
  return Date{static_cast<int16_t>(static_cast<unsigned>(before.month())),
              static_cast<int16_t>(static_cast<unsigned>(before.day())),
              static_cast<int16_t>(static_cast<int>(before.year()))};
}

bool PlayedOn(uint16_t last_date, const Date& today) {
  const Date last = UnpackDate(last_date);
  // Compared modulo 128 because the packed year wraps: 2028 comes back as 1900, and the difference
  // of -128 still matches.
  return last.month == today.month && last.day == today.day && (last.year - today.year) % 128 == 0;
}

bool PackedDateText(uint16_t packed, std::string& text) {
  const Date d = UnpackDate(packed);
  const std::chrono::year_month_day ymd{std::chrono::year{d.year},
                                        std::chrono::month{static_cast<unsigned>(d.month)},
                                        std::chrono::day{static_cast<unsigned>(d.day)}};
  // On an impossible date, such as 31 February, text keeps its old value.
  if (!ymd.ok())
    return false;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  text = buf;
  return true;
}

bool IsDayText(std::string_view s) {
  auto digits = [s](size_t from, size_t count) {
    int n = 0;
    for (size_t i = from; i < from + count; ++i) {
      if (s[i] < '0' || s[i] > '9')
        return -1;
      n = n * 10 + (s[i] - '0');
    }
    return n;
  };
  // Tested before any digit is read, because the lambda indexes without a bounds check.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-')
    return false;
  const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  if (year < 0 || month < 0 || day < 0)
    return false;
  return std::chrono::year_month_day{std::chrono::year{year},
                                     std::chrono::month{static_cast<unsigned>(month)},
                                     std::chrono::day{static_cast<unsigned>(day)}}
      .ok();
}

}  // namespace brixo
