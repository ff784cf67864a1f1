/*
 * Keeps a month's player records as a text file and reads such files back. KeepStandings streams
 * the player file through RecordBlocks into a FileRewrite: two heading lines, one line per player,
 * then a line with the player count. ReadStandings takes the same lines in the same order and uses
 * the count to detect a cut or altered file. AppendPlayer and ParsePlayer mirror each other and
 * must change together. The Month helpers work out which month a reset ends and how its file is
 * named, and KeptMonths finds the files by that name.
 */
#include "players/core/month_standings.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "players/core/side_files.h"

namespace brixo {
namespace {

// The writer and the reader share these texts, so changing one makes files kept earlier read as
// damaged, or no longer be found by name.
constexpr std::string_view kHeader = "BRIXO standings 1";
constexpr std::string_view kMonthKey = "month ";
constexpr std::string_view kEndKey = "end ";
constexpr std::string_view kPrefix = "brixo-";
constexpr std::string_view kSuffix = ".txt";
// No line of a sound file comes near this: 6 + 3 * 4 escaped fields of at most
// 40 bytes each.
constexpr size_t kLongestLine = 1024;

// The writer escapes exactly these bytes and the reader refuses them raw. TAB (0x09) and newline
// (0x0A) are among them, which is why they can serve as separators.
bool Escaped(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '\\';
}

// Control bytes and the backslash as \xHH, so that every line is one line of
// four TAB-separated fields whatever a name holds; other bytes as they are
// (CP437).
void AppendField(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (Escaped(c)) {
      out += "\\x";
      // High half first: a TAB inside a name is written as \x09.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
}

// Reverses AppendField strictly: a raw control byte, a broken escape or an escape for a byte that
// needs none gives nullopt. The width limits the decoded bytes, not the text, since one byte may
// take four characters.
std::optional<std::string> UnescapedField(std::string_view text, size_t width) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '\\') {
      unsigned value = 0;
      // An escape takes four characters, so at + 4 may equal the size but not pass it; this also
      // keeps the two digits read below within the text.
      if (text.size() < at + 4 || text[at + 1] != 'x')
        return std::nullopt;
      const char* digits = text.data() + at + 2;
      const auto [end, err] = std::from_chars(digits, digits + 2, value, 16);
      // from_chars stops quietly at the first character that is no digit: \x1G would give 1 with
      // one digit used, so the end is checked as well.
      if (err != std::errc() || end != digits + 2 || !Escaped(static_cast<unsigned char>(value)))
        return std::nullopt;
      out += static_cast<char>(value);
      // Three here and one from the loop step over the four characters of the escape.
      at += 3;
    } else if (Escaped(c)) {
      return std::nullopt;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (out.size() > width)
    return std::nullopt;
  return out;
}

// A record of holes (a sparse file's) was never a caller's.
bool AllZero(std::string_view record) {
  return std::all_of(record.begin(), record.end(), [](char c) { return c == 0; });
}

void AppendPlayer(std::string& out, std::string_view record) {
  // The cast makes the stored word signed: FFFF is written as -1, and ParsePlayer accepts the same
  // int16_t range.
  out += std::to_string(static_cast<int16_t>(GetWord(record, kPlaysAt)));
  out += '\t';
  AppendField(out, TrimRight(record.substr(kMoneyAt, kMoneyWidth)));
  out += '\t';
  AppendField(out, TrimRight(record.substr(kBestAt, kMoneyWidth)));
  out += '\t';
  AppendField(out, TrimRight(record.substr(kNameAt, kNameWidth)));
  out += '\n';
}

// Splits the line into plays, money, best and name, the order AppendPlayer writes, and gives
// nullopt unless every field is sound.
std::optional<PlayerRecord> ParsePlayer(std::string_view line) {
  std::string_view fields[4];
  for (size_t i = 0; i < 4; ++i) {
    // The last field takes the rest of the line. A fourth TAB would therefore end up in the name,
    // where UnescapedField refuses it as a raw control byte.
    const size_t tab = i < 3 ? line.find('\t') : line.size();
    if (tab == std::string_view::npos)
      return std::nullopt;
    fields[i] = line.substr(0, tab);
    // After the last field tab + 1 is one more than what is left, and remove_prefix must not be
    // given more than the view holds.
    line.remove_prefix(std::min(line.size(), tab + 1));
  }
  int plays = 0;
  // Parsed as an int and then checked against int16_t, so that 40000 is refused instead of
  // wrapping to a negative number. An empty field or trailing characters are refused too.
  const auto [end, err] =
      std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), plays);
  if (err != std::errc() || end != fields[0].data() + fields[0].size() ||
      plays < std::numeric_limits<int16_t>::min() || plays > std::numeric_limits<int16_t>::max())
    return std::nullopt;
  auto money = UnescapedField(fields[1], kMoneyWidth);
  auto best = UnescapedField(fields[2], kMoneyWidth);
  auto name = UnescapedField(fields[3], kNameWidth);
  if (!money || !best || !name)
    return std::nullopt;
  PlayerRecord record;
  record.Name = std::move(*name);
  record.Plays = static_cast<int16_t>(plays);
  record.Money = std::move(*money);
  record.Best = std::move(*best);
  return record;
}

