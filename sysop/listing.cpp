#include "sysop/listing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "game/money.h"
#include "players/core/days.h"
#include "players/core/record.h"
#include "sysop/extsort.h"
#include "sysop/playerfile.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

// An amount as the ranking takes it.
std::string RankAmount(const std::string& stored) {
  return IsValidAmount(stored) ? stored : "0";
}

// A stored text without its trailing blanks, as TrimRight gives it.
std::string_view TrimmedView(std::string_view field) {
  size_t end = field.size();
  while (end > 0 && field[end - 1] == ' ')
    --end;
  return field.substr(0, end);
}

std::string DateField(uint16_t packed) {
  std::string text;
  return PackedDateText(packed, text) ? text : "";
}

// A day as a number that sorts; -1 for a date that cannot be unpacked.
int32_t DayKey(uint16_t packed) {
  std::string text;
  if (!PackedDateText(packed, text))
    return -1;
  return (text[0] - '0') * 10000000 + (text[1] - '0') * 1000000 + (text[2] - '0') * 100000 +
         (text[3] - '0') * 10000 + (text[5] - '0') * 1000 + (text[6] - '0') * 100 +
         (text[8] - '0') * 10 + (text[9] - '0');
}

// One record on its way through a sort: the sort key as bytes that compare
// in the listing's order, and a tie-breaker that makes every item unique.
struct ListItem {
  std::array<unsigned char, 2 * kMoneyWidth> key;
  uint32_t tie;
  uint32_t index;  // 0-based record number
  std::array<char, kRecordSize> record;
};

struct KeyOrder {
  bool operator()(const ListItem& a, const ListItem& b) const {
    const int c = std::memcmp(a.key.data(), b.key.data(), a.key.size());
    return c != 0 ? c < 0 : a.tie < b.tie;
  }
};

using ListSort = ExternalSort<ListItem, KeyOrder>;

// A valid amount as bytes in the order of DecCompare, the most first: the
// whole part right-aligned in 25 digits, the fraction left-aligned in 25,
// leading and trailing zeros counting for nothing, every byte inverted.
void MostAmountFirst(const std::string& amount, unsigned char* key) {
  const size_t point = std::min(amount.find('.'), amount.size());
  std::string_view whole(amount.data(), point);
  std::string_view fraction;
  if (point < amount.size())
    fraction = std::string_view(amount).substr(point + 1);
  while (!whole.empty() && whole.front() == '0')
    whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0')
    fraction.remove_suffix(1);
  std::memset(key, '0', 2 * kMoneyWidth);
  std::copy(whole.begin(), whole.end(), key + kMoneyWidth - whole.size());
  std::copy(fraction.begin(), fraction.end(), key + kMoneyWidth);
  for (size_t i = 0; i < 2 * kMoneyWidth; ++i)
    key[i] = static_cast<unsigned char>(~key[i]);
}

// A number as four bytes, the largest first.
void MostNumberFirst(int32_t number, unsigned char* key) {
  const uint32_t order = ~(static_cast<uint32_t>(number) ^ 0x80000000u);
  for (int i = 0; i < 4; ++i)
    key[i] = static_cast<unsigned char>(order >> (24 - 8 * i));
}

// A name in the order of a comparison of its chars with A-Z made lower case:
// each byte moved so that the bytes compare as signed chars do, the rest
// zero, and the length last so that a name comes before the longer ones it
// begins.
void NameFirst(std::string_view name, unsigned char* key) {
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    key[i] = static_cast<unsigned char>(static_cast<unsigned char>(lower) ^ 0x80u);
  }
  key[kNameWidth] = static_cast<unsigned char>(name.size());
}

// The key of a --sort. Ties keep the tournament order. Plays, best and dates
// go from the most to the least; a date that cannot be unpacked comes last.
// The fields are read from the record's bytes as DecodeRecord gives them,
// without its three strings a record.
void SortKeyOf(SortKey key, ListItem& item) {
  const std::string_view r(item.record.data(), kRecordSize);
  item.key.fill(0);
  switch (key) {
    case SortKey::kName:
      NameFirst(TrimmedView(r.substr(kNameAt, kNameWidth)), item.key.data());
      break;
    case SortKey::kBest:
      MostAmountFirst(RankAmount(TrimRight(r.substr(kBestAt, kMoneyWidth))), item.key.data());
      break;
    case SortKey::kPlays:
      MostNumberFirst(static_cast<int16_t>(GetWord(r, kPlaysAt)), item.key.data());
      break;
    default:
      MostNumberFirst(DayKey(GetWord(r, kDateAt)), item.key.data());
      break;
  }
}

// Output leaves in large writes even for a long table.
class Buffered {
 public:
  explicit Buffered(std::ostream& out) : out_(out) {}
  ~Buffered() { Flush(); }
  Buffered& operator<<(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= 1 << 16)
      Flush();
    return *this;
  }
  void Flush() {
    out_ << buffer_;
    buffer_.clear();
  }

 private:
  std::ostream& out_;
  std::string buffer_;
};

