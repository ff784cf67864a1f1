/*
 * Feeds bytes to the console's escape-sequence interpreter and checks the cursor, cells, colours
 * and bell count that result. Bytes go in one at a time, so the state of a half-read sequence has
 * to live in the Console between calls. A table covers well-formed and malformed sequences, each
 * on a new Console. Further tests cover input that arrives in pieces, the separation from colours
 * set directly, and a long random stream that must leave cursor and colours in range.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/console.h"

namespace brixo {
namespace {

void Feed(Console& c, std::string_view bytes) {
  // The cast gives bytes above 127 their unsigned value on platforms where char is signed.
  for (char ch : bytes)
    c.AnsiWrite(static_cast<uint8_t>(ch));
}

struct CellWant {
  int row;
  int col;
  char ch;
  uint8_t attr;
};

struct AnsiCase {
  const char* name;
  std::string input;
  int row;  // cursor afterwards
  int col;
  std::vector<CellWant> cells;
  int fg = -1;  // console colour pair afterwards; -1: not checked
  int bg = -1;
  int bells = 0;
};

TEST(ConsoleAnsi, EscapesMoveTheCursorAndColourTheCells) {
  // Red and blue change places between ANSI and PC numbers: 31 gives 4 and 34 gives 1. Bold adds
  // 8, making red 12, and blink adds 16, making green 18. In an attribute such as 0x17 the high
  // digit is the background. Row 25 is the status row: an absolute move reaches it, but moving
  // down stops at 24 and 2J leaves it alone. One input is split into two literals because the A
  // after \x01 would otherwise be read as a hex digit.
  const std::vector<AnsiCase> cases = {
      {"plain text", "AB", 1, 3, {{1, 1, 'A', 0x07}, {1, 2, 'B', 0x07}}, 7, 0},
      {"bold red on blue", "\x1b[1;31;44mX", 1, 2, {{1, 1, 'X', Attribute(12, 1)}}, 12, 1},
      {"blink adds 16", "\x1b[5;32mX", 1, 2, {{1, 1, 'X', Attribute(18, 0)}}, 18, 0},
      {"reverse swaps", "\x1b[33;41;7mX", 1, 2, {{1, 1, 'X', Attribute(4, 6)}}},
      {"reset", "\x1b[1;5;7;35;46m\x1b[0mX", 1, 2, {{1, 1, 'X', 0x07}}, 7, 0},
      {"empty SGR resets", "\x1b[1;35m\x1b[mX", 1, 2, {{1, 1, 'X', 0x07}}},
      {"ANSI order to PC colours",
       "\x1b[30mK\x1b[31mR\x1b[32mG\x1b[33mY\x1b[34mB\x1b[35mM\x1b[36mC\x1b[37mW\x1b[47m",
       1,
       9,
       {{1, 1, 'K', 0},
        {1, 2, 'R', 4},
        {1, 3, 'G', 2},
        {1, 4, 'Y', 6},
        {1, 5, 'B', 1},
        {1, 6, 'M', 5},
        {1, 7, 'C', 3},
        {1, 8, 'W', 7}}},
      {"unknown SGR codes are skipped", "\x1b[4;36;99mX", 1, 2, {{1, 1, 'X', 3}}},
      {"colour persists over line ends", "\x1b[36mA\r\nB", 2, 2, {{1, 1, 'A', 3}, {2, 1, 'B', 3}}},
      {"CUP", "\x1b[5;10HX", 5, 11, {{5, 10, 'X', 0x07}}},
      {"CUP home", "abc\x1b[H", 1, 1, {}},
      {"CUP f, row omitted", "\x1b[;7f", 1, 7, {}},
      {"CUP zeros", "\x1b[0;0H", 1, 1, {}},
      {"CUP clamped", "\x1b[99;99H", 25, 80, {}},
      {"up", "\x1b[10;10H\x1b[3A", 7, 10, {}},
      {"up clamped", "\x1b[5;5H\x1b[9A", 1, 5, {}},
      {"down default 1", "\x1b[10;10H\x1b[B", 11, 10, {}},
      {"down stays in the text rows", "\x1b[10;10H\x1b[50B", 24, 10, {}},
      {"right clamped", "\x1b[5;75H\x1b[20C", 5, 80, {}},
      {"left", "\x1b[5;5H\x1b[2D", 5, 3, {}},
      {"left default 1", "\x1b[5;5H\x1b[D", 5, 4, {}},
      {"save and restore", "\x1b[3;4H\x1b[s\x1b[20;20HX\x1b[u", 3, 4, {{20, 20, 'X', 0x07}}},
      {"2J clears in the current background and homes",
       "ABC\x1b[44m\x1b[2J",
       1,
       1,
       {{1, 1, ' ', 0x17}, {24, 80, ' ', 0x17}, {25, 1, 'S', 0x70}}},
      {"1J is not obeyed", "ABC\x1b[1J", 1, 4, {{1, 1, 'A', 0x07}}},
      {"K erases to the end of the line",
       "ABCDEF\r\nGH\x1b[1;3H\x1b[41m\x1b[K",
       1,
       3,
       {{1, 2, 'B', 0x07}, {1, 3, ' ', 0x47}, {1, 80, ' ', 0x47}, {2, 1, 'G', 0x07}}},
      {"K after column 80 stays on the row",
       std::string(80, 'x') + "\x1b[K",
       1,
       80,
       {{1, 79, 'x', 0x07}, {1, 80, ' ', 0x07}, {2, 1, ' ', 0x07}}},
      {"BS", "AB\bC", 1, 3, {{1, 2, 'C', 0x07}}},
      {"LF keeps the column", "AB\nC", 2, 4, {{2, 3, 'C', 0x07}}},
      {"BEL", "A\x07", 1, 2, {{1, 1, 'A', 0x07}}, -1, -1, 1},
      {"other bytes are glyphs",
       "\x01\x09\xff",
       1,
       4,
       {{1, 1, '\x01', 0x07}, {1, 2, '\x09', 0x07}, {1, 3, '\xff', 0x07}}},
      {"private sequence dropped", "\x1b[?7hA", 1, 2, {{1, 1, 'A', 0x07}}},
      {"unknown final dropped", "\x1b[5ZA", 1, 2, {{1, 1, 'A', 0x07}}},
      {"ESC without [ dropped with its byte", "\x1bXA", 1, 2, {{1, 1, 'A', 0x07}}},
      {"stray byte ends a sequence",
       "\x1b[3;4\x01"
       "A",
       1,
       2,
       {{1, 1, 'A', 0x07}}},
      {"control inside a sequence still acts", "AB\x1b[3\rC", 1, 2, {{1, 1, 'C', 0x07}}},
      {"ESC restarts a sequence", "\x1b[3\x1b[2;2HA", 2, 3, {{2, 2, 'A', 0x07}}},
      {"overlong parameters swallowed to the final",
       "\x1b[" + std::string(40, '1') + "mA",
       1,
       2,
       {{1, 1, 'A', 0x07}}},
  };
  for (const AnsiCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    Console c;
    // Row 25 is filled before the input, so that the 2J case can show that its text and colour
    // survive.
    c.WriteStatusRow("S", 0x70);
    Feed(c, tc.input);
    EXPECT_EQ(c.Row(), tc.row);
    EXPECT_EQ(c.Col(), tc.col);
    for (const CellWant& w : tc.cells) {
      SCOPED_TRACE(testing::Message() << "cell " << w.row << "," << w.col);
      EXPECT_EQ(c.At(w.row, w.col).ch, static_cast<uint8_t>(w.ch));
      EXPECT_EQ(c.At(w.row, w.col).attr, w.attr);
    }
    if (tc.fg >= 0) {
      EXPECT_EQ(c.Foreground(), tc.fg);
    }
    if (tc.bg >= 0) {
      EXPECT_EQ(c.Background(), tc.bg);
    }
    EXPECT_EQ(c.Bells(), tc.bells);
  }
}

TEST(ConsoleAnsi, SequenceSplitAcrossCallsIsKept) {
  Console c;
  // The position 12;40 comes in three pieces, cut inside the row number and again after the
  // semicolon, so digits already read must be kept. The colour sequence further down is cut right
  // after ESC and once more before its final m.
  Feed(c, "\x1b[1");
  Feed(c, "2;");
  EXPECT_EQ(c.Row(), 1);
  EXPECT_EQ(c.At(1, 1).ch, ' ');  // nothing printed while the sequence is open
  Feed(c, "40H");
  Feed(c, "\x1b");
  Feed(c, "[1;33");
  Feed(c, "mZ");
  EXPECT_EQ(c.At(12, 40).ch, 'Z');
  // Yellow is 6 in the PC order, and bold adds 8 to make 14.
  EXPECT_EQ(c.At(12, 40).attr, Attribute(14, 0));
  EXPECT_EQ(c.Col(), 41);
}

TEST(ConsoleAnsi, DirectColourIsOverriddenOnlyWhenTheInterpreterWrites) {
  Console c;
  Feed(c, "\x1b[32m");
  // SetColour leaves the interpreter's own colour alone. The green from the sequence above comes
  // back as soon as the interpreter prints again, which the a shows.
  c.SetColour(15, 1);
  c.PutChar('d');  // the direct path keeps its own pair
  Feed(c, "a");
  EXPECT_EQ(c.At(1, 1).attr, Attribute(15, 1));
  EXPECT_EQ(c.At(1, 2).attr, Attribute(2, 0));
}

TEST(ConsoleAnsi, RandomBytesKeepTheModelValid) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937 rng(12345);
  // Bytes that build sequences are drawn often, so that many partial and
  // malformed sequences are met.
  const std::string alphabet = "\x1b\x1b\x1b[[[;;0123456789HfABCDsuJKm?\r\n\b\x07";
  std::uniform_int_distribution<int> any(0, 255);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  // About seven bytes in ten come from the alphabet, and the others are drawn from the full range
  // of 0 to 255.
  std::bernoulli_distribution structured(0.7);
  Console c;
  for (int i = 0; i < 200000; ++i) {
    const auto ch = structured(rng) ? static_cast<uint8_t>(alphabet[pick(rng)])
                                    : static_cast<uint8_t>(any(rng));
    c.AnsiWrite(ch);
    ASSERT_GE(c.Row(), 1);
    ASSERT_LE(c.Row(), kRows);
    ASSERT_GE(c.Col(), 1);
    ASSERT_LE(c.Col(), kColumns);
    ASSERT_GE(c.Foreground(), 0);
    // The highest foreground is 15 plus 16 for blink, which makes 31. Backgrounds have neither
    // bold nor blink and end at 7.
    ASSERT_LE(c.Foreground(), 31);
    ASSERT_GE(c.Background(), 0);
    ASSERT_LE(c.Background(), 7);
  }
  // Still obeys after all that.
  Feed(c, "\x18\x1b[0m\x1b[2J\x1b[3;3HQ");
  // The 0x18 sent first ends a sequence that the random bytes may have left open. The reset and
  // the clearing after it give a known colour and an empty screen, so Q must stand at row 3,
  // column 3 in 0x07.
  EXPECT_EQ(c.At(3, 3).ch, 'Q');
  EXPECT_EQ(c.At(3, 3).attr, 0x07);
}

}  // namespace
}  // namespace brixo
