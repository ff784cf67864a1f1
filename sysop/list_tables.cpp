#include "sysop/list_tables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <vector>

#include "game/money.h"
#include "players/core/days.h"
#include "players/core/record.h"
#include "sysop/extsort.h"
#include "sysop/inuse.h"
#include "sysop/playerfile.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

using namespace std::string_view_literals;

constexpr uint64_t kEachByte = 0x0101010101010101u;
constexpr uint64_t kBlanks = kEachByte * ' ';

// A stored text without its trailing blanks, as TrimRight gives it.
std::string_view TrimmedView(std::string_view field) {
  size_t end = field.size();
  // Eight bytes at a time: most of a field is its padding, and the last
  // byte that is no blank is the highest one that differs from kBlanks.
  for (uint64_t word = 0; end >= 8; end -= 8) {
    std::memcpy(&word, field.data() + end - 8, 8);
    if (const uint64_t differs = word ^ kBlanks; differs != 0) {
      const int after = std::endian::native == std::endian::little ? std::countl_zero(differs)
                                                                   : std::countr_zero(differs);
      return field.substr(0, end - static_cast<size_t>(after) / 8);
    }
  }
  while (end > 0 && field[end - 1] == ' ')
    --end;
  return field.substr(0, end);
}

// Each packed date's text and sort key, worked out once: a file of ten
// million records holds a few thousand days.
class Dates {
 public:
  // Empty when the date cannot be unpacked.
  std::string_view Text(uint16_t packed) {
    const Day& day = Get(packed);
    return {day.text.data(), day.size};
  }

  // A number that sorts as the days do; -1 for a date that cannot be unpacked.
  int32_t Key(uint16_t packed) { return Get(packed).key; }

 private:
  struct Day {
    bool known = false;
    uint8_t size = 0;
    std::array<char, 10> text{};
    int32_t key = -1;
  };

  const Day& Get(uint16_t packed) {
    Day& day = days_[packed];
    if (day.known)
      return day;
    day.known = true;
    std::string text;
    if (!PackedDateText(packed, text) || text.size() != day.text.size())
      return day;
    day.size = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), day.text.begin());
    day.key = (text[0] - '0') * 10000000 + (text[1] - '0') * 1000000 + (text[2] - '0') * 100000 +
              (text[3] - '0') * 10000 + (text[5] - '0') * 1000 + (text[6] - '0') * 100 +
              (text[8] - '0') * 10 + (text[9] - '0');
    return day;
  }

  std::vector<Day> days_ = std::vector<Day>(size_t{1} << 16);
};

// One record on its way through a sort: the sort key as words that compare
// as numbers in the listing's order, and a tie-breaker that makes every item
// unique. Each key has as many words as it needs, so that the runs are no
// larger than they must be.
template <size_t Words>
struct ListItem {
  std::array<uint64_t, Words> key;
  uint32_t tie;
  uint32_t index;  // 0-based record number
  std::array<char, kRecordSize> record;
};

struct KeyOrder {
  template <size_t Words>
  bool operator()(const ListItem<Words>& a, const ListItem<Words>& b) const {
    for (size_t i = 0; i < Words; ++i)
      if (a.key[i] != b.key[i])
        return a.key[i] < b.key[i];
    return a.tie < b.tie;
  }
};

}  // namespace

// The length of the whole part without its leading zeros in the first byte,
// then the digits of the whole part and of the fraction without its trailing
// zeros, a nibble each (at most 25 of them in a field of 25), every bit
// inverted.
std::array<uint64_t, 2> MostAmountFirst(std::string_view field) {
  std::array<uint64_t, 2> key{};
  const std::string_view amount = TrimmedView(field);
  if (IsValidAmount(std::string(amount))) {
    const size_t point = std::min(amount.find('.'), amount.size());
    std::string_view whole = amount.substr(0, point);
    std::string_view fraction = amount.substr(std::min(point + 1, amount.size()));
    while (!whole.empty() && whole.front() == '0')
      whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0')
      fraction.remove_suffix(1);
    key[0] = uint64_t{whole.size()} << 56;
    size_t nibble = 2;
    for (const std::string_view digits : {whole, fraction})
      for (const char c : digits) {
        key[nibble / 16] |= uint64_t(static_cast<unsigned char>(c - '0'))
                            << (60 - 4 * (nibble % 16));
        ++nibble;
      }
  }
  return {~key[0], ~key[1]};
}

