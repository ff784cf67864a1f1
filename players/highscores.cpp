// The tournament leaders: the ten richest callers of the month.
#include "players/highscores.h"

#include <algorithm>
#include <string>
#include <vector>

#include "dosfile/dosfile.h"
#include "game/money.h"
#include "platform/line.h"
#include "platform/pc_colour.h"
#include "players/core/player_file.h"
#include "players/core/record.h"
#include "players/listing/listing_draw.h"
#include "term/input.h"
#include "term/output.h"
#include "term/visit_end.h"

namespace brixo {
namespace {

// The reason is the file layer's own: errno may be left from anything since.
[[noreturn]] void ReadFailed(Context& ctx, const FileError& err) {
  NoteError(ctx, "(LOCAL) Error reading BUSER.DAT",
            err == kFileShort ? "BUSER.DAT: cut short while it was read" : err.text);
  LocalColour(ctx, kLightGrey, kBlack);
  ctx.io.console.Clear();
  LocalPrint(ctx, "(LOCAL) Error reading BUSER.DAT");
  throw ProgramEnd{1};
}

// Offers every whole record of the player file to the board, reading it in
// fixed blocks so that memory stays the same whatever the file's size. False
// when a hang-up or a signal came first: nobody is left to see the listing.
bool ReadLeaders(Context& ctx, LeaderBoard& board) {
  int handle = -1;
  if (const FileError err = FileOpen(kPlayerFile, kRead | kFollowShared, kShareDenyNone, handle);
      err != kFileOk)
    ReadFailed(ctx, err);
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
      ReadFailed(ctx, blocks.error());
    for (size_t at = 0; at < got.size(); at += kRecordSize)
      board.Offer(std::string_view(got.data() + at, kRecordSize));
  }
  return true;
}

// The listing on the visit's two screens: the local console and the caller.
class VisitListing final : public ListingOutput {
 public:
  explicit VisitListing(Context& ctx) : ctx_(ctx) {}
  void Clear(int16_t fg, int16_t bg) override { ClearScreen(ctx_, fg, bg); }
  void Print(int16_t fg, int16_t bg, std::string_view text, bool end_line,
             TextOrigin origin) override {
    DualPrint(ctx_, fg, bg, text, end_line, origin);
  }
  bool Utf8Names() const override { return ctx_.charset == Charset::kUtf8; }

 private:
  Context& ctx_;
};

}  // namespace

int16_t ShowHighScores(Context& ctx, int16_t pause) {
  LeaderBoard board;
  if (!ReadLeaders(ctx, board))
    return pause;
  VisitListing out(ctx);
  DrawHighScores(out, board.Leaders());
  if (!ctx.settings.league.Configured())
    return pause;
  // The league's leaders follow on a screen of their own, after the caller
  // has seen this BBS's; a pause that runs out shows them all the same.
  const int16_t first = static_cast<int16_t>(std::max(1, pause / 2));
  std::string keys = " \r";
  if (GetInput(ctx, kLightGreen, kBlack, "Press space or enter.....", keys, first, 1) ==
      kCarrierLost)
    return 0;
  league::Packet standings = league::ReadStandings().value_or(league::Packet());
  if (standings.league.empty())
    standings.league = ctx.settings.league.name;
  DrawLeagueScores(out, standings);
  return static_cast<int16_t>(std::max(0, pause - first));
}

}  // namespace brixo
