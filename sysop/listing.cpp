#include "sysop/listing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <vector>

#include "game/money.h"
#include "players/player_record.h"
#include "sysop/playerfile.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

using RawRecord = std::array<char, kRecordSize>;

// An amount as the ranking takes it.
std::string RankAmount(const std::string& stored) {
  return IsValidAmount(stored) ? stored : "0";
}

std::string DateField(uint16_t packed) {
  std::string text;
  return PackedDateText(packed, text) ? text : "";
}

bool NameBefore(const std::string& a, const std::string& b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return lower(x) < lower(y); });
}

struct Table {
  std::vector<RawRecord> raw;
  std::vector<std::string> money;  // as ranked
  std::vector<uint32_t> order;     // record indices, tournament order
  std::vector<uint32_t> rank;      // by record index, 1-based
};

FileError LoadTable(Table& table) {
  ScanInfo info;
  const FileError err = ScanPlayers(
      [&](size_t, std::string_view record) {
        RawRecord r;
        std::memcpy(r.data(), record.data(), kRecordSize);
        table.raw.push_back(r);
        table.money.push_back(RankAmount(TrimRight(record.substr(kMoneyAt, kMoneyWidth))));
      },
      info);
  if (err != kFileOk)
    return err;
  table.order.resize(table.raw.size());
  std::iota(table.order.begin(), table.order.end(), 0u);
  std::stable_sort(table.order.begin(), table.order.end(), [&](uint32_t a, uint32_t b) {
    return DecCompare(table.money[a], table.money[b]) == 1;
  });
  table.rank.resize(table.raw.size());
  for (size_t r = 0; r < table.order.size(); ++r)
    table.rank[table.order[r]] = static_cast<uint32_t>(r + 1);
  return kFileOk;
}

PlayerRecord Decoded(const RawRecord& raw) {
  return DecodeRecord(std::string_view(raw.data(), raw.size()));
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

void SortBy(SortKey key, Table& table) {
  if (key == SortKey::kRank)
    return;
  // The keys once per record, not once per comparison.
  std::vector<std::string> texts;
  std::vector<int32_t> numbers;
  for (const RawRecord& raw : table.raw) {
    const PlayerRecord r = Decoded(raw);
    if (key == SortKey::kName)
      texts.push_back(r.Name);
    else if (key == SortKey::kBest)
      texts.push_back(RankAmount(r.Best));
    else
      numbers.push_back(key == SortKey::kPlays ? r.Plays : DayKey(r.LastDate));
  }
  // Ties keep the tournament order. Plays, best and dates go from the most
  // to the least; a date that cannot be unpacked comes last.
  std::stable_sort(table.order.begin(), table.order.end(), [&](uint32_t a, uint32_t b) {
    switch (key) {
      case SortKey::kName:
        return NameBefore(texts[a], texts[b]);
      case SortKey::kBest:
        return DecCompare(texts[a], texts[b]) == 1;
      default:
        return numbers[a] > numbers[b];
    }
  });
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

void WriteTable(const Table& table, Buffered& out) {
  size_t money_width = 5, best_width = 4;
  for (const RawRecord& raw : table.raw) {
    const PlayerRecord r = Decoded(raw);
    money_width = std::max(money_width, Utf8FromCp437(r.Money).size());
    best_width = std::max(best_width, Utf8FromCp437(r.Best).size());
  }
  out << PadLeft("RANK", 6) << "  " << PadLeft("RECORD", 6) << "  " << PadRight("NAME", 40)
      << "  " << "PLAYS" << "  " << PadLeft("MONEY", money_width) << "  "
      << PadLeft("BEST", best_width) << "  " << "LAST DATE\n";
  for (uint32_t i : table.order) {
    const PlayerRecord r = Decoded(table.raw[i]);
    std::string date = DateField(r.LastDate);
    if (date.empty())
      date = "? (" + std::to_string(r.LastDate) + ")";
    out << PadLeft(std::to_string(table.rank[i]), 6) << "  " << PadLeft(std::to_string(i + 1), 6)
        << "  " << PadRight(Utf8FromCp437(r.Name), 40) << "  "
        << PadLeft(std::to_string(r.Plays), 5) << "  " << PadLeft(Utf8FromCp437(r.Money), money_width)
        << "  " << PadLeft(Utf8FromCp437(r.Best), best_width) << "  " << date << "\n";
  }
}

void WriteJson(const Table& table, Buffered& out) {
  out << "[";
  bool first = true;
  for (uint32_t i : table.order) {
    const PlayerRecord r = Decoded(table.raw[i]);
    const std::string date = DateField(r.LastDate);
    out << (first ? "\n" : ",\n") << "{\"rank\":" << std::to_string(table.rank[i])
        << ",\"record\":" << std::to_string(i + 1) << ",\"name\":" << JsonString(Utf8FromCp437(r.Name))
        << ",\"ansi\":" << std::to_string(r.AnsiFlag) << ",\"plays\":" << std::to_string(r.Plays)
        << ",\"money\":" << JsonString(Utf8FromCp437(r.Money))
        << ",\"best\":" << JsonString(Utf8FromCp437(r.Best))
        << ",\"last_date\":" << (date.empty() ? "null" : JsonString(date)) << "}";
    first = false;
  }
  out << "\n]\n";
}

void WriteCsv(const Table& table, Buffered& out) {
  out << "rank,record,name,ansi,plays,money,best,last_date\r\n";
  for (uint32_t i : table.order) {
    const PlayerRecord r = Decoded(table.raw[i]);
    out << std::to_string(table.rank[i]) << "," << std::to_string(i + 1) << ","
        << CsvField(Utf8FromCp437(r.Name)) << "," << std::to_string(r.AnsiFlag) << ","
        << std::to_string(r.Plays) << "," << CsvField(Utf8FromCp437(r.Money)) << ","
        << CsvField(Utf8FromCp437(r.Best)) << "," << DateField(r.LastDate) << "\r\n";
  }
}

}  // namespace

FileError ListPlayers(SortKey key, Format format, std::ostream& out) {
  Table table;
  if (const FileError err = LoadTable(table); err != kFileOk)
    return err;
  SortBy(key, table);
  Buffered buffered(out);
  switch (format) {
    case Format::kTable:
      WriteTable(table, buffered);
      break;
    case Format::kJson:
      WriteJson(table, buffered);
      break;
    case Format::kCsv:
      WriteCsv(table, buffered);
      break;
  }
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
