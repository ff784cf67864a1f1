#include "sysop/visitlog.h"

#include <iterator>
#include <limits>
#include <span>
#include <string_view>

#include "players/core/visit_log_line.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

// The stamps' widths: YYYY-MM-DDTHH:MM:SS+HH:MM, and the older
// YYYY-MM-DD HH:MM:SS.
constexpr size_t kStampWidths[] = {25, 19};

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
  for (const size_t width : kStampWidths) {
    if (tab <= width)
      continue;
    const size_t at = tab - width;
    if (ParseVisitLogLine(line.substr(at)).entry)
      return at;
  }
  return 0;
}

// The columns of the table: the heading, the width, and whether the text is
// put to the right.
struct Column {
  const char* heading;
  size_t width;
  bool right;
};
constexpr Column kColumns[] = {{"WHEN", 16, false},    {"CALLER", 18, false},
                               {"OUTCOME", 11, false}, {"MONEY IN", 9, true},
                               {"MONEY OUT", 9, true}, {"ROUNDS", 6, true}};
constexpr Column kWideColumns[] = {
    {"WHEN", 25, false},     {"CALLER", 25, false}, {"OUTCOME", 12, false}, {"MONEY IN", 12, true},
    {"MONEY OUT", 12, true}, {"ROUNDS", 6, true},   {"DROP FILE", 0, false}};

// One row of the table: each text in its column, cut to it unless wide.
std::string Row(const std::string (&texts)[7], bool wide) {
  std::string line;
  const std::span<const Column> columns =
      wide ? std::span<const Column>(kWideColumns) : std::span<const Column>(kColumns);
  for (size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    const std::string text = wide ? texts[i] : Cut(texts[i], c.width);
    if (i > 0)
      line += "  ";
    if (c.right)
      AppendPadLeft(line, text, c.width);
    else if (i + 1 < columns.size())
      AppendPadRight(line, text, c.width);
    else
      line += text;
  }
  return line + "\n";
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

void ShowVisitLog(std::istream& log, const std::string& name, const std::string& since, bool wide,
                  std::ostream& out, std::ostream& warnings) {
  std::string headings[7];
  for (size_t i = 0; i < std::size(kWideColumns); ++i)
    headings[i] = kWideColumns[i].heading;
  out << Row(headings, wide);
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
               << (at == 0 ? parsed.oddity : "a torn line before the visit") << ", left out\n";
      if (at == 0)
        continue;
      parsed = ParseVisitLogLine(std::string_view(line).substr(at));
    }
    const VisitLogEntry& e = *parsed.entry;
    if (!since.empty() && e.when.substr(0, 10) < since)
      continue;
    // The caller's name as a name is shown (its controls as their glyphs);
    // the texts of the system are UTF-8 with their controls shown safely.
    // Narrow, the time goes to the minute: the date, and HH:MM of either form.
    const std::string texts[7] = {wide ? e.when : e.when.substr(0, 10) + " " + e.when.substr(11, 5),
                                  ShownName(e.caller),
                                  ShownUtf8(e.outcome),
                                  e.money_in,
                                  e.money_out,
                                  e.rounds,
                                  ShownUtf8(e.drop_file)};
    out << Row(texts, wide);
  }
}

}  // namespace brixo::sysop
