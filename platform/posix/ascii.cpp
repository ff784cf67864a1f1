/*
 * Changes case and reads hex digits by plain range comparison, so the locale plays no part; the
 * string forms convert a copy byte by byte through the char forms.
 */
#include "platform/posix/ascii.h"

namespace brixo {

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = AsciiUpper(c);
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = AsciiLower(c);
  return out;
}

int HexDigitValue(char c, bool upper_too) {
  if (c >= '0' && c <= '9')
    return c - '0';
  // For 'c' this gives 99 - 97 + 10 = 12.
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (upper_too && c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace brixo
