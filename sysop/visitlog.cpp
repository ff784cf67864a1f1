#include "sysop/visitlog.h"

#include <limits>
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

enum class Read { kLine, kTorn, kLong, kEnd };

// One line without its LF, of at most kLongestLogLine bytes: the rest of a
// longer one is passed over, never held in memory.
Read NextLine(std::istream& in, std::string& line) {
  line.resize(kLongestLogLine + 1);
  in.getline(line.data(), static_cast<std::streamsize>(line.size()));
  const auto got = static_cast<size_t>(in.gcount());
  if (in.eof()) {
    line.resize(got);
    return got == 0 ? Read::kEnd : Read::kTorn;
  }
  if (in.fail()) {
    line.clear();
    if (in.bad())
      return Read::kEnd;
    in.clear();
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    return Read::kLong;
  }
  line.resize(got - 1);
  return Read::kLine;
}

}  // namespace

void ShowVisitLog(std::istream& log, const std::string& name, const std::string& since,
                  std::ostream& out, std::ostream& warnings) {
  out << PadRight("WHEN", 19) << "  " << PadRight("CALLER", 25) << "  " << PadRight("OUTCOME", 12)
      << "  " << PadLeft("MONEY IN", 12) << "  " << PadLeft("MONEY OUT", 12) << "  "
      << PadLeft("ROUNDS", 6) << "  DROP FILE\n";
  std::string line;
  for (size_t number = 1;; ++number) {
    const Read read = NextLine(log, line);
    if (read == Read::kEnd)
      break;
    if (read == Read::kLong) {
      warnings << name << " line " << number << ": longer than " << kLongestLogLine
               << " bytes, left out\n";
      continue;
    }
    if (read == Read::kTorn) {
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
    // The caller's name is CP437 (its controls shown as their glyphs); the
    // texts of the system are UTF-8 with their controls shown safely.
    out << e.when << "  " << PadRight(Utf8FromCp437(e.caller), 25) << "  "
        << PadRight(ShownUtf8(e.outcome), 12) << "  " << PadLeft(e.money_in, 12) << "  "
        << PadLeft(e.money_out, 12) << "  " << PadLeft(e.rounds, 6) << "  "
        << ShownUtf8(e.drop_file) << "\n";
  }
}

}  // namespace brixo::sysop