// The widths of the table's columns, from the widest text of each.
struct Widths {
  size_t rank = 4, record = 6, name = 4, money = 5, best = 4;

  // Whole texts, or cut to fit the line: the name keeps at least
  // kNameAtLeast characters, and the amounts share what is left.
  void Fit() {
    constexpr size_t kFixed = 5 + 10 + 6 * 2;  // plays, date and the gaps
    constexpr size_t kNameAtLeast = 16;
    const size_t room = kTableColumns - std::min(kTableColumns, kFixed + rank + record);
    if (name + money + best <= room)
      return;
    if (money + best + kNameAtLeast <= room) {
      name = room - money - best;
      return;
    }
    name = std::min(name, kNameAtLeast);
    const size_t amounts = room - std::min(room, name);
    const size_t cut = amounts / 2;
    best = std::min(best, std::max<size_t>(cut, 4));
    money = std::max<size_t>(amounts - std::min(amounts, best), 5);
  }
};

// The rows of the listing in one format, one record at a time.
class Rows {
 public:
  Rows(Format format, Widths widths, std::ostream& out)
      : format_(format), widths_(widths), out_(out) {
    if (format_ == Format::kTable)
      widths_.Fit();
    switch (format_) {
      case Format::kTable:
      case Format::kWideTable:
        out_ << PadLeft("RANK", widths_.rank) << "  " << PadLeft("RECORD", widths_.record) << "  "
             << PadRight("NAME", widths_.name) << "  " << "PLAYS" << "  "
             << PadLeft("MONEY", widths_.money) << "  " << PadLeft("BEST", widths_.best) << "  "
             << "LAST DATE\n";
        break;
      case Format::kJson:
        out_ << "[";
        break;
      case Format::kCsv:
        out_ << "rank,record,name,ansi,plays,money,best,last_date\r\n";
        break;
    }
  }

  // Each row is built in buffers kept from row to row: ten million rows
  // cost no allocation each.
  void Add(uint32_t rank, const ListItem& item) {
    const std::string_view raw(item.record.data(), kRecordSize);
    name_.clear();
    AppendShownName(name_, TrimmedView(raw.substr(kNameAt, kNameWidth)));
    Shown(money_, raw.substr(kMoneyAt, kMoneyWidth));
    Shown(best_, raw.substr(kBestAt, kMoneyWidth));
    const auto ansi = static_cast<int16_t>(GetWord(raw, kAnsiAt));
    const auto plays = static_cast<int16_t>(GetWord(raw, kPlaysAt));
    const uint16_t packed = GetWord(raw, kDateAt);
    const std::string& date = Date(packed);
    std::string& line = line_;
    line.clear();
    switch (format_) {
      case Format::kTable:
      case Format::kWideTable:
        AppendPadLeft(line, Digits(rank), widths_.rank);
        line += "  ";
        AppendPadLeft(line, Digits(item.index + int64_t{1}), widths_.record);
        line += "  ";
        AppendPadRight(line, Fitted(name_, widths_.name), widths_.name);
        line += "  ";
        AppendPadLeft(line, Digits(plays), 5);
        line += "  ";
        AppendPadLeft(line, Fitted(money_, widths_.money), widths_.money);
        line += "  ";
        AppendPadLeft(line, Fitted(best_, widths_.best), widths_.best);
        line += "  ";
        if (date.empty())
          ((line += "? (") += Digits(packed)) += ")";
        else
          line += date;
        line += "\n";
        break;
      case Format::kJson:
        line += first_ ? "\n" : ",\n";
        (line += "{\"rank\":") += Digits(rank);
        (line += ",\"record\":") += Digits(item.index + int64_t{1});
        line += ",\"name\":";
        AppendJsonString(line, name_);
        (line += ",\"ansi\":") += Digits(ansi);
        (line += ",\"plays\":") += Digits(plays);
        line += ",\"money\":";
        AppendJsonString(line, money_);
        line += ",\"best\":";
        AppendJsonString(line, best_);
        line += ",\"last_date\":";
        if (date.empty())
          line += "null";
        else
          AppendJsonString(line, date);
        line += "}";
        break;
      case Format::kCsv:
        (line += Digits(rank)) += ",";
        (line += Digits(item.index + int64_t{1})) += ",";
        AppendCsvField(line, name_);
        (line += ",") += Digits(ansi);
        (line += ",") += Digits(plays);
        line += ",";
        AppendCsvField(line, money_);
        line += ",";
        AppendCsvField(line, best_);
        ((line += ",") += date) += "\r\n";
        break;
    }
    out_ << line;
    first_ = false;
  }

  void End() {
    if (format_ == Format::kJson)
      out_ << "\n]\n";
  }