namespace {

// A number, the largest first.
uint64_t MostNumberFirst(int32_t number) {
  return ~(static_cast<uint32_t>(number) ^ 0x80000000u);
}

// A name in the order of a comparison of its chars with A-Z made lower case:
// each byte moved so that the bytes compare as signed chars do, the rest
// zero, and the length last so that a name comes before the longer ones it
// begins; eight bytes a word, the first the highest.
std::array<uint64_t, 6> NameFirst(std::string_view name) {
  // Eight bytes at a time: A-Z found by the carries of adding to the low
  // seven bits of each byte, as in a word-at-a-time strcasecmp.
  std::array<char, kNameWidth> bytes{};
  std::memcpy(bytes.data(), name.data(), name.size());
  std::array<uint64_t, 6> key{};
  for (size_t w = 0; w * 8 < name.size(); ++w) {
    uint64_t x = 0;  // byte 0 in the low bits
    for (size_t i = 0; i < 8; ++i)
      x |= uint64_t{static_cast<unsigned char>(bytes[8 * w + i])} << (8 * i);
    const uint64_t low7 = x & (kEachByte * 0x7F);
    const uint64_t above_z = low7 + kEachByte * (0x7F - 'Z');
    const uint64_t from_a = low7 + kEachByte * (0x80 - 'A');
    const uint64_t upper = ~x & (from_a ^ above_z) & (kEachByte * 0x80);
    x = (x | (upper >> 2)) ^ (kEachByte * 0x80);
    const size_t left = name.size() - 8 * w;
    if (left < 8)
      x &= (uint64_t{1} << (8 * left)) - 1;  // the bytes past the name are zero
    for (size_t i = 0; i < 8; ++i)           // the first byte the highest
      key[w] |= ((x >> (8 * i)) & 0xFF) << (56 - 8 * i);
  }
  key[kNameWidth / 8] = uint64_t{name.size()} << 56;
  return key;
}

// The key of the tournament order.
struct RankKey {
  std::array<uint64_t, 2> operator()(std::string_view record) const {
    return MostAmountFirst(record.substr(kMoneyAt, kMoneyWidth));
  }
};

std::string_view RecordBytes(const std::array<char, kRecordSize>& record) {
  return {record.data(), record.size()};
}

// The items in a sort's runs: the record's three texts without their
// padding (a text of a few characters in a field of 25 or 40). A short key
// is kept with them; a name's is made again from the record when it is
// read back, which costs less than its 48 bytes on the disk.
template <size_t Words, typename KeyOf>
struct ListCodec {
  static constexpr bool kKeyKept = Words <= 2;
  // The key, the tie, the record number, the texts' three lengths and the record.
  static constexpr size_t kMaxBytes = (kKeyKept ? 8 * Words : 0) + 4 + 4 + 3 + kRecordSize;

  KeyOf key_of;

  size_t Encode(const ListItem<Words>& item, char* out) const {
    const char* r = item.record.data();
    char* at = out;
    if constexpr (kKeyKept)
      at = Put(at, item.key.data(), 8 * Words);
    at = Put(at, &item.tie, 4);
    at = Put(at, &item.index, 4);
    at = PutText(at, r + kNameAt, kNameWidth);
    at = Put(at, r + kAnsiAt, kMoneyAt - kAnsiAt);  // the ANSI flag and the plays
    at = PutText(at, r + kMoneyAt, kMoneyWidth);
    at = PutText(at, r + kBestAt, kMoneyWidth);
    at = Put(at, r + kDateAt, kRecordSize - kDateAt);
    return static_cast<size_t>(at - out);
  }

  size_t Decode(const char* in, ListItem<Words>& item) const {
    item.record.fill(' ');
    char* r = item.record.data();
    const char* at = in;
    if constexpr (kKeyKept)
      at = Get(at, item.key.data(), 8 * Words);
    at = Get(at, &item.tie, 4);
    at = Get(at, &item.index, 4);
    at = GetText(at, r + kNameAt);
    at = Get(at, r + kAnsiAt, kMoneyAt - kAnsiAt);
    at = GetText(at, r + kMoneyAt);
    at = GetText(at, r + kBestAt);
    at = Get(at, r + kDateAt, kRecordSize - kDateAt);
    if constexpr (!kKeyKept)
      item.key = key_of(RecordBytes(item.record));
    return static_cast<size_t>(at - in);
  }

