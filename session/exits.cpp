// The three ways out of a visit. Each ends with ProgramEnd, which unwinds to
// the entry so every guard restores what it changed.
#include <limits>
#include <string>

#include "door/status.h"
#include "game/hand.h"
#include "platform/pc_colour.h"
#include "players/admission.h"
#include "players/highscores.h"
#include "session/session.h"
#include "term/fossil.h"
#include "term/input.h"
#include "term/output.h"
#include "term/visit_end.h"

namespace brixo {
namespace {

// Under game.hangup = count, a visit an admitted caller cut short (a
// hang-up, a time-out, the day's time running out) is saved as a quit is:
// counted, with the money as it stands, less the bet of a hand left
// unsettled, so that leaving a hand never keeps what playing it might lose.
void CountCutShort(Context& ctx) {
  const VisitOutcome outcome = ctx.visit.outcome;
  if (ctx.settings.hangup != HangupRule::kCount || ctx.game.StartMoney.empty() ||
      (outcome != VisitOutcome::kHangup && outcome != VisitOutcome::kInactivity &&
       outcome != VisitOutcome::kTimeUp))
    return;
  ForfeitStake(ctx);
  CountVisit(ctx.game);
}

}  // namespace

void CountVisit(GameState& g) {
  if (g.Plays < std::numeric_limits<int16_t>::max())
    ++g.Plays;
}

void ExitToBbs(Context& ctx) {
  // The goodbye has prompts of its own; the day's time running out during
  // them must not start a second goodbye.
  ctx.status.TimeUpShown = 1;
  SetOutcome(ctx, VisitOutcome::kFinished);  // unless the caller said otherwise
  CountCutShort(ctx);
  // A failed save has named the file and the cause in error_detail.
  switch (SavePlayer(ctx)) {
    case SaveResult::kSaved:
    case SaveResult::kJournaled:
      break;
    case SaveResult::kNotOpened:
      NoteError(ctx, "UNABLE TO OPEN BUSER.DAT FOR ACCESS!!!");
      LocalPrint(ctx, "UNABLE TO OPEN BUSER.DAT FOR ACCESS!!!");
      throw ProgramEnd{1};
    case SaveResult::kNotWritten:
      // The record holds what it held before the visit; the sysop must know.
      NoteError(ctx, "(LOCAL) Error writing BUSER.DAT");
      LocalPrint(ctx, "(LOCAL) Error writing BUSER.DAT");
      throw ProgramEnd{1};
  }
  FossilStatus(ctx);
  const bool carrier = DecodeLineStatus(ctx.LineStatus).carrier != 0;
  if (ctx.session.LocalMode == 1 || carrier) {
    if (const int16_t left = ShowHighScores(ctx, 15); left > 0) {
      std::string keys = " \r";
      GetInput(ctx, kLightGreen, kBlack, "Press space or enter.....", keys, left, 0);
    }
  }
  ClearScreen(ctx, kLightGrey, kBlack);
  DelayTicks(ctx, 18);
  FossilDeinit(ctx);
  LocalPrint(ctx, "(Local) BRIXO completed.");
  throw ProgramEnd{0};
}

void LeaveWithoutSaving(Context& ctx) {
  SetOutcome(ctx, VisitOutcome::kDeclined);  // unless the caller said otherwise
  DelayTicks(ctx, 52);
  ClearScreen(ctx, kLightGrey, kBlack);
  DelayTicks(ctx, 18);
  FossilDeinit(ctx);
  ctx.io.console.Clear();
  throw ProgramEnd{0};
}

void CriticalErrorExit(Context& ctx) {
  // Called right after a call on the player file failed, which noted the
  // file layer's account as the detail.
  NoteError(ctx, "A CRITICAL ERROR HAS OCCURRED DURING FILE ACCESS", PlayerFileError({}));
  ClearScreen(ctx, kLightGrey, kBlack);
  LocalPrint(ctx, "A CRITICAL ERROR HAS OCCURRED DURING FILE ACCESS");
  DelayTicks(ctx, 52);
  ClearScreen(ctx, kLightGrey, kBlack);
  DelayTicks(ctx, 18);
  FossilDeinit(ctx);
  ctx.io.console.Clear();
  throw ProgramEnd{1};
}

void InstallExitHandlers(Context& ctx) {
  ctx.handlers.exit_to_bbs = [&ctx] { ExitToBbs(ctx); };
  ctx.handlers.leave_without_saving = [&ctx] { LeaveWithoutSaving(ctx); };
  ctx.handlers.critical_error_exit = [&ctx] { CriticalErrorExit(ctx); };
}

}  // namespace brixo
