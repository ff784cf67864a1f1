/*
 * Checks the 96-byte form in which a player is stored, by encoding known values, comparing the
 * bytes slice by slice and decoding them again. Texts have a fixed width, filled with blanks on
 * the right or cut, and decoding takes the trailing blanks off. The padding and trimming helpers
 * are also tested by themselves.
 */
#include <gtest/gtest.h>

#include <string>

#include "players/core/record.h"

namespace brixo {
namespace {

TEST(PlayerRecordTest, EncodesEveryFieldAtItsOffset) {
  PlayerRecord r;
  r.Name = "Jane Doe";
  r.AnsiFlag = 1;
  r.Plays = -2;
  r.Money = "1500.75";
  r.Best = "123456";
  r.LastDate = 0xA1C2;
  const auto out = EncodeRecord(r);
  const std::string bytes(out.begin(), out.end());
  ASSERT_EQ(bytes.size(), 96u);
  EXPECT_EQ(bytes.substr(0, 40), "Jane Doe" + std::string(32, ' '));
  // Both numbers are 16 bits, low byte first: 1 is 01 00, and -2, or 0xFFFE, is FE FF. The length
  // 4 keeps the NUL in the expected string.
  EXPECT_EQ(bytes.substr(40, 4), std::string("\x01\x00\xFE\xFF", 4));
  EXPECT_EQ(bytes.substr(44, 25), "1500.75" + std::string(18, ' '));
  EXPECT_EQ(bytes.substr(69, 25), "123456" + std::string(19, ' '));
  EXPECT_EQ(bytes.substr(94, 2), "\xC2\xA1");

  const PlayerRecord back = DecodeRecord(bytes);
  EXPECT_EQ(back.Name, "Jane Doe");
  EXPECT_EQ(back.AnsiFlag, 1);
  EXPECT_EQ(back.Plays, -2);
  EXPECT_EQ(back.Money, "1500.75");
  EXPECT_EQ(back.Best, "123456");
  EXPECT_EQ(back.LastDate, 0xA1C2);
}

TEST(PlayerRecordTest, LongTextsAreCutAndLeadingBlanksKept) {
  PlayerRecord r;
  // Two blanks and 45 letters make 47 characters; the cut at 40 leaves the blanks and 38 letters.
  r.Name = "  " + std::string(45, 'x');
  r.Money = std::string(30, '9');
  const auto out = EncodeRecord(r);
  const PlayerRecord back = DecodeRecord(std::string_view(out.data(), out.size()));
  EXPECT_EQ(back.Name, "  " + std::string(38, 'x'));
  EXPECT_EQ(back.Money, std::string(25, '9'));
  EXPECT_EQ(back.Best, "");
}

TEST(PlayerRecordTest, PadAndTrim) {
  EXPECT_EQ(PadField("ab", 4), "ab  ");
  EXPECT_EQ(PadField("abcdef", 4), "abcd");
  EXPECT_EQ(PadField("", 2), "  ");
  EXPECT_EQ(TrimRight(" a b  "), " a b");
  EXPECT_EQ(TrimRight("    "), "");
  EXPECT_EQ(TrimRight(""), "");
}

}  // namespace
}  // namespace brixo