 private:
  static char* Put(char* at, const void* from, size_t bytes) {
    std::memcpy(at, from, bytes);
    return at + bytes;
  }
  static const char* Get(const char* at, void* to, size_t bytes) {
    std::memcpy(to, at, bytes);
    return at + bytes;
  }
  static char* PutText(char* at, const char* field, size_t width) {
    const std::string_view text = TrimmedView({field, width});
    *at = static_cast<char>(text.size());
    return Put(at + 1, text.data(), text.size());
  }
  // Into a field of blanks.
  static const char* GetText(const char* at, char* field) {
    const auto size = static_cast<unsigned char>(*at);
    std::memcpy(field, at + 1, size);
    return at + 1 + size;
  }
};

template <size_t Words, typename KeyOf>
using ListSort = ExternalSort<ListItem<Words>, KeyOrder, ListCodec<Words, KeyOf>>;

// A stored text as the sysop's outputs show it, in UTF-8 (a name as
// ShownName has it): the stored bytes themselves when each is its own glyph,
// as nearly every text is, else made in `scratch`.
std::string_view Shown(std::string_view stored, bool name, std::string& scratch) {
  if (IsOwnGlyphs(stored))
    return stored;
  scratch.clear();
  if (name)
    AppendShownName(scratch, stored);
  else
    AppendUtf8FromCp437(scratch, stored);
  return scratch;
}

std::string_view NameOf(std::string_view record) {
  return TrimmedView(record.substr(kNameAt, kNameWidth));
}

// The widths of the table's columns, from the widest text of each.
struct Widths {
  size_t rank = 4, record = 6, name = 4, money = 5, best = 4;

  void Take(std::string_view record_bytes, std::string& scratch) {
    auto widest = [&](size_t& width, size_t at, size_t size, bool is_name) {
      const std::string_view stored = TrimmedView(record_bytes.substr(at, size));
      if (stored.size() > width)  // a text shows as at most one character a byte
        width = std::max(width, Utf8Length(Shown(stored, is_name, scratch)));
    };
    widest(name, kNameAt, kNameWidth, true);
    widest(money, kMoneyAt, kMoneyWidth, false);
    widest(best, kBestAt, kMoneyWidth, false);
  }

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

// The rows of the table in one format, one record at a time. Each row is
// built in buffers kept from row to row, and the output leaves in large
// writes: ten million rows cost no allocation and no write each.
class Rows {
 public:
  // `visiting`: the records (1-based, ascending) a visit marks now.
  Rows(Format format, Widths widths, Dates& dates, const std::vector<size_t>& visiting,
       std::ostream& out)
      : format_(format), widths_(widths), dates_(dates), visiting_(visiting), out_(out) {
    if (format_ == Format::kTable)
      widths_.Fit();
    std::string& line = buffer_;
    switch (format_) {
      case Format::kTable:
      case Format::kWideTable:
        AppendPadLeft(line, "RANK", widths_.rank);
        line += "  "sv;
        AppendPadLeft(line, "RECORD", widths_.record);
        line += "  "sv;
        AppendPadRight(line, "NAME", widths_.name);
        line += "  PLAYS  "sv;
        AppendPadLeft(line, "MONEY", widths_.money);
        line += "  "sv;
        AppendPadLeft(line, "BEST", widths_.best);
        line += "  LAST DATE\n"sv;
        break;
      case Format::kJson:
        line += "["sv;
        break;
      case Format::kCsv:
        line += "rank,record,name,ansi,plays,money,best,last_date,in_visit\r\n"sv;
        break;
    }
  }
  ~Rows() { Flush(); }
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;

