// The PC character set as UTF-8, for showing console cells on a modern
// terminal and for callers whose terminals speak UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brixo {

// The glyph of a CP437 byte as UTF-8; never a control character.
std::string_view Cp437ToUtf8(uint8_t ch);

inline constexpr char kControlShown = '?';

// A byte of an outside text as it may be sent or written out: a control
// character (0-31, 127) becomes kControlShown, any other byte stays.
constexpr char ShownByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127 ? kControlShown : c;
}

// What the caller's terminal is sent: CP437 bytes as they stand, or UTF-8.
enum class Charset { kCp437, kUtf8 };

// A byte of a CP437 stream (texts with their escapes) as UTF-8: the controls
// that terminals act on (NUL, BEL, BS, HT, LF, FF, CR, ESC) pass unchanged, so
// colours, cursor moves and line ends stay as they are; every other byte is
// its glyph, as a PC shows it.
std::string_view Cp437StreamToUtf8(uint8_t ch);

// BRIXO_CHARSET's value: "cp437", or "utf8" / "utf-8", in any case; unset or
// empty is cp437. Nothing for any other value.
std::optional<Charset> ParseCharset(const char* value);

}  // namespace brixo
