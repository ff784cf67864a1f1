// The tournament leaders: the ten richest callers of the month.
#include "players/highscores.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "dosfile/dosfile.h"
#include "game/money.h"
#include "platform/line.h"
#include "players/core/player_file.h"
#include "players/core/record.h"
#include "term/output.h"
#include "term/visit_end.h"

namespace brixo {
namespace {

constexpr char kTopLeft = '\xDA';
constexpr char kHorizontal = '\xC4';
constexpr char kTopRight = '\xBF';
constexpr char kVertical = '\xB3';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';
constexpr char kHalfBlock = '\xDC';

[[noreturn]] void ReadFailed(Context& ctx) {
  NoteError(ctx, "(LOCAL) Error reading BUSER.DAT", FileErrorText("BUSER.DAT", errno));
  LocalColour(ctx, 7, 0);
  ctx.io.console.Clear();
  LocalPrint(ctx, "(LOCAL) Error reading BUSER.DAT");
  throw ProgramEnd{1};
}

// Offers every whole record of the player file to the board, reading it in
// fixed blocks so that memory stays the same whatever the file's size. False
// when a hang-up or a signal came first: nobody is left to see the listing.
bool ReadLeaders(Context& ctx, LeaderBoard& board) {
  int handle = -1;
  if (FileOpen(kPlayerFile, kRead, kShareDenyNone, handle) != kFileOk)
    ReadFailed(ctx);
  FileGuard guard(handle);
  // Whole records of the size at the start: a record appended meanwhile is
  // not listed, and a partial one at the end never is. A short read means
  // the file was cut back meanwhile (a new caller's failed append).
  RecordBlocks blocks(handle, static_cast<uint64_t>(FileSize(handle)) / kRecordSize);
  while (!blocks.ended()) {
    if (HangupMarked())
      return false;
    const std::span<char> got = blocks.Next();
    if (blocks.error() != kFileOk)
      ReadFailed(ctx);
    for (size_t at = 0; at < got.size(); at += kRecordSize)
      board.Offer(std::string_view(got.data() + at, kRecordSize));
  }
  return true;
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

// Keeping the list ordered: a record ranks below the ones with equal money
// before it. Only money above 0 qualifies; a damaged amount counts as 0.
void LeaderBoard::Offer(std::string_view record) {
  // Most records of a big file never get near the list: an amount must
  // begin with a digit or a point, which costs no copy to tell.
  const char first = record[kMoneyAt];
  if (!((first >= '0' && first <= '9') || first == '.'))
    return;
  const std::string money = TrimRight(record.substr(kMoneyAt, kMoneyWidth));
  if (!IsValidAmount(money) || DecCompare(money, "0") != 1)
    return;
  if (leaders_.size() == kLeaders && DecCompare(money, leaders_.back().Money) != 1)
    return;
  auto place = leaders_.end();
  while (place != leaders_.begin() && DecCompare(money, (place - 1)->Money) == 1)
    --place;
  leaders_.insert(place, DecodeRecord(record));
  if (leaders_.size() > kLeaders)
    leaders_.pop_back();
}

void DrawHighScores(Context& ctx, const std::vector<PlayerRecord>& leaders) {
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
    const PlayerRecord& record = leaders[r];
    DualPrint(ctx, 15, 0, "    " + RightAligned(std::to_string(r + 1), 2) + ". ", false);
    std::string name = record.Name.substr(0, 25);
    name.resize(27, ' ');
    DualPrint(ctx, 10, 0, name, false, TextOrigin::kOutside);
    DualPrint(ctx, 12, 0, "  " + RightAligned(std::to_string(record.Plays), 3) + "  ", false);
    std::string money = record.Money;
    last_fg = r == 0 ? 30 : 14;
    DualPrint(ctx, last_fg, 0, RightAligned(FormatMoney(money), 34), true);
  }
  DualPrint(ctx, last_fg, 0, " ", true);
}

void ShowHighScores(Context& ctx) {
  LeaderBoard board;
  if (ReadLeaders(ctx, board))
    DrawHighScores(ctx, board.Leaders());
}

}  // namespace brixo
