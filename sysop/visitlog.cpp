#include "sysop/visitlog.h"

#include "players/core/visit_log_line.h"
#include "sysop/text.h"

namespace brixo::sysop {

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
    const ParsedVisitLine parsed = ParseVisitLogLine(line);
    if (!parsed.entry) {
      warnings << name << " line " << number << ": " << parsed.oddity << ", left out\n";
      continue;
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