// A player line starts with a number, so it cannot be mistaken for the end line.
std::optional<uint64_t> EndCount(std::string_view line) {
  if (!line.starts_with(kEndKey))
    return std::nullopt;
  line.remove_prefix(kEndKey.size());
  uint64_t count = 0;
  const auto [end, err] = std::from_chars(line.data(), line.data() + line.size(), count);
  if (err != std::errc() || end != line.data() + line.size() || line.empty())
    return std::nullopt;
  return count;
}

std::string HeaderOf(const Month& month) {
  return std::string(kHeader) + "\n" + std::string(kMonthKey) + MonthText(month) + "\n";
}

StandingsRead Failure(StandingsRead::Result result, std::string problem) {
  StandingsRead read;
  read.result = result;
  read.problem = std::move(problem);
  return read;
}

// KeepStandings leaves any file it finds alone, so a damaged one stays until it is removed; the
// message tells the sysop so.
StandingsRead Damaged(const std::string& name, const std::string& why) {
  return Failure(StandingsRead::Result::kDamaged, name + ": not a whole standings file (" + why +
                                                      "); the month's reset keeps it anew only "
                                                      "while it is missing");
}

// The month's file, open for reading, or why not.
struct Opened {
  std::string name;
  int handle = -1;
  std::optional<StandingsRead> failed;
};

// A file that is not there is told apart from one that cannot be looked up or opened. The caller
// must test `failed` before it uses the handle.
Opened OpenStandings(const Month& month) {
  Opened opened;
  opened.name = StandingsFileName(month);
  const FileError found = FileFind(opened.name);
  if (found == kFileNotFound) {
    opened.failed = Failure(StandingsRead::Result::kMissing, opened.name + ": not found");
    return opened;
  }
  const FileError err =
      found != kFileOk ? found : FileOpen(opened.name, kRead, kShareDenyNone, opened.handle);
  if (err != kFileOk) {
    opened.failed = Failure(StandingsRead::Result::kUnreadable, err.text);
    opened.handle = -1;
  }
  return opened;
}

}  // namespace

// Exactly seven characters, four digits of year and two of month. KeptMonths relies on this
// strictness to pass over other files with a similar name.
std::optional<Month> ParseMonth(std::string_view text) {
  if (text.size() != 7 || text[4] != '-')
    return std::nullopt;
  Month month;
  const auto [y_end, y_err] = std::from_chars(text.data(), text.data() + 4, month.year);
  const auto [m_end, m_err] = std::from_chars(text.data() + 5, text.data() + 7, month.month);
  // from_chars accepts a minus sign, so "-026-11" would pass as the year -26 without the tests of
  // the first characters.
  if (y_err != std::errc() || y_end != text.data() + 4 || m_err != std::errc() ||
      m_end != text.data() + 7 || text[0] == '-' || text[5] == '-' || month.month < 1 ||
      month.month > 12)
    return std::nullopt;
  return month;
}