  void Add(uint32_t rank, uint32_t index, std::string_view raw) {
    const std::string_view name = Shown(NameOf(raw), true, name_);
    const std::string_view money =
        Shown(TrimmedView(raw.substr(kMoneyAt, kMoneyWidth)), false, money_);
    const std::string_view best =
        Shown(TrimmedView(raw.substr(kBestAt, kMoneyWidth)), false, best_);
    const auto ansi = static_cast<int16_t>(GetWord(raw, kAnsiAt));
    const auto plays = static_cast<int16_t>(GetWord(raw, kPlaysAt));
    const uint16_t packed = GetWord(raw, kDateAt);
    const std::string_view date = dates_.Text(packed);
    const bool visiting = std::binary_search(visiting_.begin(), visiting_.end(), index + size_t{1});
    std::string& line = buffer_;
    switch (format_) {
      case Format::kTable:
      case Format::kWideTable:
        Number(Digits(rank), widths_.rank);
        if (visiting_.empty()) {
          Number(Digits(index + int64_t{1}), widths_.record);
        } else {
          // The digits stay aligned: the mark, or a blank, after them.
          marked_ = marked_ || visiting;
          Number(std::string(Digits(index + int64_t{1})) + (visiting ? "*" : " "), widths_.record);
        }
        Text(name, widths_.name, false, name_);
        Number(Digits(plays), 5);
        Text(money, widths_.money, true, money_);
        Text(best, widths_.best, true, best_);
        if (date.empty())
          ((line += "? ("sv) += Digits(packed)) += ")"sv;
        else
          line += date;
        line += "\n"sv;
        break;
      case Format::kJson:
        line += first_ ? "\n" : ",\n";
        (line += "{\"rank\":"sv) += Digits(rank);
        (line += ",\"record\":"sv) += Digits(index + int64_t{1});
        line += ",\"name\":"sv;
        AppendJsonString(line, name);
        line += visiting ? ",\"in_visit\":true"sv : ",\"in_visit\":false"sv;
        (line += ",\"ansi\":"sv) += Digits(ansi);
        (line += ",\"plays\":"sv) += Digits(plays);
        line += ",\"money\":"sv;
        AppendJsonString(line, money);
        line += ",\"best\":"sv;
        AppendJsonString(line, best);
        line += ",\"last_date\":"sv;
        if (date.empty())
          line += "null"sv;
        else
          AppendJsonString(line, date);
        line += "}"sv;
        break;
      case Format::kCsv:
        (line += Digits(rank)) += ","sv;
        (line += Digits(index + int64_t{1})) += ","sv;
        AppendCsvField(line, name);
        (line += ","sv) += Digits(ansi);
        (line += ","sv) += Digits(plays);
        line += ","sv;
        AppendCsvField(line, money);
        line += ","sv;
        AppendCsvField(line, best);
        ((line += ","sv) += date) += visiting ? ",1\r\n"sv : ",0\r\n"sv;
        break;
    }
    first_ = false;
    if (buffer_.size() >= kWriteBytes)
      Flush();
  }

  void End() {
    if (format_ == Format::kJson)
      buffer_ += "\n]\n"sv;
    if (marked_)
      buffer_ += "* in a visit now (brixo-sysop who)\n"sv;
    Flush();
  }

 private:
  static constexpr size_t kWriteBytes = size_t{1} << 16;

  void Flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

  // A number right-aligned in its column of the table, and the gap after it.
  void Number(std::string_view digits, size_t width) {
    buffer_.append(width - std::min(width, digits.size()), ' ');
    (buffer_ += digits) += "  "sv;
  }

  // A text aligned in its column of the table, and the gap after it; in the
  // table that fits the line cut to the column (made in `scratch`, which
  // `text` may lie in).
  void Text(std::string_view text, size_t width, bool right, std::string& scratch) {
    size_t characters = Utf8Length(text);
    if (format_ == Format::kTable && characters > width) {
      scratch = Cut(text, width);
      text = scratch;
      characters = Utf8Length(text);
    }
    const size_t pad = width - std::min(width, characters);
    if (right)
      buffer_.append(pad, ' ');
    buffer_ += text;
    if (!right)
      buffer_.append(pad, ' ');
    buffer_ += "  "sv;
  }

  // A number in decimal; valid until the next call.
  std::string_view Digits(int64_t number) {
    const auto end = std::to_chars(digits_.data(), digits_.data() + digits_.size(), number).ptr;
    return {digits_.data(), static_cast<size_t>(end - digits_.data())};
  }

