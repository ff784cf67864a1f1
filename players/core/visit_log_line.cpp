/*
 * Builds the visit log's lines and takes them apart again. VisitStamp supplies the time field,
 * OutcomeName the outcome's word, and FormatVisitLogLine joins the fields; ParseVisitLogLine
 * splits a line at its tabs and tests the form of the time, outcome, amounts and rounds. Both
 * directions share the outcome table, and the order of fields in one must match the indices in the
 * other.
 */
#include "players/core/visit_log_line.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "game/money.h"
#include "platform/cp437.h"
#include "players/core/days.h"

namespace brixo {
namespace {

constexpr size_t kFields = 7;
// IsOutcome accepts these same words, so changing one makes lines already logged with it
// unreadable.
constexpr std::array<std::pair<VisitOutcome, std::string_view>, 9> kOutcomes = {{
    {VisitOutcome::kFinished, "finished"},
    {VisitOutcome::kQuit, "quit"},
    {VisitOutcome::kRefused, "refused"},
    {VisitOutcome::kDeclined, "declined"},
    {VisitOutcome::kHangup, "hangup"},
    {VisitOutcome::kInactivity, "inactivity"},
    {VisitOutcome::kTimeUp, "timeup"},
    {VisitOutcome::kInUse, "in-use"},
    {VisitOutcome::kJournaled, "journaled"},
}};

void AppendField(std::string& line, std::string_view text) {
  for (const char c : text)
    line += ShownByte(c);
}

// The empty test is needed because all_of is true for an empty range.
bool Digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects text that Digits has passed; callers give it two digits at most, so the result stays
// below 100.
int Number(std::string_view digits) {
  int n = 0;
  for (char c : digits)
    n = n * 10 + (c - '0');
  return n;
}

// HH:MM, as a time of day or an offset from UTC.
bool IsHoursMinutes(std::string_view s) {
  // substr throws when its start lies past the end, and this runs before the size test: s must
  // hold at least three characters. Both callers pass five.
  const std::string_view h = s.substr(0, 2), m = s.substr(3, 2);
  return s.size() == 5 && s[2] == ':' && Digits(h) && Digits(m) && Number(h) < 24 && Number(m) < 60;
}

// YYYY-MM-DDTHH:MM:SS+HH:MM, or the older YYYY-MM-DD HH:MM:SS.
bool IsStamp(std::string_view s) {
  // The size is tested first so that the indexing stays in range: 10 for the date, 1 for the T, 8
  // for the time and 6 for the offset make 25.
  const bool offset = s.size() == 25 && s[10] == 'T' && (s[19] == '+' || s[19] == '-') &&
                      IsHoursMinutes(s.substr(20));
  if (!offset && !(s.size() == 19 && s[10] == ' '))
    return false;
  const std::string_view sec = s.substr(17, 2);
  // A second of 60 passes, as a leap second is written.
  return IsDayText(s.substr(0, 10)) && IsHoursMinutes(s.substr(11, 5)) && s[16] == ':' &&
         Digits(sec) && Number(sec) < 61;
}

bool IsOutcome(std::string_view s) {
  return std::any_of(kOutcomes.begin(), kOutcomes.end(),
                     [s](const auto& o) { return o.second == s; }) ||
         s.starts_with(kErrorOutcome);
}

bool IsMoney(std::string_view s) {
  return s.empty() || IsValidAmount(std::string(s));
}

// Empty fields are kept, so n tabs give n + 1 fields and an empty line gives one. The views point
// into line.
std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos)
      return fields;
    line.remove_prefix(tab + 1);
  }
}

}  // namespace

std::string_view OutcomeName(VisitOutcome outcome) {
  for (const auto& [value, name] : kOutcomes) {
    if (value == outcome)
      return name;
  }
  return {};
}

std::string VisitStamp(Clock& clock) {
  std::string date;
  double t = 0;
  long offset = 0;
  // Read again when midnight or a change of the offset (daylight saving)
  // fell between the readings, so the three agree.
  for (int tries = 0; tries < 3; ++tries) {
    offset = clock.UtcOffset();
    const double before = clock.TimeOfDay();
    date = clock.DateText();
    t = clock.TimeOfDay();
    // A time of day that went backwards means midnight passed. After three tries the last readings
    // are used as they are.
    if (t >= before && clock.UtcOffset() == offset)
      break;
  }
  // Kept within one day so the hour never exceeds 23: 69123.9 becomes 69123, written 19:12:03.
  const long second = std::clamp(static_cast<long>(std::floor(t)), 0L, 86399L);
  // The sign is written separately: an offset of -12600 seconds gives 210 minutes, shown as
  // -03:30.
  const long minutes = std::labs(offset) / 60;
  char time[128];  // room for any long, as the compiler counts it
  std::snprintf(time, sizeof time, "T%02ld:%02ld:%02ld%c%02ld:%02ld", second / 3600,
                second / 60 % 60, second % 60, offset < 0 ? '-' : '+', minutes / 60 % 100,
                minutes % 60);
  if (date.size() != 10)
    return "0000-00-00" + std::string(time);
  // The clock's date has the month first: 12-24-2026 becomes 2026-12-24.
  return date.substr(6, 4) + '-' + date.substr(0, 2) + '-' + date.substr(3, 2) + time;
}

std::string FormatVisitLogLine(const VisitLogEntry& e) {
  std::string line;
  for (const std::string* field :
       {&e.when, &e.drop_file, &e.caller, &e.outcome, &e.money_in, &e.money_out}) {
    AppendField(line, *field);
    line += '\t';
  }
  AppendField(line, e.rounds);
  line += '\n';
  return line;
}

ParsedVisitLine ParseVisitLogLine(std::string_view line) {
  const std::vector<std::string_view> f = Split(line);
  // Must come before the other tests, which index f up to 6. The first test to fail names the
  // oddity; drop file and caller are taken as they stand.
  if (f.size() != kFields)
    return {std::nullopt, std::to_string(f.size()) + " fields instead of 7"};
  if (!IsStamp(f[0]))
    return {std::nullopt, "no date and time"};
  if (!IsOutcome(f[3]))
    return {std::nullopt, "an unknown outcome"};
  if (!IsMoney(f[4]) || !IsMoney(f[5]))
    return {std::nullopt, "an amount that is not one"};
  if (!Digits(f[6]))
    return {std::nullopt, "a count of rounds that is not a number"};
  return {VisitLogEntry{std::string(f[0]), std::string(f[1]), std::string(f[2]), std::string(f[3]),
                        std::string(f[4]), std::string(f[5]), std::string(f[6])},
          {}};
}

}  // namespace brixo
