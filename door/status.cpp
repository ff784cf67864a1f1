#include "door/status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/cp437.h"
#include "platform/pc_colour.h"
#include "term/fossil.h"
#include "term/output.h"
#include "term/visit_end.h"

namespace brixo {
namespace {

constexpr size_t kWindow = 80;

// Rebuilds the shown window once a second of the steady clock, one character
// further on; the first call always does.
void Scroll(Context& ctx) {
  StatusLineState& st = ctx.status;
  const int32_t now = ctx.io.SteadySecond();
  if (st.ScrollPosition != 0 && now == st.LastScrollSecond)
    return;

  const std::string text = FullStatusText(ctx);
  const auto length = static_cast<int>(text.size());
  // One character a rebuild, as shown; where no terminal shows it the waits
  // sleep through the seconds, and it moves on at the next pass.
  ++st.ScrollPosition;
  if (st.ScrollPosition > length)
    st.ScrollPosition = 1;
  const auto p = static_cast<size_t>(st.ScrollPosition);
  const int d = length - st.ScrollPosition;
  if (d < static_cast<int>(kWindow)) {
    // The ring: the text's end runs on into its start.
    st.StatusText = text.substr(p - 1) + text.substr(0, static_cast<size_t>(79 - d));
  } else {
    st.StatusText = text.substr(p - 1, kWindow);
  }
  st.LastScrollSecond = now;
}

void Warn(Context& ctx, int16_t fg, std::string_view text) {
  const int row = ctx.io.console.Row();
  const int col = ctx.io.console.Col();
  MoveCursor(ctx, 20, 1);
  DualPrint(ctx, fg, kBlack, text, false);
  MoveCursor(ctx, static_cast<int16_t>(row), static_cast<int16_t>(col));
}

void CheckTime(Context& ctx) {
  StatusLineState& st = ctx.status;
  const GameState& game = ctx.game;
  // The time of day as it runs on from entry: past midnight it exceeds
  // 86400, as Deadline does.
  const int32_t now = game.EntrySecond + (ctx.io.SteadySecond() - game.EntrySteady);
  const int32_t left = game.Deadline - now;
  if (now > game.Deadline && st.TimeUpShown == 0) {
    st.TimeUpShown = 1;
    MoveCursor(ctx, 22, 1);
    DualPrint(ctx, Blinking(kWhite), kBlack, "Your time for the day has expired.", true);
    DelayTicks(ctx, 18);
    SetOutcome(ctx, VisitOutcome::kTimeUp);
    CallExitToBbs(ctx);
  } else if (left <= 120 && st.TwoMinuteWarned == 0) {
    Warn(ctx, Blinking(kWhite), "WARNING - less than 2 minutes remaining");
    st.TwoMinuteWarned = 1;
  } else if (left <= 60 && st.OneMinuteWarned == 0) {
    Warn(ctx, Blinking(kLightMagenta), "WARNING! WARNING - less than 1 minute remaining");
    st.OneMinuteWarned = 1;
  }
  // When the next of these falls due: a steady second, never sooner than
  // the next pass of a loop that wakes every second would see it.
  const int32_t steady = ctx.io.SteadySecond();
  auto due = [&](int32_t at_now) { ctx.io.DueAt(std::max(steady + 1, steady + (at_now - now))); };
  if (st.TwoMinuteWarned == 0)
    due(game.Deadline - 120);
  else if (st.OneMinuteWarned == 0)
    due(game.Deadline - 60);
  if (st.TimeUpShown == 0)
    due(game.Deadline + 1);
}

}  // namespace

int16_t UpdateStatusLine(Context& ctx) {
  Scroll(ctx);
  CheckTime(ctx);
  ctx.io.console.WriteStatusRow(ctx.status.StatusText, Attribute(kBlack, kLightGrey));
  if (ctx.session.LocalMode != 0)
    return -1;
  FossilStatus(ctx);
  return DecodeLineStatus(ctx.LineStatus).carrier;
}

void InstallStatusLine(Context& ctx) {
  ctx.handlers.update_status = [&ctx] { return UpdateStatusLine(ctx); };
}

void StartSessionClock(Context& ctx) {
  GameState& game = ctx.game;
  const double entry = ctx.io.clock->TimeOfDay();
  const auto whole = static_cast<int>(std::floor(entry));
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", whole / 3600 % 24, whole / 60 % 60,
                whole % 60);
  game.EntryTimeText = text;
  game.EntrySecond = RoundSecond(entry);
  game.EntrySteady = ctx.io.SteadySecond();
  const double now = ctx.io.clock->TimeOfDay();
  game.Deadline = static_cast<int32_t>(std::lround(now + ctx.session.MinutesLeft * 60.0));
}

std::string FullStatusText(const Context& ctx) {
  const SessionInfo& s = ctx.session;
  const std::string gap = "   ";
  std::string line;
  if (s.LocalMode != 0) {
    line = "LOCAL";
  } else {
    line = "Baud -";
    if (s.BaudRate >= 0)
      line += ' ';
    line += std::to_string(s.BaudRate);
  }
  // A UTF-8 name shows as the CP437 glyphs of its characters, as DualPrint
  // shows it, where the line speaks UTF-8.
  const std::string name = ctx.charset == Charset::kUtf8 && IsUtf8Name(s.CallerName)
                               ? Utf8NameInCp437(s.CallerName)
                               : s.CallerName;
  return "BRIXO, a game of cards and nerve" + gap + "User - " + name + gap + line + gap +
         "Entered door: " + ctx.game.EntryTimeText.substr(0, 5) + gap + "   Thanks for using ";
}

void DelayTicks(Context& ctx, int16_t ticks) {
  if (ticks <= 0)
    return;
  ctx.io.WaitTicks(ticks);
}

}  // namespace brixo
