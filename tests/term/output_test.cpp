/*
 * Tests the output calls that draw on the local console and send the matching bytes to the caller.
 * Colour escapes are built against the pair last sent, kept in ctx.colour, so the bytes for a
 * colour depend on what went before. Local mode, AnsiEnabled, the charset and the recorded
 * LineStatus decide what reaches the line, and the tests set them one by one and compare Sent()
 * byte for byte with the console's cells and cursor. Text marked as coming from outside has its
 * control characters replaced on the way to the caller, while the program's own text keeps them.
 */
#include "term/output.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "support/visit.h"
#include "term/fossil.h"

namespace brixo {
namespace {

using test::FakeVisit;

std::string Esc(std::string_view body) {
  return std::string(1, kEsc) + std::string(body);
}

// Repeats whole strings because a line-drawing character takes several bytes in UTF-8, which the
// count form of the std::string constructor cannot repeat.
std::string Repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}

// Each row: colour pairs already sent, then one action and the bytes it must send.
TEST(Escapes, EachEscapeByteForByte) {
  using Pairs = std::vector<std::pair<int16_t, int16_t>>;
  struct Case {
    const char* what;
    Pairs before;
    std::function<void(Context&)> act;
    std::string expected;
  };
  auto colour = [](int16_t fg, int16_t bg) {
    // Empty text goes out as one blank, which is why the colour rows below end in a space.
    return [fg, bg](Context& ctx) { DualPrint(ctx, fg, bg, "", false); };
  };
  auto cursor = [](int16_t row, int16_t col) {
    return [row, col](Context& ctx) { MoveCursor(ctx, row, col); };
  };
  // With nothing sent yet both colours are named. After that only the changed part goes out: 7 to
  // 14 on the same background needs just 1;33, and 14 to 30 adds blink with 5;33. Bold or blink
  // can be dropped only through a reset, and since 0 also clears the colours, both must be named
  // again: 30 to 11 gives 0;1;36;40.
  const std::vector<Case> cases = {
      {"first 7 on 0", {}, colour(7, 0), Esc("[37;40m") + " "},
      {"first 15 on 1", {}, colour(15, 1), Esc("[1;37;44m") + " "},
      {"7 on 0 after 15 on 1", {{15, 1}}, colour(7, 0), Esc("[0;37;40m") + " "},
      {"same pair twice", {{7, 0}}, colour(7, 0), " "},
      {"14 on 0 after 7 on 0", {{7, 0}}, colour(14, 0), Esc("[1;33m") + " "},
      {"30 on 0 after 14 on 0", {{14, 0}}, colour(30, 0), Esc("[5;33m") + " "},
      {"11 on 0 after 30 on 0", {{30, 0}}, colour(11, 0), Esc("[0;1;36;40m") + " "},
      {"7 on 1 after 7 on 0", {{7, 0}}, colour(7, 1), Esc("[44m") + " "},
      {"row 5 column 7", {}, cursor(5, 7), Esc("[5;7H")},
      {"row 25 column 80", {}, cursor(25, 80), Esc("[25;80H")},
      {"clear, ANSI off, after 15 on 1",
       {{15, 1}},
       [](Context& ctx) {
         // Clearing sends its escapes even with ANSI off. The colour goes first, so that a
         // terminal that erases in its current background fills the screen with the new one.
         ctx.session.AnsiEnabled = 0;
         ClearScreen(ctx, 7, 0);
       },
       Esc("[0;37;40m") + Esc("[2J") + Esc("[H")},
  };
  for (const Case& c : cases) {
    FakeVisit v;
    for (auto [fg, bg] : c.before) {
      std::string ignored;
      // The escape is written to a string and not to the line, but the pair is remembered as sent.
      // Sent() therefore holds only what the action under test produced.
      AnsiColour(v.ctx, fg, bg, ignored);
    }
    c.act(v.ctx);
    EXPECT_EQ(v.Sent(), c.expected) << c.what;
  }
}

TEST(DualPrint, EmptyTextShowsAndSendsOneBlank) {
  FakeVisit v;
  v.ctx.session.AnsiEnabled = 0;
  v.ctx.io.console.SetCursor(3, 1);
  DualPrint(v.ctx, 7, 0, "", false);
  EXPECT_EQ(v.Sent(), " ");
  EXPECT_EQ(v.ctx.io.console.Col(), 2);
}

TEST(DualPrint, FullLineEndsWithCarriageReturnAlone) {
  // A terminal that wraps as soon as column 80 is filled already stands on the next row after 80
  // or 160 characters, so a line feed would leave an empty row. 79 and 81 end in the middle of a
  // row and need it.
  for (auto [length, ending] :
       {std::pair<size_t, std::string>{79, "\r\n"}, {80, "\r"}, {81, "\r\n"}, {160, "\r"}}) {
    FakeVisit v;
    v.ctx.session.AnsiEnabled = 0;
    const std::string text(length, 'x');
    DualPrint(v.ctx, 7, 0, text, true);
    EXPECT_EQ(v.Sent(), text + ending) << length;
  }
}

TEST(DualPrint, LineFeedReachesTheCallerOnly) {
  FakeVisit v;
  v.ctx.session.AnsiEnabled = 0;
  DualPrint(v.ctx, 7, 0, "ab\ncd", false);
  EXPECT_EQ(v.Sent(), "ab\ncd");
  // The console neither moves nor draws a glyph for the line feed, so cd follows ab directly.
  EXPECT_EQ(v.Row(1).substr(0, 5), "abcd ");
  EXPECT_EQ(v.ctx.io.console.Row(), 1);
}

TEST(DualPrint, WritesInThePairLocally) {
  FakeVisit v;
  // Colour 30 is 14 plus 16 for blink, and both parts must reach the cell.
  DualPrint(v.ctx, 30, 1, "Hi", true);
  EXPECT_EQ(v.ctx.io.console.At(1, 1).attr, Attribute(30, 1));
  EXPECT_EQ(v.ctx.io.console.Row(), 2);
  EXPECT_EQ(v.ctx.io.console.Col(), 1);
}

TEST(DualPrint, LocalModeSendsNothingAndStillEndsTheLine) {
  FakeVisit v(true);
  DualPrint(v.ctx, 15, 1, "Hello", true);
  EXPECT_EQ(v.Sent(), "");
  EXPECT_EQ(v.Row(1).substr(0, 6), "Hello ");
  EXPECT_EQ(v.ctx.io.console.Row(), 2);
  EXPECT_EQ(v.ctx.io.console.Col(), 1);
}

TEST(DualPrint, AnsiOffSendsNoEscapeAndLeavesTheMemory) {
  FakeVisit v;
  v.ctx.session.AnsiEnabled = 0;
  DualPrint(v.ctx, 15, 1, "a", false);
  EXPECT_EQ(v.Sent(), "a");
  // -1 stands for no pair sent yet. Since nothing told the caller's terminal about a colour, the
  // next escape must still name the whole pair.
  EXPECT_EQ(v.ctx.colour.SentForeground, -1);
  EXPECT_EQ(v.ctx.colour.SentBackground, -1);
}

TEST(LostCarrier, CutsOutputAfterTheFirstCharacter) {
  FakeVisit v;
  v.ctx.session.AnsiEnabled = 0;
  v.ctx.LineStatus = 0;  // recorded as lost; the line itself is still up
  DualPrint(v.ctx, 7, 0, "Hello", true);
  // The carrier is looked at after a character has gone out, so one is still sent and shown before
  // the rest is dropped. SendRemote stops in the same way, after the W.
  EXPECT_EQ(v.Sent(), "H");
  EXPECT_EQ(v.Row(1).substr(0, 2), "H ");
  EXPECT_EQ(v.ctx.io.console.Row(), 1);  // no local line end either
  EXPECT_EQ(v.ctx.io.console.Col(), 2);
  SendRemote(v.ctx, "World");
  EXPECT_EQ(v.Sent(), "W");
}

TEST(DualPrint, TextFromOutsideReachesTheCallerWithoutControls) {
  struct Case {
    const char* what;
    std::string name;
    std::string sent;
  };
  // Bytes below 32 and byte 127 become ? one for one, so the length stays the same. Without its
  // ESC the rest of an escape is plain text, and bytes from 128 up pass unchanged.
  const std::vector<Case> cases = {
      {"clear screen and bell", "Eve\x1b[2J\a", "Eve?[2J?"},
      {"every control and DEL", std::string("\x01\x08\t\n\r\x1f\x7f", 7), "???????"},
      {"NUL", std::string("a\0b", 3), "a?b"},
      {"PC letters and blanks stay", "J\x94rg  \xE1", "J\x94rg  \xE1"},
  };
  for (const Case& c : cases) {
    FakeVisit v;
    v.ctx.session.AnsiEnabled = 0;
    v.ctx.io.console.SetCursor(2, 1);
    DualPrint(v.ctx, 10, 0, c.name, false, TextOrigin::kOutside);
    EXPECT_EQ(v.Sent(), c.sent) << c.what;
    // The sysop sees every byte as its glyph, one column each.
    for (size_t i = 0; i < c.name.size(); ++i)
      EXPECT_EQ(v.ctx.io.console.At(2, static_cast<int>(i) + 1).ch, static_cast<uint8_t>(c.name[i]))
          << c.what << " at " << i;
    // A line feed, carriage return or backspace in the name must not move the cursor: it stays on
    // row 2 and advances one column a byte.
    EXPECT_EQ(v.ctx.io.console.Row(), 2) << c.what;
    EXPECT_EQ(v.ctx.io.console.Col(), static_cast<int>(c.name.size()) + 1) << c.what;
    EXPECT_EQ(v.ctx.io.console.Bells(), 0) << c.what;
  }
}

// The local screen shows a UTF-8 name a column a character in UTF-8 mode
// (the CP437 glyph of each, "?" where CP437 has none), its bytes in CP437.
TEST(DualPrint, AUtf8NameTakesAColumnACharacterOnTheLocalScreen) {
  const std::string name = "Zo\xC3\xAB \xD0\x94";  // "Zoë Д"
  for (const Charset charset : {Charset::kUtf8, Charset::kCp437}) {
    FakeVisit v;
    v.ctx.charset = charset;
    v.ctx.session.AnsiEnabled = 0;
    v.ctx.io.console.SetCursor(2, 1);
    DualPrint(v.ctx, 10, 0, name, false, TextOrigin::kOutside);
    EXPECT_EQ(v.Sent(), name);
    // The name has 7 bytes but 5 characters. In UTF-8 mode it fills 5 cells, with ë as the single
    // glyph 0x89, and the cursor ends in column 6; in CP437 it fills 7 cells and the cursor ends
    // in column 8. The bytes sent are the same.
    const std::string cells = charset == Charset::kUtf8 ? "Zo\x89 ?" : name;
    for (size_t i = 0; i < cells.size(); ++i)
      EXPECT_EQ(v.ctx.io.console.At(2, static_cast<int>(i) + 1).ch, static_cast<uint8_t>(cells[i]));
    EXPECT_EQ(v.ctx.io.console.Col(), static_cast<int>(cells.size()) + 1);
  }
}

TEST(DualPrint, ProgramTextKeepsItsControls) {
  FakeVisit v;
  v.ctx.session.AnsiEnabled = 0;
  // No origin is given, so the text counts as the program's own. Marked kOutside, the backspace
  // and the bell would go out as question marks.
  DualPrint(v.ctx, 7, 0, "a\bb\a", false);
  EXPECT_EQ(v.Sent(), "a\bb\a");
}

TEST(Utf8Caller, EveryCharacterAsUtf8WithTheSameEscapesAndLineEnds) {
  struct Case {
    const char* what;
    std::function<void(Context&)> act;
    std::string sent;
  };
  const std::string frame = "\xDA\xC4\xBF";  // a card's top edge
  // The drawn characters are UTF-8 bytes in this source, so saving it in another encoding would
  // change what is expected. In the last row the stray bytes make the name invalid as UTF-8, and
  // then all of it is read as CP437: 0x81 becomes ü and 0xC3 becomes ├.
  const std::vector<Case> cases = {
      {"coloured text", [&](Context& ctx) { DualPrint(ctx, 0, 7, frame, true); },
       Esc("[30;47m") + "┌─┐\r\n"},
      {"card back and a PC letter", [](Context& ctx) { DualPrint(ctx, 1, 7, "\x9D\x94", false); },
       Esc("[34;47m") + "¥ö"},
      // A UTF-8 terminal holds the wrap after column 80, so a full line
      // needs its line feed too.
      {"80 characters end with CR LF",
       [](Context& ctx) { DualPrint(ctx, 7, 0, std::string(80, '\xC4'), true); },
       Esc("[37;40m") + Repeated("─", 80) + "\r\n"},
      {"79 and 160 characters too",
       [](Context& ctx) {
         DualPrint(ctx, 7, 0, std::string(79, '\xC4'), true);
         // The pair has not changed since the line before, so no second colour escape is expected.
         DualPrint(ctx, 7, 0, std::string(160, 'x'), true);
       },
       Esc("[37;40m") + Repeated("─", 79) + "\r\n" + std::string(160, 'x') + "\r\n"},
      {"cursor and clear",
       [](Context& ctx) {
         MoveCursor(ctx, 5, 7);
         ClearScreen(ctx, 7, 0);
       },
       Esc("[5;7H") + Esc("[37;40m") + Esc("[2J") + Esc("[H")},
      {"erase text", [](Context& ctx) { SendRemote(ctx, "\b \b\xFE"); }, "\b \b■"},
      {"a name's controls are shown as ?",
       [](Context& ctx) { DualPrint(ctx, 10, 0, "\x1b\xB0", false, TextOrigin::kOutside); },
       Esc("[1;32;40m") + "?░"},
      {"a UTF-8 name as that text, its controls (C1 too) as ?",
       [](Context& ctx) {
         // C2 9B is one control character of two bytes and gives one question mark; the ESC before
         // it gives the other.
         DualPrint(ctx, 10, 0, "Zo\xC3\xAB\x1b\xC2\x9B", false, TextOrigin::kOutside);
       },
       Esc("[1;32;40m") + "Zoë??"},
      {"a name that is no valid UTF-8 as CP437",
       [](Context& ctx) { DualPrint(ctx, 10, 0, "J\x81rgen\xC3", false, TextOrigin::kOutside); },
       Esc("[1;32;40m") + "Jürgen├"},
  };
  for (const Case& c : cases) {
    FakeVisit v;
    v.ctx.charset = Charset::kUtf8;
    c.act(v.ctx);
    EXPECT_EQ(v.Sent(), c.sent) << c.what;
  }
}

TEST(Utf8Caller, LostCarrierStillCutsAfterOneWholeCharacter) {
  FakeVisit v;
  v.ctx.charset = Charset::kUtf8;
  v.ctx.session.AnsiEnabled = 0;
  v.ctx.LineStatus = 0;
  DualPrint(v.ctx, 7, 0, "\xC4\xC4", true);
  // The character is three bytes long. Cutting after a byte instead of a character would leave the
  // caller's terminal with a broken sequence.
  EXPECT_EQ(v.Sent(), "─");
}

TEST(ClearScreen, BlanksTextAreaOnlyAndHomesBothCursors) {
  FakeVisit v;
  // Row 25 holds the status line and lies outside the text area, so clearing must leave it alone.
  v.ctx.io.console.WriteStatusRow("status", 0x70);
  DualPrint(v.ctx, 7, 0, "text", false);
  MoveCursor(v.ctx, 12, 40);
  v.Sent();
  ClearScreen(v.ctx, 7, 1);
  EXPECT_EQ(v.Row(1), std::string(80, ' '));
  EXPECT_EQ(v.ctx.io.console.At(24, 80).attr, Attribute(7, 1));
  EXPECT_EQ(v.Row(25).substr(0, 6), "status");
  EXPECT_EQ(v.ctx.io.console.Row(), 1);
  EXPECT_EQ(v.ctx.io.console.Col(), 1);
  // The caller's cursor is homed right after the clear, as the local one is.
  const std::string sent = v.Sent();
  // The clear takes 4 bytes and the homing 3. Only these last 7 are compared, because other
  // escapes go out before them.
  EXPECT_EQ(sent.substr(sent.size() - 7), Esc("[2J") + Esc("[H"));
}

TEST(ClearScreen, LocalModeSendsNothingButKeepsTheMemory) {
  FakeVisit v(true);
  ClearScreen(v.ctx, 15, 1);
  EXPECT_EQ(v.Sent(), "");
  // The pair is noted as if it had been sent, unlike DualPrint with ANSI off, which leaves the
  // memory alone.
  EXPECT_EQ(v.ctx.colour.SentForeground, 15);
  EXPECT_EQ(v.ctx.colour.SentBackground, 1);
}

TEST(MoveCursor, IgnoresPositionsOffTheScreen) {
  // Each pair lies one step past one edge of the 25 rows and 80 columns. Such a move is dropped
  // whole, on both screens, and not clamped to the edge.
  for (auto [row, col] : {std::pair<int16_t, int16_t>{0, 1}, {26, 1}, {1, 0}, {1, 81}}) {
    FakeVisit v;
    v.ctx.io.console.SetCursor(4, 4);
    MoveCursor(v.ctx, row, col);
    EXPECT_EQ(v.Sent(), "") << row << "," << col;
    EXPECT_EQ(v.ctx.io.console.Row(), 4);
    EXPECT_EQ(v.ctx.io.console.Col(), 4);
  }
  FakeVisit local(true);
  MoveCursor(local.ctx, 25, 80);
  EXPECT_EQ(local.Sent(), "");
  EXPECT_EQ(local.ctx.io.console.Row(), 25);
  EXPECT_EQ(local.ctx.io.console.Col(), 80);
}

TEST(LocalPrint, WritesTheConsoleOnly) {
  FakeVisit v;
  LocalColour(v.ctx, 12, 1);
  // With no background given, the 1 from the call before stays, hence 14 on 1 below.
  LocalColour(v.ctx, 14);
  LocalPrint(v.ctx, "(LOCAL) note");
  EXPECT_EQ(v.Sent(), "");
  EXPECT_EQ(v.Row(1).substr(0, 12), "(LOCAL) note");
  EXPECT_EQ(v.ctx.io.console.At(1, 1).attr, Attribute(14, 1));
  EXPECT_EQ(v.ctx.io.console.Row(), 2);
  // Passing false leaves the line open, so the cursor waits behind the x instead of moving to the
  // next row.
  LocalPrint(v.ctx, "x", false);
  EXPECT_EQ(v.ctx.io.console.Col(), 2);
}

}  // namespace
}  // namespace brixo
