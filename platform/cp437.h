// The PC character set as UTF-8, for showing console cells on a modern
// terminal and for callers whose terminals speak UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// Names are CP437 as the old BBS packages write them, or UTF-8 as the
// packages of today write non-ASCII handles. A name is taken as UTF-8 when it
// is valid UTF-8 holding at least one multi-byte sequence ("Zo\xC3\xAB");
// every other name is CP437 bytes. The record keeps the bytes either way.
bool IsUtf8Name(std::string_view bytes);
// The length of the valid UTF-8 sequence at the start of `text` (1 to 4),
// or 0 when none starts there (an overlong form, a surrogate, a stray
// continuation byte, a sequence cut short).
size_t Utf8SequenceAt(std::string_view text);
// A character of a UTF-8 name (one sequence) as a CP437 cell shows it: the
// byte with that glyph, or kControlShown when CP437 has none.
char Cp437Glyph(std::string_view character);
// A UTF-8 name as CP437 cells show it: a character a cell each, its
// Cp437Glyph; ASCII as it stands.
std::string Utf8NameInCp437(std::string_view name);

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
