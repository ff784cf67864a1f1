/*
 * Converts a PlayerRecord to and from its fixed 96-byte form. Encoding and decoding share one set
 * of offsets and must change together, since nothing in the bytes marks where a field starts.
 */
#include "players/player_record.h"

#include <algorithm>

namespace brixo {
namespace {

// Each offset is the previous one plus that field's width: 40 + 2 + 2 = 44, 44 + 25 = 69, 69 + 25
// = 94, and the last word ends at 96. A changed width moves every field after it.
constexpr size_t kAnsiOffset = 40;
constexpr size_t kPlaysOffset = 42;
constexpr size_t kMoneyOffset = 44;
constexpr size_t kBestOffset = 69;
constexpr size_t kDateOffset = 94;

void PutWord(std::array<char, kRecordSize>& out, size_t at, uint16_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>(value >> 8);
}

uint16_t GetWord(std::string_view bytes, size_t at) {
  // Without the unsigned step a byte of 0xC8 could sign-extend and turn 200 into 0xFFC8.
  const auto lo = static_cast<unsigned char>(bytes[at]);
  const auto hi = static_cast<unsigned char>(bytes[at + 1]);
  return static_cast<uint16_t>(lo | (hi << 8));
}

void PutText(std::array<char, kRecordSize>& out, size_t at, std::string_view text, size_t width) {
  const std::string field = PadField(text, width);
  std::copy(field.begin(), field.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::string PadField(std::string_view text, size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

std::string TrimRight(std::string_view text) {
  // Strips blanks only, so zero bytes stay; a field of nothing but blanks becomes empty.
  const size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

std::array<char, kRecordSize> EncodeRecord(const PlayerRecord& record) {
  std::array<char, kRecordSize> out{};
  PutText(out, 0, record.Name, kNameWidth);
  // The cast keeps the bit pattern, so -1 is stored as FF FF and decodes to -1 again.
  PutWord(out, kAnsiOffset, static_cast<uint16_t>(record.AnsiFlag));
  PutWord(out, kPlaysOffset, static_cast<uint16_t>(record.Plays));
  PutText(out, kMoneyOffset, record.Money, kMoneyWidth);
  PutText(out, kBestOffset, record.Best, kMoneyWidth);
  PutWord(out, kDateOffset, record.LastDate);
  return out;
}

PlayerRecord DecodeRecord(std::string_view bytes) {
  PlayerRecord record;
  record.Name = TrimRight(bytes.substr(0, kNameWidth));
  record.AnsiFlag = static_cast<int16_t>(GetWord(bytes, kAnsiOffset));
  record.Plays = static_cast<int16_t>(GetWord(bytes, kPlaysOffset));
  record.Money = TrimRight(bytes.substr(kMoneyOffset, kMoneyWidth));
  record.Best = TrimRight(bytes.substr(kBestOffset, kMoneyWidth));
  record.LastDate = GetWord(bytes, kDateOffset);
  return record;
}

}  // namespace brixo
