/*
 * Converts a PlayerRecord to its fixed bytes and back, at the offsets set in the header.
 * EncodeRecord pads or cuts each text to its width and splits each number into two bytes;
 * DecodeRecord reads the same positions and drops the trailing blanks. The word helpers check no
 * bounds, so both bytes at the given offset must exist.
 */
#include "players/core/record.h"

#include <algorithm>
#include <span>

namespace brixo {
namespace {

// Shifts and masks fix the byte order whatever the host's: 0x0102 is stored as 02 01.
void PutWord(std::span<char> out, size_t at, uint16_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>(value >> 8);
}

void PutText(std::array<char, kRecordSize>& out, size_t at, std::string_view text, size_t width) {
  const std::string field = PadField(text, width);
  std::copy(field.begin(), field.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

uint16_t GetWord(std::string_view bytes, size_t at) {
  // A plain char may be signed; without this cast a low byte of 0xFF would spread its sign over
  // the high byte.
  const auto lo = static_cast<unsigned char>(bytes[at]);
  const auto hi = static_cast<unsigned char>(bytes[at + 1]);
  return static_cast<uint16_t>(lo | (hi << 8));
}

void PutWord(std::string& bytes, size_t at, uint16_t value) {
  PutWord(std::span<char>(bytes), at, value);
}

std::string PadField(std::string_view text, size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

// Leading blanks stay; a text of blanks only gives an empty string.
std::string TrimRight(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

std::array<char, kRecordSize> EncodeRecord(const PlayerRecord& record) {
  std::array<char, kRecordSize> out{};
  PutText(out, kNameAt, record.Name, kNameWidth);
  // The cast keeps the bits: -1 is stored as FF FF, and DecodeRecord's cast to int16_t brings -1
  // back.
  PutWord(out, kAnsiAt, static_cast<uint16_t>(record.AnsiFlag));
  PutWord(out, kPlaysAt, static_cast<uint16_t>(record.Plays));
  PutText(out, kMoneyAt, record.Money, kMoneyWidth);
  PutText(out, kBestAt, record.Best, kMoneyWidth);
  PutWord(out, kDateAt, record.LastDate);
  return out;
}

PlayerRecord DecodeRecord(std::string_view bytes) {
  PlayerRecord record;
  record.Name = TrimRight(bytes.substr(kNameAt, kNameWidth));
  record.AnsiFlag = static_cast<int16_t>(GetWord(bytes, kAnsiAt));
  record.Plays = static_cast<int16_t>(GetWord(bytes, kPlaysAt));
  record.Money = TrimRight(bytes.substr(kMoneyAt, kMoneyWidth));
  record.Best = TrimRight(bytes.substr(kBestAt, kMoneyWidth));
  record.LastDate = GetWord(bytes, kDateAt);
  return record;
}

}  // namespace brixo