 private:
  // A stored text without its trailing blanks, as UTF-8.
  static void Shown(std::string& into, std::string_view field) {
    into.clear();
    AppendUtf8FromCp437(into, TrimmedView(field));
  }

  // A text cut to its column in the table that fits the line; the one
  // given while it fits.
  std::string_view Fitted(std::string& text, size_t width) const {
    if (format_ == Format::kTable && Utf8Length(text) > width)
      text = Cut(text, width);
    return text;
  }

  // A number in decimal; valid until the next call.
  std::string_view Digits(int64_t number) {
    const auto end = std::to_chars(digits_.data(), digits_.data() + digits_.size(), number).ptr;
    return {digits_.data(), static_cast<size_t>(end - digits_.data())};
  }

  // The date's text, empty when it cannot be unpacked; each packed value is
  // worked out once.
  const std::string& Date(uint16_t packed) {
    const auto [at, fresh] = dates_.try_emplace(packed);
    if (fresh)
      at->second = DateField(packed);
    return at->second;
  }

  Format format_;
  Widths widths_;
  Buffered out_;
  bool first_ = true;
  std::string line_, name_, money_, best_;
  std::array<char, 24> digits_{};
  std::unordered_map<uint16_t, std::string> dates_;
};

}  // namespace

FileError ListPlayers(SortKey key, Format format, std::ostream& out) {
  // The tournament order first (most money, a tie to the lower record); a
  // --sort then sorts that again with the rank as the tie.
  ListSort ranked;
  Widths widths;
  ScanInfo info;
  std::string utf8;  // kept from record to record
  const FileError err = ScanPlayers(
      [&](size_t index, std::string_view record) {
        ListItem item;
        MostAmountFirst(RankAmount(TrimRight(record.substr(kMoneyAt, kMoneyWidth))),
                        item.key.data());
        item.tie = item.index = static_cast<uint32_t>(index);
        std::memcpy(item.record.data(), record.data(), kRecordSize);
        ranked.Add(item);
        auto shown = [&](size_t at) {
          utf8.clear();
          AppendUtf8FromCp437(utf8, TrimmedView(record.substr(at, kMoneyWidth)));
          return Utf8Length(utf8);
        };
        widths.money = std::max(widths.money, shown(kMoneyAt));
        widths.best = std::max(widths.best, shown(kBestAt));
        utf8.clear();
        AppendShownName(utf8, TrimmedView(record.substr(kNameAt, kNameWidth)));
        widths.name = std::max(widths.name, Utf8Length(utf8));
      },
      info);
  if (err != kFileOk)
    return err;
  widths.rank = widths.record = std::to_string(info.records).size();
  widths.rank = std::max<size_t>(widths.rank, 4);
  widths.record = std::max<size_t>(widths.record, 6);
  ranked.Finish();
  ListItem item;
  if (key == SortKey::kRank) {
    Rows rows(format, widths, out);
    for (uint32_t rank = 1; ranked.Next(item); ++rank)
      rows.Add(rank, item);
    rows.End();
    return kFileOk;
  }
  ListSort sorted;
  for (uint32_t rank = 1; ranked.Next(item); ++rank) {
    SortKeyOf(key, item);
    item.tie = rank;
    sorted.Add(item);
  }
  sorted.Finish();
  Rows rows(format, widths, out);
  while (sorted.Next(item))
    rows.Add(item.tie, item);
  rows.End();
  return kFileOk;
}

FileError ShowPlayer(size_t wanted, std::ostream& out, bool& found) {
  found = false;
  PlayerRecord record;
  size_t number = 0;
  ScanInfo info;
  const FileError err = ScanPlayers(
      [&](size_t index, std::string_view raw) {
        if (index == wanted) {
          found = true;
          number = index + 1;
          record = DecodeRecord(raw);
        }
      },
      info);
  if (err != kFileOk || !found)
    return err;
  auto amount = [](const std::string& stored) {
    std::string shown = stored;
    return Utf8FromCp437(stored) +
           (IsValidAmount(stored) ? " (" + FormatMoney(shown) + ")" : " (not a valid amount)");
  };
  std::string date = DateField(record.LastDate);
  if (date.empty())
    date = "cannot be unpacked (" + std::to_string(record.LastDate) + ")";
  else if (PlayedToday(record.LastDate))
    date += " (played today: refused until tomorrow)";
  out << "Record:     " << number << " of " << info.records << "\n"
      << "Name:       \"" << ShownName(record.Name) << "\"\n"
      << "ANSI:       " << record.AnsiFlag << "\n"
      << "Plays:      " << record.Plays << "\n"
      << "Money:      " << amount(record.Money) << "\n"
      << "Best:       " << amount(record.Best) << "\n"
      << "Last date:  " << date << "\n";
  return kFileOk;
}

}  // namespace brixo::sysop
