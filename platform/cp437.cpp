#include "platform/cp437.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <utility>

namespace brixo {
namespace {

// Every byte as the PC shows it in a text cell: controls are glyphs, 0x00 is a
// blank and 0xFF a no-break space.
// clang-format off
constexpr std::array<std::string_view, 256> kGlyphs = {
    /* 00 */ " ", "☺", "☻", "♥", "♦", "♣", "♠", "•",
    /* 08 */ "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    /* 10 */ "►", "◄", "↕", "‼", "¶", "§", "▬", "↨",
    /* 18 */ "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    /* 20 */ " ", "!", "\"", "#", "$", "%", "&", "'",
    /* 28 */ "(", ")", "*", "+", ",", "-", ".", "/",
    /* 30 */ "0", "1", "2", "3", "4", "5", "6", "7",
    /* 38 */ "8", "9", ":", ";", "<", "=", ">", "?",
    /* 40 */ "@", "A", "B", "C", "D", "E", "F", "G",
    /* 48 */ "H", "I", "J", "K", "L", "M", "N", "O",
    /* 50 */ "P", "Q", "R", "S", "T", "U", "V", "W",
    /* 58 */ "X", "Y", "Z", "[", "\\", "]", "^", "_",
    /* 60 */ "`", "a", "b", "c", "d", "e", "f", "g",
    /* 68 */ "h", "i", "j", "k", "l", "m", "n", "o",
    /* 70 */ "p", "q", "r", "s", "t", "u", "v", "w",
    /* 78 */ "x", "y", "z", "{", "|", "}", "~", "⌂",
    /* 80 */ "Ç", "ü", "é", "â", "ä", "à", "å", "ç",
    /* 88 */ "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    /* 90 */ "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù",
    /* 98 */ "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    /* A0 */ "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º",
    /* A8 */ "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    /* B0 */ "░", "▒", "▓", "│", "┤", "╡", "╢", "╖",
    /* B8 */ "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    /* C0 */ "└", "┴", "┬", "├", "─", "┼", "╞", "╟",
    /* C8 */ "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    /* D0 */ "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫",
    /* D8 */ "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    /* E0 */ "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ",
    /* E8 */ "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    /* F0 */ "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈",
    /* F8 */ "°", "∙", "·", "√", "ⁿ", "²", "■", "\xC2\xA0",
};
// clang-format on

// Bytes 0-31 as themselves, for the controls that pass through a stream.
constexpr std::array<char, 32> kControlBytes = [] {
  std::array<char, 32> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i);
  return bytes;
}();

constexpr bool ActsAsControl(uint8_t ch) {
  switch (ch) {
    case 0:
    case 7:
    case 8:
    case 9:
    case 10:
    case 12:
    case 13:
    case 27:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string_view Cp437ToUtf8(uint8_t ch) {
  return kGlyphs[ch];
}

std::string_view Cp437StreamToUtf8(uint8_t ch) {
  if (ActsAsControl(ch))
    return {&kControlBytes[ch], 1};
  return kGlyphs[ch];
}

std::optional<Charset> ParseCharset(const char* value) {
  if (value == nullptr || *value == '\0')
    return Charset::kCp437;
  if (strcasecmp(value, "cp437") == 0)
    return Charset::kCp437;
  if (strcasecmp(value, "utf8") == 0 || strcasecmp(value, "utf-8") == 0)
    return Charset::kUtf8;
  return std::nullopt;
}

size_t Utf8SequenceAt(std::string_view text) {
  if (text.empty())
    return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80)
    return 1;
  // The lead byte gives the length and the range of the second byte, which
  // rules out overlong forms, surrogates and code points past U+10FFFF.
  size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  }
  if (n == 0 || text.size() < n)
    return 0;
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF))
      return 0;
  }
  return n;
}

bool IsUtf8Name(std::string_view bytes) {
  bool multibyte = false;
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = Utf8SequenceAt(bytes.substr(at));
    if (n == 0)
      return false;
    multibyte = multibyte || n > 1;
    at += n;
  }
  return multibyte;
}

char Cp437Glyph(std::string_view character) {
  // Sorted by glyph once, downwards before the sort so that a blank is 0x20
  // rather than the NUL shown as one.
  static const auto kByGlyph = [] {
    std::array<std::pair<std::string_view, char>, 256> table{};
    for (size_t b = 0; b < table.size(); ++b)
      table[b] = {kGlyphs[255 - b], static_cast<char>(255 - b)};
    std::stable_sort(table.begin(), table.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return table;
  }();
  const auto found = std::lower_bound(
      kByGlyph.begin(), kByGlyph.end(), character,
      [](const auto& entry, std::string_view glyph) { return entry.first < glyph; });
  return found != kByGlyph.end() && found->first == character ? found->second : kControlShown;
}

std::string Utf8NameInCp437(std::string_view name) {
  std::string out;
  for (size_t at = 0; at < name.size();) {
    const size_t n = std::max<size_t>(Utf8SequenceAt(name.substr(at)), 1);
    out += n == 1 ? name[at] : Cp437Glyph(name.substr(at, n));
    at += n;
  }
  return out;
}

}  // namespace brixo
