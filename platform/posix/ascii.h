// ASCII case for names, paths and keywords: only a-z and A-Z change; CP437
// bytes above 127 have no case that the files or the sysop agree on.
#pragma once

#include <string>
#include <string_view>

namespace brixo {

char AsciiUpper(char c);
char AsciiLower(char c);
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);

// A hexadecimal digit's value, -1 for any other byte: 0-9 and a-f, and A-F
// too where the text's format allows either case.
int HexDigitValue(char c, bool upper_too = false);

}  // namespace brixo
