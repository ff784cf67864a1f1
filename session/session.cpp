// The visit: the start-up order, the round loop and the end of the game.
#include "session/session.h"

#include <bit>
#include <cctype>
#include <cerrno>
#include <string>

#include "door/dropfile.h"
#include "door/status.h"
#include "dosfile/dosfile.h"
#include "game/board.h"
#include "game/deck.h"
#include "game/hand.h"
#include "game/money.h"
#include "platform/line_factory.h"
#include "platform/pc_colour.h"
#include "players/admission.h"
#include "players/datafiles.h"
#include "players/highscores.h"
#include "session/visit_log.h"
#include "term/fossil.h"
#include "term/input.h"
#include "term/output.h"
#include "term/screenfile.h"
#include "term/visit_end.h"

namespace brixo {
namespace {

constexpr const char* kPaybacks[9] = {"", "1", "1.25", "1.5", "2", "2.5", "3", "4", "5"};

// A start-up failure: the texts are on the local screen; nothing was saved.
[[noreturn]] void EndStartup() {
  throw ProgramEnd{1};
}

void LocalAt(Context& ctx, int col, std::string_view text) {
  ctx.io.console.SetCursor(ctx.io.console.Row(), col);
  LocalPrint(ctx, text);
}

// Seeds the visit's generator from the time of day with its fraction, so two
// nodes starting in the same second deal different cards.
void SeedGenerator(Context& ctx) {
  const double t = ctx.io.clock->TimeOfDay();
  ctx.rng.seed(std::bit_cast<uint64_t>(t) ^ 0x9E3779B97F4A7C15ULL);
}

bool IsBroke(const std::string& money) {
  return money.empty() || money == "0";
}

// Ends the visit from a prompt of the round loop: a quit, or a hang-up or
// time-out there, saved with the money the caller came with and counted.
// Under game.hangup = count the way out counts a hang-up or time-out instead,
// with the money as it stands.
[[noreturn]] void LeaveFromPrompt(Context& ctx, VisitOutcome outcome) {
  SetOutcome(ctx, outcome);
  if (outcome == VisitOutcome::kQuit || ctx.settings.hangup == HangupRule::kKeep) {
    ctx.game.Money = ctx.game.StartMoney;
    CountVisit(ctx.game);
  }
  CallExitToBbs(ctx);
}

void ShowTopScores(Context& ctx) {
  if (const int16_t left = ShowHighScores(ctx, 60); left > 0) {
    std::string keys = " \r";
    GetInput(ctx, kLightGreen, kBlack, "Press space or enter.....", keys, left, 1);
  }
  DrawBoard(ctx);
}

void AskQuit(Context& ctx) {
  std::string keys;
  if (ctx.game.Round == 1) {
    keys = "yYnN\r";
    int16_t abort =
        GetInput(ctx, kYellow, kBlack, "Are you sure that you want to Quit (Y/n): ", keys, 60, 1);
    if (abort == kAnswered && (keys == "Y" || keys == "y" || keys == "\r")) {
      LeaveFromPrompt(ctx, VisitOutcome::kQuit);
    }
    return;
  }
  keys = "\r";
  int16_t abort = GetInput(ctx, kYellow, kBlack,
                           "Sorry, the game is underway - no bailing out now (CR):", keys, 60, 1);
  if (abort != kAnswered)
    LeaveFromPrompt(ctx, OutcomeOfAbort(abort));
}

// One menu prompt; true when a bet was made.
bool MenuChoice(Context& ctx) {
  GameState& g = ctx.game;
  MoveCursor(ctx, 21, 1);
  std::string keys = "BbIiTtCcQqRr";
  const std::string prompt =
      "Round " + std::to_string(g.Round) + " (Payback is " + g.Payback + ":1), Enter your choice: ";
  g.AbortCode = GetInput(ctx, kWhite, kBlack, prompt, keys, 180, 1);
  if (g.AbortCode != kAnswered) {
    LocalColour(ctx, kLightGrey, kBlack);
    ctx.io.console.Clear();
    LocalPrint(ctx, g.AbortCode == kCarrierLost
                        ? "(LOCAL) Carrier has been lost. Exiting Program."
                        : "(LOCAL) Three minutes of inactivity. Exiting Program.");
    LeaveFromPrompt(ctx, OutcomeOfAbort(g.AbortCode));
  }
  switch (std::toupper(static_cast<unsigned char>(keys[0]))) {
    case 'B':
      PlayHand(ctx);
      return true;
    case 'I':
      g.AbortCode = PageDocument(ctx, "brplayer.doc", kLightGreen, kBlack);
      DrawBoard(ctx);
      break;
    case 'T':
      ShowTopScores(ctx);
      break;
    case 'R':
      DrawBoard(ctx);
      break;
    case 'C':
      ctx.session.AnsiEnabled = static_cast<int16_t>(ctx.session.AnsiEnabled ^ 1);
      DrawBoard(ctx);
      break;
    case 'Q':
      AskQuit(ctx);
      break;
  }
  return false;
}

[[noreturn]] void EndOfGame(Context& ctx) {
  GameState& g = ctx.game;
  if (g.Best.empty())
    g.Best = "0";
  const int16_t cmp = DecCompare(g.Money, g.Best);
  MoveCursor(ctx, 21, 1);
  if (cmp == 1) {
    const std::string shown = FormatMoney(g.Money);
    DualPrint(ctx, Blinking(kYellow), kBlack,
              "Congrats! " + shown + " is a new personal highscore!", true);
  } else if (IsBroke(g.Money)) {
    DualPrint(ctx, Blinking(kYellow), kBlack,
              "You are busted, broke, outta dough, and done for today.", true);
  } else {
    DualPrint(ctx, kLightMagenta, kBlack, "And another round of BRIXO comes to an end.", true);
  }
  DualPrint(ctx, kYellow, kBlack, "Saving your information and returning to BBS!", true);
  DelayTicks(ctx, 3);
  SetOutcome(ctx, VisitOutcome::kFinished);
  CountVisit(g);
  CallExitToBbs(ctx);
}

[[noreturn]] void Visit(Context& ctx) {
  Console& local = ctx.io.console;
  local.SetColour(kLightGrey, kBlack);
  local.Clear();
  CheckDataFiles(ctx);
  SeedGenerator(ctx);
  BuildDeck(ctx);
  ChooseBetCards(ctx);

  // The kind of drop file is told by the upper-cased tail; the path itself is
  // opened as given, since Linux names are case-sensitive.
  const std::string path(ctx.DropFilePath());
  const DropFileReader reader = ReaderFor(path);
  if (reader == nullptr) {
    LocalColour(ctx, kLightGrey, kBlack);
    local.Clear();
    local.Bell();
    LocalPrint(ctx, "INVALID DROP FILE SPECIFIED. Brixo supports...");
    LocalPrint(ctx, "");
    LocalAt(ctx, 10, "INFO.BBS      from Phoenix R.C.S.");
    LocalAt(ctx, 10, "DORINFOx.DEF  from QBBS/RA/SBBS/RBBS");
    LocalAt(ctx, 10, "DOOR.SYS      from GAP/PCB/etc.");
    NoteError(ctx, "INVALID DROP FILE SPECIFIED. Brixo supports...",
              path + ": not a known kind of drop file");
    EndStartup();
  }
  ctx.game.AbortCode = reader(ctx, path);
  if (ctx.game.AbortCode != 0) {
    local.Bell();
    LocalColour(ctx, kLightGrey, kBlack);
    local.Clear();
    LocalPrint(ctx, "ERROR READING DROP FILE. Check your paths...");
    NoteError(
        ctx, "ERROR READING DROP FILE. Check your paths...",
        path + (ctx.game.AbortCode == kFileShort ? ": too few lines for a drop file of its kind"
                                                 : ": not a readable drop file"));
    EndStartup();
  }
  // Judged before the console opens a descriptor: a handle the BBS never
  // passed could otherwise come to name the sysop's console.
  if (!LineHandedOver(ctx.session.CommType, ctx.session.CommHandle))
    ctx.session.CommHandle = -1;
  if (ctx.handlers.attach_console)
    ctx.handlers.attach_console();

  StartSessionClock(ctx);
  errno = 0;  // a line kind that names no device leaves it unset
  if (FossilInit(ctx) != 0) {
    const int err = errno;
    LocalPrint(ctx, "");
    LocalPrint(ctx, "Unable to intialize FOSSIL. A FOSSIL driver -must- be installed.");
    LocalPrint(ctx, "");
    LocalPrint(ctx, "Brixo is terminating.");
    LocalPrint(ctx, "");
    NoteError(ctx, "Unable to intialize FOSSIL. A FOSSIL driver -must- be installed.",
              LineErrorText(ctx.settings.line, err));
    EndStartup();
  }
  DelayTicks(ctx, 12);
  local.Clear();
  SetLineParameters(ctx);
  if (ctx.session.LocalMode == 0)
    FossilFlowControl(ctx, 2);
  ClearScreen(ctx, kLightGrey, kBlack);
  AdmitPlayer(ctx);
  ctx.game.StartMoney = ctx.game.Money;
  ctx.game.AbortCode =
      ShowScreenFile(ctx, ctx.session.AnsiEnabled != 0 ? "brixoin.ans" : "brixoin.asc");
  DrawBoard(ctx);

  GameState& g = ctx.game;
  g.Round = 0;
  for (;;) {
    ++g.Round;
    if (IsBroke(g.Money))
      g.Round = 8;
    g.Payback = kPaybacks[g.Round];
    while (!g.BetMade)
      g.BetMade = MenuChoice(ctx);
    g.BetMade = false;
    if (IsBroke(g.Money) || g.Round == 8)
      break;
  }
  EndOfGame(ctx);
}

}  // namespace

int RunVisit(Context& ctx) {
  InstallExitHandlers(ctx);
  InstallStatusLine(ctx);
  ctx.handlers.update_status = [&ctx, status = std::move(ctx.handlers.update_status)] {
    KeepRecordMark(ctx);
    return status();
  };
  try {
    Visit(ctx);
  } catch (const ProgramEnd& end) {
    if (ctx.io.mirror)
      ctx.io.mirror->Refresh(ctx.io.console);
    WriteVisitLog(ctx, end.status);
    return end.status;
  }
}

}  // namespace brixo