std::string MonthText(const Month& month) {
  char text[16];
  // The zero padding gives the fixed width that ParseMonth and KeptMonths expect: March 2026 is
  // 2026-03.
  std::snprintf(text, sizeof text, "%04d-%02d", month.year, month.month);
  return text;
}

const char* MonthName(int month) {
  static constexpr const char* kNames[] = {"January",   "February", "March",    "April",
                                           "May",       "June",     "July",     "August",
                                           "September", "October",  "November", "December"};
  return month >= 1 && month <= 12 ? kNames[month - 1] : nullptr;
}

std::string MonthTitle(const Month& month) {
  const char* name = MonthName(month.month);
  return (name != nullptr ? std::string(name) : MonthText(month)) + " " +
         std::to_string(month.year);
}

std::optional<Month> TournamentMonth(int stored, const Date& today) {
  if (stored < 1 || stored > 12)
    return std::nullopt;
  // A month later in the year than today's must lie in the year before: on a day in January 2027 a
  // stored 12 means December 2026, and a stored 1 means January 2027.
  return Month{stored <= today.month ? today.year : today.year - 1, stored};
}

std::optional<Month> EndingMonth(int stored, const Date& today) {
  // Only a month number is stored, so one equal to today's counts as the running month.
  if (stored == today.month)
    return std::nullopt;
  return TournamentMonth(stored, today);
}

std::string StandingsFileName(const Month& month) {
  // Beside the player file, as its month and marks are: door directories
  // sharing one player file keep one history.
  return FindSideFiles().dir + std::string(kPrefix) + MonthText(month) + std::string(kSuffix);
}

// The handle must be at the start of the file, because RecordBlocks reads from its current
// position. The steps run in a fixed order: look for the month's file, begin the new one, give it
// its access, write it, commit it, and put the handle back.
ResetOutcome KeepStandings(int handle, const Month& month, const std::function<bool()>& stop) {
  const auto not_kept = [](FileError error) {
    return Unexpected(ResetFailure{ResetResult::kNotKept, std::move(error)});
  };
  const std::string name = StandingsFileName(month);
  FileError found = FileFind(name);
  // Kept by this month's earlier reset: once kept, never written again.
  if (found == kFileOk)
    return {};
  if (found != kFileNotFound)
    return not_kept(std::move(found));
  // Never more readable than the player file whose records it holds.
  FileRewrite file;
  FileError written = file.Begin(name);
  if (written == kFileOk)
    written = file.TakeAccessOf(handle);
  if (written != kFileOk)
    return not_kept(std::move(written));
  // The heading waits in `text` and goes out with the first block's lines. EveryBlock hands over a
  // block even for an empty player file, so the heading is written then too.
  std::string text = HeaderOf(month);
  uint64_t players = 0;
  RecordBlocks blocks(handle);
  const ResetResult read = EveryBlock(blocks, stop, [&](std::span<char> block) {
    for (size_t at = 0; at < block.size(); at += kRecordSize) {
      const std::string_view record(block.data() + at, kRecordSize);
      // Records of zeros get no line and are not counted, so the end line matches the player
      // lines, not the size of the player file.
      if (!AllZero(record)) {
        AppendPlayer(text, record);
        ++players;
      }
    }
    if (!text.empty())
      written = file.Write(text.data(), text.size());
    if (written != kFileOk)
      return ResetResult::kNotKept;
    // Emptied after each write, so `text` never holds more than one block's lines.
    text.clear();
    return ResetResult::kDone;
  });
  // The error comes from whichever side failed: the reader for kNotRead, otherwise `written`,
  // which is still kFileOk when the reading was stopped.
  if (read != ResetResult::kDone)
    return Unexpected(ResetFailure{read, read == ResetResult::kNotRead ? blocks.error() : written});
  text = std::string(kEndKey) + std::to_string(players) + "\n";
  written = file.Write(text.data(), text.size());
  if (written == kFileOk)
    written = file.Commit();
  if (written != kFileOk)
    return not_kept(std::move(written));
  // ResetPlayerFile reads the same handle next. Left at the end, it would yield no records, and
  // the rewrite would replace the player file with an empty one.
  FileSeek(handle, 1);
  return {};
}

