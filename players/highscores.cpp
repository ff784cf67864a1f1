// The tournament leaders: the ten richest callers of the month.
#include "players/highscores.h"

#include <cerrno>
#include <string>
#include <vector>

#include "dosfile/dosfile.h"
#include "game/money.h"
#include "players/player_record.h"
#include "term/output.h"
#include "term/visit_end.h"

namespace brixo {
namespace {

constexpr size_t kLeaders = 10;
constexpr size_t kMoneyOffset = 44;
constexpr char kTopLeft = '\xDA';
constexpr char kHorizontal = '\xC4';
constexpr char kTopRight = '\xBF';
constexpr char kVertical = '\xB3';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';
constexpr char kHalfBlock = '\xDC';

struct Leader {
  size_t record = 0;  // 0-based
  std::string money;
};

[[noreturn]] void ReadFailed(Context& ctx) {
  NoteError(ctx, "(LOCAL) Error reading BUSER.DAT", FileErrorText("BUSER.DAT", errno));
  LocalColour(ctx, 7, 0);
  ctx.io.console.Clear();
  LocalPrint(ctx, "(LOCAL) Error reading BUSER.DAT");
  throw ProgramEnd{1};
}

std::string ReadPlayerFile(Context& ctx) {
  int handle = -1;
  if (FileOpen(kPlayerFile, kRead, kShareDenyNone, handle) != kFileOk)
    ReadFailed(ctx);
  FileGuard guard(handle);
  const auto records = static_cast<size_t>(FileSize(handle)) / kRecordSize;
  std::string bytes(records * kRecordSize, '\0');
  size_t done = 0;
  if (!bytes.empty() && FileRead(handle, bytes.data(), bytes.size(), done) != kFileOk) {
    ReadFailed(ctx);
  }
  return bytes;
}

// One pass, keeping the list ordered: a record ranks below the ones with equal
// money before it. Only money above 0 qualifies; a damaged amount counts as 0.
std::vector<Leader> ChooseLeaders(std::string_view bytes) {
  std::vector<Leader> leaders;
  for (size_t at = 0, l = 0; at + kRecordSize <= bytes.size(); at += kRecordSize, ++l) {
    const std::string money = TrimRight(bytes.substr(at + kMoneyOffset, kMoneyWidth));
    if (!IsValidAmount(money) || DecCompare(money, "0") != 1)
      continue;
    if (leaders.size() == kLeaders && DecCompare(money, leaders.back().money) != 1)
      continue;
    auto place = leaders.end();
    while (place != leaders.begin() && DecCompare(money, (place - 1)->money) == 1)
      --place;
    leaders.insert(place, Leader{l, money});
    if (leaders.size() > kLeaders)
      leaders.pop_back();
  }
  return leaders;
}

std::string Repeat(size_t count, char ch) {
  return std::string(count, ch);
}

std::string CardEdge(char left, char right) {
  return left + Repeat(5, kHorizontal) + right;
}

std::string RightAligned(const std::string& text, size_t width) {
  return text.size() >= width ? text : Repeat(width - text.size(), ' ') + text;
}

void DrawBanner(Context& ctx) {
  const std::string bar = "  " + Repeat(24, kHalfBlock);
  const std::string block(1, kHalfBlock);
  const std::string bars_after = Repeat(24, kHalfBlock);
  const std::string side(1, kVertical);

  DualPrint(ctx, 0, 0, Repeat(27, ' '), false);
  DualPrint(ctx, 0, 7, CardEdge(kTopLeft, kTopRight), false);
  DualPrint(ctx, 0, 0, Repeat(11, ' '), false);
  DualPrint(ctx, 0, 7, CardEdge(kTopLeft, kTopRight), true);

  struct Middle {
    int16_t bright, dark;
    std::string left_gap, pip, word;
    int16_t word_fg;
    std::string right;
  };
  const Middle rows[] = {
      {12, 4, " ", "2   ", " B r i x o ", 15, " A   "},
      {14, 6, "  ", "   ", " Highscore ", 10, "     "},
      {9, 1, "   ", "2 ", "  Listing  ", 11, "   A "},
  };
  for (const Middle& row : rows) {
    DualPrint(ctx, row.bright, 0, bar, false);
    DualPrint(ctx, row.dark, 0, block, false);
    DualPrint(ctx, 0, 7, side + row.left_gap, false);
    DualPrint(ctx, 4, 7, row.pip, false);
    DualPrint(ctx, 0, 7, side, false);
    DualPrint(ctx, row.word_fg, 0, row.word, false);
    DualPrint(ctx, 0, 7, side + row.right + side, false);
    DualPrint(ctx, row.dark, 0, block, false);
    DualPrint(ctx, row.bright, 0, bars_after, true);
  }

  DualPrint(ctx, 9, 0, Repeat(27, ' '), false);
  DualPrint(ctx, 0, 7, CardEdge(kBottomLeft, kBottomRight), false);
  DualPrint(ctx, 0, 0, Repeat(11, ' '), false);
  DualPrint(ctx, 0, 7, CardEdge(kBottomLeft, kBottomRight), true);
}

}  // namespace

void ShowHighScores(Context& ctx) {
  const std::string bytes = ReadPlayerFile(ctx);
  const std::vector<Leader> leaders = ChooseLeaders(bytes);

  ClearScreen(ctx, 7, 0);
  DrawBanner(ctx);
  DualPrint(ctx, 11, 0, " ", true);
  DualPrint(
      ctx, 11, 0,
      "   TOURNAMENT LEADERS" + Repeat(16, ' ') + "PLAYS" + "  [------------ SCORE -----------]",
      true);
  DualPrint(ctx, 11, 0, " ", true);

  int16_t last_fg = 14;
  if (leaders.empty()) {
    DualPrint(ctx, 14, 0, Repeat(19, ' ') + "None today - everyone lost their shirts!", true);
  }
  for (size_t r = 0; r < leaders.size(); ++r) {
    const PlayerRecord record =
        DecodeRecord(std::string_view(bytes).substr(leaders[r].record * kRecordSize, kRecordSize));
    DualPrint(ctx, 15, 0, "    " + RightAligned(std::to_string(r + 1), 2) + ". ", false);
    std::string name = record.Name.substr(0, 25);
    name.resize(27, ' ');
    DualPrint(ctx, 10, 0, name, false, TextOrigin::kOutside);
    DualPrint(ctx, 12, 0, "  " + RightAligned(std::to_string(record.Plays), 3) + "  ", false);
    std::string money = leaders[r].money;
    last_fg = r == 0 ? 30 : 14;
    DualPrint(ctx, last_fg, 0, RightAligned(FormatMoney(money), 34), true);
  }
  DualPrint(ctx, last_fg, 0, " ", true);
}

}  // namespace brixo
