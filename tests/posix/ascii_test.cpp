// ASCII case: the letters alone change, every other byte stays.
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/ascii.h"

namespace brixo {
namespace {

TEST(AsciiCaseTest, OnlyTheLettersChange) {
  struct Case {
    std::string text, upper, lower;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Door32.Sys", "DOOR32.SYS", "door32.sys"},
      // The neighbours of the ranges: @ [ ` { stay.
      {"@AZ[`az{", "@AZ[`AZ{", "@az[`az{"},
      // CP437 letters (\x81 u-umlaut, \x9a U-umlaut) and a NUL keep their bytes.
      {std::string("\x81\x9a\0x", 4), std::string("\x81\x9a\0X", 4), std::string("\x81\x9a\0x", 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AsciiUpper(c.text), c.upper) << c.text;
    EXPECT_EQ(AsciiLower(c.text), c.lower) << c.text;
  }
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_EQ(AsciiUpper(c), AsciiUpper(std::string(1, c))[0]) << b;
    EXPECT_EQ(AsciiLower(c), AsciiLower(std::string(1, c))[0]) << b;
  }
}

}  // namespace
}  // namespace brixo
