#include "players/core/visit_log_line.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "game/money.h"
#include "platform/cp437.h"
#include "players/core/days.h"

namespace brixo {
namespace {

constexpr size_t kFields = 7;
constexpr std::array<std::pair<VisitOutcome, std::string_view>, 8> kOutcomes = {{
    {VisitOutcome::kFinished, "finished"},
    {VisitOutcome::kQuit, "quit"},
    {VisitOutcome::kRefused, "refused"},
    {VisitOutcome::kDeclined, "declined"},
    {VisitOutcome::kHangup, "hangup"},
    {VisitOutcome::kInactivity, "inactivity"},
    {VisitOutcome::kTimeUp, "timeup"},
    {VisitOutcome::kInUse, "in-use"},
}};

void AppendField(std::string& line, std::string_view text) {
  for (const char c : text)
    line += ShownByte(c);
}

bool Digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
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
  if (!IsDayText(s.substr(0, 10)))
    return false;
  const std::string_view h = s.substr(11, 2), m = s.substr(14, 2), sec = s.substr(17, 2);
  return Digits(h) && Digits(m) && Digits(sec) && Number(h) < 24 && Number(m) < 60 &&
         Number(sec) < 61;
}

bool IsOutcome(std::string_view s) {
  return std::any_of(kOutcomes.begin(), kOutcomes.end(),
                     [s](const auto& o) { return o.second == s; }) ||
         s.starts_with(kErrorOutcome);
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

}  // namespace

std::string_view OutcomeName(VisitOutcome outcome) {
  for (const auto& [value, name] : kOutcomes) {
    if (value == outcome)
      return name;
  }
  return {};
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
  return {VisitLogEntry{std::string(f[0]), std::string(f[1]), std::string(f[2]),
                        std::string(f[3]), std::string(f[4]), std::string(f[5]),
                        std::string(f[6])},
          {}};
}

}  // namespace brixo
