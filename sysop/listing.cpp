#include "sysop/listing.h"

#include <algorithm>
#include <array>
#include <cstring>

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
void NameFirst(const std::string& name, unsigned char* key) {
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    key[i] = static_cast<unsigned char>(static_cast<unsigned char>(lower) ^ 0x80u);
  }
  key[kNameWidth] = static_cast<unsigned char>(name.size());
}

// The key of a --sort. Ties keep the tournament order. Plays, best and dates
// go from the most to the least; a date that cannot be unpacked comes last.
void SortKeyOf(SortKey key, const PlayerRecord& r, ListItem& item) {
  item.key.fill(0);
  switch (key) {
    case SortKey::kName:
      NameFirst(r.Name, item.key.data());
      break;
    case SortKey::kBest:
      MostAmountFirst(RankAmount(r.Best), item.key.data());
      break;
    case SortKey::kPlays:
      MostNumberFirst(r.Plays, item.key.data());
      break;
    default:
      MostNumberFirst(DayKey(r.LastDate), item.key.data());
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

// The rows of the listing in one format, one record at a time.
class Rows {
 public:
  Rows(Format format, size_t money_width, size_t best_width, std::ostream& out)
      : format_(format), money_width_(money_width), best_width_(best_width), out_(out) {
    switch (format_) {
      case Format::kTable:
        out_ << PadLeft("RANK", 6) << "  " << PadLeft("RECORD", 6) << "  " << PadRight("NAME", 40)
             << "  " << "PLAYS" << "  " << PadLeft("MONEY", money_width_) << "  "
             << PadLeft("BEST", best_width_) << "  " << "LAST DATE\n";
        break;
      case Format::kJson:
        out_ << "[";
        break;
      case Format::kCsv:
        out_ << "rank,record,name,ansi,plays,money,best,last_date\r\n";
        break;
    }
  }

  void Add(uint32_t rank, const ListItem& item) {
    const PlayerRecord r = DecodeRecord(std::string_view(item.record.data(), kRecordSize));
    const std::string number = std::to_string(item.index + 1);
    std::string date = DateField(r.LastDate);
    switch (format_) {
      case Format::kTable:
        if (date.empty())
          date = "? (" + std::to_string(r.LastDate) + ")";
        out_ << PadLeft(std::to_string(rank), 6) << "  " << PadLeft(number, 6) << "  "
             << PadRight(Utf8FromCp437(r.Name), 40) << "  " << PadLeft(std::to_string(r.Plays), 5)
             << "  " << PadLeft(Utf8FromCp437(r.Money), money_width_) << "  "
             << PadLeft(Utf8FromCp437(r.Best), best_width_) << "  " << date << "\n";
        break;
      case Format::kJson:
        out_ << (first_ ? "\n" : ",\n") << "{\"rank\":" << std::to_string(rank)
             << ",\"record\":" << number << ",\"name\":" << JsonString(Utf8FromCp437(r.Name))
             << ",\"ansi\":" << std::to_string(r.AnsiFlag)
             << ",\"plays\":" << std::to_string(r.Plays)
             << ",\"money\":" << JsonString(Utf8FromCp437(r.Money))
             << ",\"best\":" << JsonString(Utf8FromCp437(r.Best))
             << ",\"last_date\":" << (date.empty() ? "null" : JsonString(date)) << "}";
        break;
      case Format::kCsv:
        out_ << std::to_string(rank) << "," << number << "," << CsvField(Utf8FromCp437(r.Name))
             << "," << std::to_string(r.AnsiFlag) << "," << std::to_string(r.Plays) << ","
             << CsvField(Utf8FromCp437(r.Money)) << "," << CsvField(Utf8FromCp437(r.Best)) << ","
             << date << "\r\n";
        break;
    }
    first_ = false;
  }

  void End() {
    if (format_ == Format::kJson)
      out_ << "\n]\n";
  }

 private:
  Format format_;
  size_t money_width_, best_width_;
  Buffered out_;
  bool first_ = true;
};

}  // namespace

FileError ListPlayers(SortKey key, Format format, std::ostream& out) {
  // The tournament order first (most money, a tie to the lower record); a
  // --sort then sorts that again with the rank as the tie.
  ListSort ranked;
  size_t money_width = 5, best_width = 4;
  ScanInfo info;
  const FileError err = ScanPlayers(
      [&](size_t index, std::string_view record) {
        ListItem item;
        MostAmountFirst(RankAmount(TrimRight(record.substr(kMoneyAt, kMoneyWidth))),
                        item.key.data());
        item.tie = item.index = static_cast<uint32_t>(index);
        std::memcpy(item.record.data(), record.data(), kRecordSize);
        ranked.Add(item);
        auto shown = [&](size_t at) {
          return Utf8FromCp437(TrimRight(record.substr(at, kMoneyWidth))).size();
        };
        money_width = std::max(money_width, shown(kMoneyAt));
        best_width = std::max(best_width, shown(kBestAt));
      },
      info);
  if (err != kFileOk)
    return err;
  ranked.Finish();
  ListItem item;
  if (key == SortKey::kRank) {
    Rows rows(format, money_width, best_width, out);
    for (uint32_t rank = 1; ranked.Next(item); ++rank)
      rows.Add(rank, item);
    rows.End();
    return kFileOk;
  }
  ListSort sorted;
  for (uint32_t rank = 1; ranked.Next(item); ++rank) {
    SortKeyOf(key, DecodeRecord(std::string_view(item.record.data(), kRecordSize)), item);
    item.tie = rank;
    sorted.Add(item);
  }
  sorted.Finish();
  Rows rows(format, money_width, best_width, out);
  while (sorted.Next(item))
    rows.Add(item.tie, item);
  rows.End();
  return kFileOk;
}

FileError ShowPlayer(const std::string& name, std::ostream& out, bool& found) {
  const std::string key = PadField(name, kNameWidth);
  found = false;
  PlayerRecord record;
  size_t number = 0;
  ScanInfo info;
  const FileError err = ScanPlayers(
      [&](size_t index, std::string_view raw) {
        if (!found && raw.substr(0, kNameWidth) == key) {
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
      << "Name:       \"" << Utf8FromCp437(record.Name) << "\"\n"
      << "ANSI:       " << record.AnsiFlag << "\n"
      << "Plays:      " << record.Plays << "\n"
      << "Money:      " << amount(record.Money) << "\n"
      << "Best:       " << amount(record.Best) << "\n"
      << "Last date:  " << date << "\n";
  return kFileOk;
}

}  // namespace brixo::sysop
