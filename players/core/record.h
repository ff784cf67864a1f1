// One 96-byte record of the player file, little-endian, blank-padded texts:
// the one place its layout is written down, for every reader and writer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brixo {

inline constexpr size_t kRecordSize = 96;
inline constexpr size_t kNameWidth = 40;
inline constexpr size_t kMoneyWidth = 25;
// Where the fields lie, for edits that keep every other byte.
inline constexpr size_t kNameAt = 0;
inline constexpr size_t kAnsiAt = 40;
inline constexpr size_t kPlaysAt = 42;
inline constexpr size_t kMoneyAt = 44;
inline constexpr size_t kBestAt = 69;
inline constexpr size_t kDateAt = 94;
// Records per read where the player file is read in blocks (the search, the
// listing, the reset): the same memory whatever the file's size, and few
// system calls. 48 KB: a block read again and again stays in the pages it
// touched first, where a larger one costs a start a page fault for every
// 4 KB of the file it reads.
inline constexpr size_t kBlockRecords = 512;

struct PlayerRecord {
  std::string Name;  // trailing blanks removed
  int16_t AnsiFlag = 0;
  int16_t Plays = 0;
  std::string Money;  // trailing blanks removed
  std::string Best;   // trailing blanks removed
  uint16_t LastDate = 0;
};

// A little-endian 16-bit field.
uint16_t GetWord(std::string_view bytes, size_t at);
void PutWord(std::string& bytes, size_t at, uint16_t value);

std::array<char, kRecordSize> EncodeRecord(const PlayerRecord& record);
PlayerRecord DecodeRecord(std::string_view bytes);  // bytes.size() >= 96
// A text padded with blanks or cut to width.
std::string PadField(std::string_view text, size_t width);
std::string TrimRight(std::string_view text);

inline constexpr const char* kPlayerFile = "buser.dat";
inline constexpr const char* kGameDataFile = "brixo.dat";

}  // namespace brixo
