#include "sysop/visitlog.h"

#include <string_view>

#include "players/core/visit_log_line.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

constexpr size_t kStampWidth = 19;  // YYYY-MM-DD HH:MM:SS

// Where the whole visit line starts in a line that a torn one ran into (a
// log from before the door ended torn lines), or 0. A visit line holds six
// TABs, so only the stamp before the sixth TAB from the end can start it.
size_t WholeLineAfterTorn(std::string_view line) {
  size_t tab = line.size();
  for (int n = 0; n < 6; ++n) {
    tab = line.rfind('\t', tab - 1);
    if (tab == std::string_view::npos || tab == 0)
      return 0;
  }
  if (tab <= kStampWidth)
    return 0;
  const size_t at = tab - kStampWidth;
  return ParseVisitLogLine(line.substr(at)).entry ? at : 0;
}

}  // namespace

void ShowVisitLog(std::istream& log, const std::string& name, const std::string& since,
                  std::ostream& out, std::ostream& warnings) {
  out << PadRight("WHEN", 19) << "  " << PadRight("CALLER", 25) << "  " << PadRight("OUTCOME", 12)
      << "  " << PadLeft("MONEY IN", 12) << "  " << PadLeft("MONEY OUT", 12) << "  "
      << PadLeft("ROUNDS", 6) << "  DROP FILE\n";
  std::string line;
  for (size_t number = 1; std::getline(log, line); ++number) {
    if (log.eof()) {
      // The door writes each line whole; one without its LF was cut short.
      warnings << name << " line " << number << ": cut short (no line end), left out\n";
      break;
    }
    if (line.empty())
      continue;  // two nodes that both ended the same torn line
    ParsedVisitLine parsed = ParseVisitLogLine(line);
    if (!parsed.entry) {
      const size_t at = WholeLineAfterTorn(line);
      warnings << name << " line " << number << ": "
               << (at == 0 ? parsed.oddity : "a torn line before the visit")
               << ", left out\n";
      if (at == 0)
        continue;
      parsed = ParseVisitLogLine(std::string_view(line).substr(at));
    }
    const VisitLogEntry& e = *parsed.entry;
    if (!since.empty() && e.when.substr(0, 10) < since)
      continue;
    out << e.when << "  " << PadRight(Utf8FromCp437(e.caller), 25) << "  "
        << PadRight(e.outcome, 12) << "  " << PadLeft(e.money_in, 12) << "  "
        << PadLeft(e.money_out, 12) << "  " << PadLeft(e.rounds, 6) << "  " << e.drop_file
        << "\n";
  }
}

}  // namespace brixo::sysop
