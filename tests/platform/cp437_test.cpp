/*
 * Checks the conversion between CP437 bytes and UTF-8 text, the parsing of charset names and the
 * test that tells a UTF-8 name from a CP437 one. The whole byte range is run through both
 * conversions, with DecodeOne as an independent decoder that proves each output to be a single
 * character. The glyph conversion and the stream conversion differ just for the control bytes that
 * the stream passes through unchanged.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/cp437.h"

namespace brixo {
namespace {

// The one code point of a UTF-8 text, or -1 when it is not exactly one valid one.
long DecodeOne(std::string_view s) {
  if (s.empty())
    return -1;
  const auto b0 = static_cast<unsigned char>(s[0]);
  // The leading bits of the first byte give the length: 110 is 6 and means two bytes, 1110 is 14
  // and means three, 11110 is 30 and means four. A continuation byte in first place matches none
  // of them and yields 0.
  size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  if (len == 0 || s.size() != len)
    return -1;
  // Strips the length bits from the first byte: for two bytes the mask is 0x3F >> 1 = 0x1F. C2 A0
  // then gives 2, and 2 << 6 | 0x20 makes 0xA0.
  long cp = len == 1 ? b0 : b0 & (0x3F >> (len - 1));
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b >> 6) != 2)
      return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The smallest code point that needs each length, indexed by that length. C0 AF decodes to 0x2F,
  // below 0x80, so it is overlong and refused.
  static constexpr long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  return cp < kMin[len] ? -1 : cp;
}

TEST(Cp437, EveryByteIsOnePrintableCodePointAndOnlyNulRepeatsAnother) {
  std::map<long, int> seen;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const long cp = DecodeOne(Cp437ToUtf8(static_cast<uint8_t>(b)));
    ASSERT_GE(cp, 0);
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) << "control code point " << cp;
    // Byte 0 shows as a space, just as byte 0x20 does, so it is left out of the check for repeats.
    if (b != 0) {
      EXPECT_TRUE(seen.emplace(cp, b).second) << "same as byte " << seen[cp];
    }
  }
  EXPECT_EQ(Cp437ToUtf8(0), " ");
}

TEST(Cp437, GlyphsOfThePcCharacterSet) {
  const std::map<int, std::string> want = {
      {0x01, "☺"}, {0x02, "☻"},        {0x03, "♥"}, {0x07, "•"}, {0x0D, "♪"}, {0x10, "►"},
      {0x1A, "→"}, {0x1B, "←"},        {0x1F, "▼"}, {0x41, "A"}, {0x7F, "⌂"}, {0x80, "Ç"},
      {0x9B, "¢"}, {0x9D, "¥"},        {0x9E, "₧"}, {0xB0, "░"}, {0xB3, "│"}, {0xBA, "║"},
      {0xC4, "─"}, {0xC9, "╔"},        {0xCD, "═"}, {0xD9, "┘"}, {0xDB, "█"}, {0xDC, "▄"},
      {0xDF, "▀"}, {0xE1, "ß"},        {0xE6, "µ"}, {0xF9, "∙"}, {0xFA, "·"}, {0xFB, "√"},
      {0xFE, "■"}, {0xFF, "\xC2\xA0"},
  };
  for (const auto& [b, glyph] : want) {
    EXPECT_EQ(Cp437ToUtf8(static_cast<uint8_t>(b)), glyph) << "byte " << b;
  }
}

TEST(Cp437, StreamKeepsTheControlsTerminalsActOnAndSendsEveryOtherByteAsItsGlyph) {
  // Built from a list of characters because a string literal would end at the leading NUL and
  // leave the set empty.
  const std::string controls = {'\0', '\a', '\b', '\t', '\n', '\f', '\r', '\x1b'};
  for (int b = 0; b < 256; ++b) {
    const auto ch = static_cast<uint8_t>(b);
    const bool control = controls.find(static_cast<char>(b)) != std::string::npos;
    EXPECT_EQ(Cp437StreamToUtf8(ch),
              control ? std::string(1, static_cast<char>(b)) : std::string(Cp437ToUtf8(ch)))
        << "byte " << b;
  }
}

TEST(Cp437, CharsetNames) {
  struct Case {
    const char* value;
    std::optional<Charset> charset;
  };
  // An unset or empty value means CP437. Case does not matter and the hyphen in UTF-8 is optional,
  // but nothing is trimmed: "utf8 " with its space is unknown.
  const Case cases[] = {
      {nullptr, Charset::kCp437}, {"", Charset::kCp437},    {"cp437", Charset::kCp437},
      {"CP437", Charset::kCp437}, {"utf8", Charset::kUtf8}, {"UTF-8", Charset::kUtf8},
      {"Utf-8", Charset::kUtf8},  {"latin1", std::nullopt}, {"utf8 ", std::nullopt},
      {"437", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseCharset(c.value), c.charset) << (c.value ? c.value : "(unset)");
}

// A name is UTF-8 when it is valid UTF-8 with a multi-byte sequence; ASCII,
// and anything a strict decoder refuses, is CP437.
TEST(Cp437, WhichNamesAreUtf8) {
  const std::pair<std::string, bool> cases[] = {
      {"Zo\xC3\xAB", true},
      {"\xD0\x94\xD0\xBC", true},        // Cyrillic
      {"\xF0\x9F\x83\x8F Joker", true},  // a four-byte sequence
      {"Ann", false},                    // ASCII alone
      {"", false},
      {"J\x81rgen", false},         // CP437
      {"Zo\xC3", false},            // cut short
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xC3\xAB\xAB", false},      // a stray continuation byte
  };
  for (const auto& [name, utf8] : cases)
    EXPECT_EQ(IsUtf8Name(name), utf8) << name;
  // Each character a cell: its CP437 glyph, or "?" where CP437 has none.
  EXPECT_EQ(Utf8NameInCp437("Zo\xC3\xAB \xD0\x94 \xE2\x94\x80"), "Zo\x89 ? \xC4");
  // The lookup in the other direction must choose 0x20 for a space, not byte 0, which has the same
  // glyph.
  EXPECT_EQ(Cp437Glyph(" "), ' ');
}

}  // namespace
}  // namespace brixo