  Format format_;
  Widths widths_;
  Dates& dates_;
  const std::vector<size_t>& visiting_;
  std::ostream& out_;
  bool first_ = true;
  bool marked_ = false;
  std::string buffer_, name_, money_, best_;
  std::array<char, 24> digits_{};
};

// The ranked records sorted again by the key `key_of` makes of a record's
// bytes, the rank the tie, and listed in that order.
template <size_t Words, typename Ranked, typename KeyOf>
void ListResorted(const SortSpace& sort, Ranked& ranked, KeyOf key_of, Format format,
                  const Widths& widths, Dates& dates, const std::vector<size_t>& visiting,
                  std::ostream& out) {
  ListSort<Words, KeyOf> sorted(sort, KeyOrder{}, ListCodec<Words, KeyOf>{key_of});
  ListItem<2> in;
  for (uint32_t rank = 1; ranked.Next(in); ++rank) {
    ListItem<Words> item;
    item.key = key_of(RecordBytes(in.record));
    item.tie = rank;
    item.index = in.index;
    item.record = in.record;
    sorted.Add(item);
  }
  sorted.Finish();
  Rows rows(format, widths, dates, visiting, out);
  for (ListItem<Words> item; sorted.Next(item);)
    rows.Add(item.tie, item.index, RecordBytes(item.record));
  rows.End();
}

std::string DateField(uint16_t packed) {
  std::string text;
  return PackedDateText(packed, text) ? text : "";
}

}  // namespace

FileError ListPlayers(SortKey key, Format format, const SortSpace& sort, std::ostream& out) {
  // The tournament order first (most money, a tie to the lower record); a
  // --sort then sorts that again with the rank as the tie.
  ListSort<2, RankKey> ranked(sort);
  Widths widths;
  ScanInfo info;
  std::string scratch;  // kept from record to record
  const FileError err = ScanPlayers(
      [&](size_t index, std::string_view record) {
        ListItem<2> item;
        item.key = RankKey{}(record);
        item.tie = item.index = static_cast<uint32_t>(index);
        std::memcpy(item.record.data(), record.data(), kRecordSize);
        ranked.Add(item);
        widths.Take(record, scratch);
      },
      info);
  if (err != kFileOk)
    return err;
  widths.rank = widths.record = std::to_string(info.records).size();
  widths.rank = std::max<size_t>(widths.rank, 4);
  // A record in a visit is marked "*" in its column.
  const std::vector<size_t> visiting = RecordsInVisit();
  widths.record = std::max<size_t>(widths.record + (visiting.empty() ? 0 : 1), 6);
  ranked.Finish();
  Dates dates;
  switch (key) {
    case SortKey::kRank: {
      Rows rows(format, widths, dates, visiting, out);
      ListItem<2> item;
      for (uint32_t rank = 1; ranked.Next(item); ++rank)
        rows.Add(rank, item.index, RecordBytes(item.record));
      rows.End();
      break;
    }
    // Plays, best and dates go from the most to the least; a date that
    // cannot be unpacked comes last.
    case SortKey::kName:
      ListResorted<6>(
          sort, ranked, [](std::string_view r) { return NameFirst(NameOf(r)); }, format, widths,
          dates, visiting, out);
      break;
    case SortKey::kBest:
      ListResorted<2>(
          sort, ranked,
          [](std::string_view r) { return MostAmountFirst(r.substr(kBestAt, kMoneyWidth)); },
          format, widths, dates, visiting, out);
      break;
    case SortKey::kPlays:
      ListResorted<1>(
          sort, ranked,
          [](std::string_view r) {
            return std::array<uint64_t, 1>{
                MostNumberFirst(static_cast<int16_t>(GetWord(r, kPlaysAt)))};
          },
          format, widths, dates, visiting, out);
      break;
    case SortKey::kDate:
      ListResorted<1>(
          sort, ranked,
          [&dates](std::string_view r) {
            return std::array<uint64_t, 1>{MostNumberFirst(dates.Key(GetWord(r, kDateAt)))};
          },
          format, widths, dates, visiting, out);
      break;
  }
  return kFileOk;
}

FileError ShowPlayer(size_t wanted, Clock& clock, std::ostream& out, bool& found) {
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
  else if (PlayedToday(record.LastDate, clock))
    date += " (played today: refused until tomorrow)";
  out << "Record:     " << number << " of " << info.records << "\n"
      << "Name:       \"" << ShownName(record.Name) << "\"\n"
      << "ANSI:       " << record.AnsiFlag << "\n"
      << "Plays:      " << record.Plays << "\n"
      << "Money:      " << amount(record.Money) << "\n"
      << "Best:       " << amount(record.Best) << "\n"
      << "Last date:  " << date << "\n";
  if (RecordInVisit(number, 1) != 0) {
    out << "In a visit: ";
    const std::vector<Visit> visits = VisitsNow();
    const auto visit = std::find_if(visits.begin(), visits.end(),
                                    [&](const Visit& v) { return v.record == number; });
    if (visit != visits.end() && visit->note)
      out << "since " << LocalIsoTime(visit->note->since) << " on " << ShownUtf8(visit->note->node)
          << "\n";
    else
      out << "now, on a node\n";
  }
  return kFileOk;
}

}  // namespace brixo::sysop
