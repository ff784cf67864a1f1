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
    return [fg, bg](Context& ctx) { DualPrint(ctx, fg, bg, "", false); };
  };
  auto cursor = [](int16_t row, int16_t col) {
    return [row, col](Context& ctx) { MoveCursor(ctx, row, col); };
  };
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
         ctx.session.AnsiEnabled = 0;
         ClearScreen(ctx, 7, 0);
       },
       Esc("[0;37;40m") + Esc("[2J") + Esc("[H")},
  };
  for (const Case& c : cases) {
    FakeVisit v;
    for (auto [fg, bg] : c.before) {
      std::string ignored;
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
  EXPECT_EQ(v.Row(1).substr(0, 5), "abcd ");
  EXPECT_EQ(v.ctx.io.console.Row(), 1);
}

TEST(DualPrint, WritesInThePairLocally) {
  FakeVisit v;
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
  EXPECT_EQ(v.ctx.colour.SentForeground, -1);
  EXPECT_EQ(v.ctx.colour.SentBackground, -1);
}

TEST(LostCarrier, CutsOutputAfterTheFirstCharacter) {
  FakeVisit v;
  v.ctx.session.AnsiEnabled = 0;
  v.ctx.LineStatus = 0;  // recorded as lost; the line itself is still up
  DualPrint(v.ctx, 7, 0, "Hello", true);
  EXPECT_EQ(v.Sent(), "H");
  EXPECT_EQ(v.Row(1).substr(0, 2), "H ");
  EXPECT_EQ(v.ctx.io.console.Row(), 1);  // no local line end either
  EXPECT_EQ(v.ctx.io.console.Col(), 2);
  SendRemote(v.ctx, "World");
  EXPECT_EQ(v.Sent(), "W");
}

TEST(ClearScreen, BlanksTextAreaOnlyAndHomesBothCursors) {
  FakeVisit v;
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
  EXPECT_EQ(sent.substr(sent.size() - 7), Esc("[2J") + Esc("[H"));
}

TEST(ClearScreen, LocalModeSendsNothingButKeepsTheMemory) {
  FakeVisit v(true);
  ClearScreen(v.ctx, 15, 1);
  EXPECT_EQ(v.Sent(), "");
  EXPECT_EQ(v.ctx.colour.SentForeground, 15);
  EXPECT_EQ(v.ctx.colour.SentBackground, 1);
}

TEST(MoveCursor, IgnoresPositionsOffTheScreen) {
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
  LocalColour(v.ctx, 14);
  LocalPrint(v.ctx, "(LOCAL) note");
  EXPECT_EQ(v.Sent(), "");
  EXPECT_EQ(v.Row(1).substr(0, 12), "(LOCAL) note");
  EXPECT_EQ(v.ctx.io.console.At(1, 1).attr, Attribute(14, 1));
  EXPECT_EQ(v.ctx.io.console.Row(), 2);
  LocalPrint(v.ctx, "x", false);
  EXPECT_EQ(v.ctx.io.console.Col(), 2);
}

}  // namespace
}  // namespace brixo
