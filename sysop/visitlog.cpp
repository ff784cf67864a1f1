#include "sysop/visitlog.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>
#include <vector>

#include "game/money.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

constexpr size_t kFields = 7;
constexpr std::array<std::string_view, 8> kOutcomes = {
    "finished", "quit", "refused", "declined", "hangup", "inactivity", "timeup", "in-use"};

bool Digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Number(std::string_view digits) {
  int n = 0;
  for (char c : digits)
    n = n * 10 + (c - '0');
  return n;
}

bool IsStamp(std::string_view s) {
  // YYYY-MM-DD HH:MM:SS
  if (s.size() != 19 || s[10] != ' ' || s[13] != ':' || s[16] != ':')
    return false;
  if (!IsDayText(std::string(s.substr(0, 10))))
    return false;
  const std::string_view h = s.substr(11, 2), m = s.substr(14, 2), sec = s.substr(17, 2);
  return Digits(h) && Digits(m) && Digits(sec) && Number(h) < 24 && Number(m) < 60 &&
         Number(sec) < 61;
}

bool IsOutcome(std::string_view s) {
  return std::find(kOutcomes.begin(), kOutcomes.end(), s) != kOutcomes.end() ||
         s.starts_with("error: ");
}

bool IsMoney(std::string_view s) {
  return s.empty() || IsValidAmount(std::string(s));
}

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

// Why the line is not a visit line; empty when it is one.
std::string Oddity(const std::vector<std::string_view>& f) {
  if (f.size() != kFields)
    return std::to_string(f.size()) + " fields instead of 7";
  if (!IsStamp(f[0]))
    return "no date and time";
  if (!IsOutcome(f[3]))
    return "an unknown outcome";
  if (!IsMoney(f[4]) || !IsMoney(f[5]))
    return "an amount that is not one";
  if (!Digits(f[6]))
    return "a count of rounds that is not a number";
  return {};
}

}  // namespace

bool IsDayText(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-')
    return false;
  const std::string_view s(text);
  if (!Digits(s.substr(0, 4)) || !Digits(s.substr(5, 2)) || !Digits(s.substr(8, 2)))
    return false;
  const std::chrono::year_month_day ymd{
      std::chrono::year{Number(s.substr(0, 4))},
      std::chrono::month{static_cast<unsigned>(Number(s.substr(5, 2)))},
      std::chrono::day{static_cast<unsigned>(Number(s.substr(8, 2)))}};
  return ymd.ok();
}

void ShowVisitLog(std::istream& log, const std::string& since, std::ostream& out,
                  std::ostream& warnings) {
  out << PadRight("WHEN", 19) << "  " << PadRight("CALLER", 25) << "  " << PadRight("OUTCOME", 12)
      << "  " << PadLeft("MONEY IN", 12) << "  " << PadLeft("MONEY OUT", 12) << "  "
      << PadLeft("ROUNDS", 6) << "  DROP FILE\n";
  std::string line;
  for (size_t number = 1; std::getline(log, line); ++number) {
    if (log.eof()) {
      // The door writes each line whole; one without its LF was cut short.
      warnings << "BRIXO_LOG line " << number << ": cut short (no line end), left out\n";
      break;
    }
    const std::vector<std::string_view> f = Split(line);
    if (const std::string odd = Oddity(f); !odd.empty()) {
      warnings << "BRIXO_LOG line " << number << ": " << odd << ", left out\n";
      continue;
    }
    if (!since.empty() && f[0].substr(0, 10) < since)
      continue;
    out << std::string(f[0]) << "  " << PadRight(Utf8FromCp437(f[2]), 25) << "  "
        << PadRight(std::string(f[3]), 12) << "  " << PadLeft(std::string(f[4]), 12) << "  "
        << PadLeft(std::string(f[5]), 12) << "  " << PadLeft(std::string(f[6]), 6) << "  "
        << std::string(f[1]) << "\n";
  }
}

}  // namespace brixo::sysop
