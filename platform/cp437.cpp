#include "platform/cp437.h"

#include <strings.h>

#include <array>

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

}  // namespace brixo
