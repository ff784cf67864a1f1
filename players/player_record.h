// One 96-byte record of the player file, little-endian, blank-padded texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brixo {

inline constexpr size_t kRecordSize = 96;
inline constexpr size_t kNameWidth = 40;
inline constexpr size_t kMoneyWidth = 25;
// Records per read where the player file is read in blocks (the search, the
// listing, the reset): few system calls, and the same memory whatever the
// file's size.
inline constexpr size_t kBlockRecords = 4096;

struct PlayerRecord {
  std::string Name;  // trailing blanks removed
  int16_t AnsiFlag = 0;
  int16_t Plays = 0;
  std::string Money;  // trailing blanks removed
  std::string Best;   // trailing blanks removed
  uint16_t LastDate = 0;
};

std::array<char, kRecordSize> EncodeRecord(const PlayerRecord& record);
PlayerRecord DecodeRecord(std::string_view bytes);  // bytes.size() >= 96
// A text padded with blanks or cut to width.
std::string PadField(std::string_view text, size_t width);
std::string TrimRight(std::string_view text);

inline constexpr const char* kPlayerFile = "buser.dat";
inline constexpr const char* kGameDataFile = "brixo.dat";

}  // namespace brixo