// Players are given to `each` as their lines are read, before the end line has been checked. A
// caller must discard what it gathered unless the result is kRead.
StandingsRead ReadStandings(const Month& month,
                            const std::function<void(const PlayerRecord&)>& each) {
  Opened opened = OpenStandings(month);
  if (opened.failed)
    return *opened.failed;
  FileGuard guard(opened.handle);
  const std::string first_lines[] = {std::string(kHeader),
                                     std::string(kMonthKey) + MonthText(month)};
  std::string pending;
  std::string block(64 * 1024, '\0');
  size_t line_number = 0;
  std::optional<uint64_t> ended;
  StandingsRead read;
  for (;;) {
    size_t done = 0;
    const FileError err = FileRead(opened.handle, block.data(), block.size(), done);
    if (err > 0)
      return Failure(StandingsRead::Result::kUnreadable, err.text);
    // A line may be split between two blocks; its first part waits in `pending` until the rest is
    // added.
    pending.append(block.data(), done);
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string_view line(pending.data() + start, end - start);
      ++line_number;
      const std::string where = "line " + std::to_string(line_number);
      if (ended)
        return Damaged(opened.name, where + " follows the end");
      // The second line names the month, so a file renamed to another month is refused.
      if (line_number <= 2) {
        const std::string& want = first_lines[line_number - 1];
        if (line != want)
          return Damaged(opened.name, where + " is not \"" + want + "\"");
        continue;
      }
      // A malformed count gives nullopt here, and the line is then refused as a player.
      if ((ended = EndCount(line))) {
        if (*ended != read.players)
          return Damaged(opened.name, "it ends after " + std::to_string(*ended) +
                                          " players but holds " + std::to_string(read.players));
        continue;
      }
      const std::optional<PlayerRecord> player = ParsePlayer(line);
      if (!player)
        return Damaged(opened.name, where + " is not a player");
      ++read.players;
      each(*player);
    }
    // Done once per block, after the last use of `line`, which points into `pending`.
    pending.erase(0, start);
    // What is left here is an unfinished line. The limit stops a file without newlines from being
    // gathered whole in memory.
    if (pending.size() > kLongestLine)
      return Damaged(opened.name, "line " + std::to_string(line_number + 1) + " is too long");
    if (err == kFileShort || done == 0)
      break;
  }
  // Leftover text is a last line without its newline, and an empty file never sets `ended`; both
  // mean the file is not whole.
  if (!pending.empty() || !ended)
    return Damaged(opened.name, "it has no end line");
  return read;
}

// Goes by file names alone and opens no file, so a month listed here may still prove damaged in
// ReadStandings. A directory that cannot be opened gives an empty list.
std::vector<Month> KeptMonths() {
  std::vector<Month> months;
  const std::string beside = FindSideFiles().dir;
  DIR* dir = ::opendir(beside.empty() ? "." : beside.c_str());
  if (dir == nullptr)
    return months;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // The suffix starts at 6 + 7 = 13, so a fitting name has 17 characters. The length is compared
    // first, which keeps both comparisons within the name.
    const size_t middle = kPrefix.size() + 7;
    if (name.size() != middle + kSuffix.size() ||
        ::strncasecmp(name.data(), kPrefix.data(), kPrefix.size()) != 0 ||
        ::strncasecmp(name.data() + middle, kSuffix.data(), kSuffix.size()) != 0)
      continue;
    if (const std::optional<Month> month = ParseMonth(name.substr(kPrefix.size(), 7)))
      months.push_back(*month);
  }
  ::closedir(dir);
  // Case is ignored above, so two names differing only in case can give the same month; sorting
  // puts equal months side by side for unique.
  std::sort(months.begin(), months.end());
  months.erase(std::unique(months.begin(), months.end()), months.end());
  return months;
}

}  // namespace brixo
