#include "game/hand.h"

#include <algorithm>
#include <string>

#include "game/deck.h"
#include "game/money.h"
#include "platform/pc_colour.h"
#include "term/input.h"
#include "term/output.h"
#include "term/visit_end.h"

namespace brixo {
namespace {

constexpr int16_t kHandTimeout = 180;

bool Remote(const Context& ctx) {
  return ctx.session.LocalMode == 0;
}

int16_t CodeAt(const Context& ctx, int16_t position) {
  if (position < 0 || position > 52)
    return 0;
  return ctx.deck.Deck[static_cast<size_t>(position)];
}

const std::string& NameAt(const Context& ctx, int16_t position) {
  static const std::string kNoName;
  if (position < 0 || position > 52)
    return kNoName;
  return ctx.deck.CardNames[static_cast<size_t>(position)];
}

// The same column as the slot number DrawCard writes, so the two must change together.
int16_t LabelColumn(int n) {
  return static_cast<int16_t>((n - 1) * 10 + 4);
}

[[noreturn]] void LeaveHand(Context& ctx, int16_t abort_code, const char* carrier_text) {
  LocalColour(ctx, kLightGrey, kBlack);
  ctx.io.console.Clear();
  LocalPrint(ctx,
             abort_code == kInactivity ? "(Local) Three minute inactivity timeout" : carrier_text);
  SetOutcome(ctx, OutcomeOfAbort(abort_code));
  CallExitToBbs(ctx);
}

// Blanks `length` characters left of the cursor on both screens.
void EraseBehindCursor(Context& ctx, int ticks, int length) {
  ctx.io.WaitTicks(ticks);
  LocalColour(ctx, kWhite, kBlack);
  Console& con = ctx.io.console;
  const int row = con.Row();
  const int col = con.Col();
  for (int i = 1; i <= length; ++i) {
    if (col - i > 0)
      con.SetCursor(row, col - i);
    con.PutChar(' ');
  }
  con.SetCursor(row, col - length);
  if (Remote(ctx)) {
    std::string erase = "\b ";
    erase.reserve(3 + 3 * static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
      erase += "\b\b ";
    erase += '\b';
    SendRemote(ctx, erase);
  }
}

// ReadPercentage lets in at most three digits, so the value cannot overflow; an empty entry gives
// 0, below the minimum from round 1 on.
int EntryValue(const std::string& entry) {
  int value = 0;
  for (char c : entry)
    value = value * 10 + (c - '0');
  return value;
}

// Shows the prompt and reads the percentage key by key within the round's
// limits. Returns the abort code; on 0, entry holds the accepted digits.
int16_t ReadPercentage(Context& ctx, const std::string& prompt, const PercentLimits& limits,
                       std::string& entry) {
  static const std::string kKeys = std::string("1234567890") + kEnter + kBackspace;
  Console& con = ctx.io.console;
  int16_t abort_code = kAnswered;
  int32_t start = ctx.io.SteadySecond();
  DualPrint(ctx, kYellow, kBlack, prompt, false);
  for (;;) {
    const int key = std::max(PollKey(ctx), 0);
    bool accepted = kKeys.find(static_cast<char>(key)) != std::string::npos;
    if (ElapsedSeconds(ctx, start) >= kHandTimeout)
      abort_code = kInactivity;
    if (CallUpdateStatus(ctx) == 0 && Remote(ctx))
      abort_code = kCarrierLost;
    if (key == kBackspace) {
      if (!entry.empty()) {
        entry.pop_back();
        if (Remote(ctx))
          SendRemote(ctx, "\b \b");
        const int row = con.Row();
        const int col = con.Col();
        con.SetCursor(row, col - 1);
        con.PutChar(' ');
        con.SetCursor(row, col - 1);
      }
      // An edit, not an answer: it does not restart the time-out.
      accepted = false;
    }
    bool complete = false;
    if (accepted) {
      start = ctx.io.SteadySecond();
      if (key == kEnter) {
        const int value = EntryValue(entry);
        complete = value >= limits.lowest && value <= limits.highest;
      } else if (entry.size() < 3) {
        entry += static_cast<char>(key);
        DualPrint(ctx, kYellow, kBlack, entry.substr(entry.size() - 1), false);
      }
    }
    if (complete || abort_code != kAnswered)
      return abort_code;
    ctx.io.DueAt(start + kHandTimeout);
    ctx.io.WaitIdle();
  }
}

// The bet as a fraction of Money: the percentage that passed the range check,
// so "050" bets half and "005" a twentieth.
std::string BetFor(const std::string& money, int percent) {
  if (percent >= 100)
    return money;
  std::string factor = ".";
  factor += static_cast<char>('0' + percent / 10);
  factor += static_cast<char>('0' + percent % 10);
  // A failed product is no valid amount: the settlement copes.
  return DecMultiply(factor, money).value_or("");
}

// A failed payout pays "10000"; a failed subtraction (damaged Money) leaves
// Money as it was.
void Settle(GameState& g, bool won, const std::string& bet) {
  if (won) {
    const DecResult payout = DecMultiply(bet, g.Payback);
    const DecResult new_money = payout ? DecAdd(g.Money, *payout) : payout;
    g.Money = new_money ? *new_money : "10000";
  } else if (const DecResult new_money = DecSubtract(g.Money, bet)) {
    g.Money = *new_money;
  }
}

// The hand's end: its bet settled and counted, the money cut to the whole
// dollars the caller is shown.
void SettleHand(Context& ctx, bool won, const std::string& bet) {
  GameState& g = ctx.game;
  Settle(g, won, bet);
  g.Stake.clear();
  ++ctx.visit.rounds;
  g.WinningsText = FormatMoney(g.Money);
}

}  // namespace

// Round 1 allows 3 to 80, round 5 allows 15 to 100, where the upper limit stays, and round 8
// raises the lower one to 24 + 6 = 30.
PercentLimits LimitsForRound(int16_t round) {
  const int lowest = 3 * round + (round == 8 ? 6 : 0);
  const int highest = std::min(5 * round + 75, 100);
  return {lowest, highest};
}

// Either dealer card may be the higher. With 5 and 9 a 6, 7 or 8 wins; a rank equal to one of them
// loses, and equal or neighbouring dealer ranks leave nothing to win with.
bool HandWins(int16_t first_rank, int16_t second_rank, int16_t chosen_rank) {
  const int16_t f = first_rank;
  const int16_t s = second_rank;
  const int16_t c = chosen_rank;
  return (s < f && s < c && c < f) || (f < s && f < c && c < s);
}

void ForfeitStake(Context& ctx) {
  if (!ctx.game.Stake.empty())
    SettleHand(ctx, false, ctx.game.Stake);
}

// The hand is played on the board DrawBoard left. Rows and columns are
// 1-based; a card takes 8 columns by 5 rows, its face the 6 by 3 inside the
// frame.
//
//   row  2       >  B r i x o  <                      the title
//   rows 4-8     dealer's first card at columns 26-33, his second (face down) at 46-53
//   row  11      bet card n's number, at column 10(n-1)+4
//   rows 12-16   the eight bet cards, card n at columns 10(n-1)+1 to 10(n-1)+8
//   row  18      the menu's keys
//   row  19      "Your Winnings to date: $...", centred
//   row  21      every prompt of the hand and its answer, from column 1
//
// What the hand draws, in order:
//   1. row 21: "Select a card (...)", erased once answered; the chosen
//      card's number on row 11 blinks.
//   2. row 21: the percentage prompt and the digits typed; erased.
//   3. row 21: "You are betting $X on card N (CR):"; erased.
//   4. row 21: "And card number N is a . . . "; the dealer's second card
//      turns up (rows 5-7, columns 47-52: its name top left and bottom
//      right); "WINNER! ..." or "Loser, ..." after the announcement; both
//      erased.
//   5. row 19: the winnings, redrawn.
//   6. The chosen card's face (rows 13-15, columns 10(n-1)+2 to +7) and the
//      second card's face go face down; the second card's name goes into
//      the first card's face (row 5 column 27, row 7 column 31), as it is
//      the next hand's first card; the chosen card's number turns the dark
//      red of a card played.
void PlayHand(Context& ctx) {
  GameState& g = ctx.game;
  const PercentLimits limits = LimitsForRound(g.Round);
  // Until the caller has named his bet, the least the round allows.
  g.Stake = BetFor(g.Money, limits.lowest);
  FormatMoney(g.Stake);  // whole dollars, as a bet is settled

  std::string keys;
  std::string list;
  for (int i = 1; i <= 8; ++i) {
    if (CodeAt(ctx, g.BetCardPositions[static_cast<size_t>(i)]) > 0) {
      keys += static_cast<char>('0' + i);
      if (!list.empty())
        list += ',';
      list += static_cast<char>('0' + i);
    }
  }
  int16_t abort_code =
      GetInput(ctx, kWhite, kBlack, "Select a card (" + list + "): ", keys, kHandTimeout, 1);
  if (abort_code != kAnswered)
    LeaveHand(ctx, abort_code, "(Local) Carrier loss detected.");

  const int n = keys[0] - '0';
  const std::string digit(1, keys[0]);
  MoveCursor(ctx, 11, LabelColumn(n));
  DualPrint(ctx, Blinking(kLightRed), kBlack, digit, false);
  MoveCursor(ctx, 21, 1);

  const std::string prompt = "Betting Card " + digit +
                             ", Enter Your Percentage Bet (min = " + std::to_string(limits.lowest) +
                             "%, max = " + std::to_string(limits.highest) + "%): ";
  std::string entry;
  abort_code = ReadPercentage(ctx, prompt, limits, entry);
  if (abort_code != kAnswered) {
    ctx.io.console.Clear();
    LocalColour(ctx, kLightGrey, kBlack);
    LocalPrint(ctx, abort_code == kInactivity ? "(Local) Three minute inactivity timeout"
                                              : "(Local) Carrier has been lost.");
    SetOutcome(ctx, OutcomeOfAbort(abort_code));
    CallExitToBbs(ctx);
  }
  EraseBehindCursor(ctx, 12, static_cast<int>(prompt.size() + entry.size()));

  std::string bet = BetFor(g.Money, EntryValue(entry));
  const std::string bet_shown = FormatMoney(bet);
  g.Stake = bet;

  std::string enter(1, kEnter);
  abort_code = GetInput(ctx, kWhite, kBlack,
                        "You are betting " + bet_shown + " on card " + digit + " (CR): ", enter,
                        kHandTimeout, 1);
  if (abort_code != kAnswered)
    LeaveHand(ctx, abort_code, "(Local) Carrier loss detected.");

  const std::string announcement = "And card number " + digit + " is a . . . ";
  DualPrint(ctx, kYellow, kBlack, announcement, false);
  const auto saved_row = static_cast<int16_t>(ctx.io.console.Row());
  const auto saved_col = static_cast<int16_t>(ctx.io.console.Col());
  int erase_length = static_cast<int>(announcement.size());

  const int16_t first = g.DealPosition;
  const auto second = static_cast<int16_t>(g.DealPosition + 1);
  const int16_t second_colour = CardColour(CodeAt(ctx, second));
  const std::string& second_name = NameAt(ctx, second);
  MoveCursor(ctx, 6, 47);
  DualPrint(ctx, second_colour, kFaceBackground, "      ", false);
  MoveCursor(ctx, 7, 47);
  DualPrint(ctx, second_colour, kFaceBackground, "    " + second_name, false);
  MoveCursor(ctx, 5, 47);
  DualPrint(ctx, second_colour, kFaceBackground, second_name + "    ", false);

  const int16_t chosen = g.BetCardPositions[static_cast<size_t>(n)];
  const bool won =
      HandWins(Rank(CodeAt(ctx, first)), Rank(CodeAt(ctx, second)), Rank(CodeAt(ctx, chosen)));
  MoveCursor(ctx, saved_row, saved_col);

  SettleHand(ctx, won, bet);
  g.DealPosition = second;

  const std::string result = won ? "WINNER! WINNER! WINNER!" : "Loser, yuk, yuk, yuk.";
  DualPrint(ctx, kYellow, kBlack, result, false);
  erase_length += static_cast<int>(result.size());
  EraseBehindCursor(ctx, 52, erase_length);

  MoveCursor(ctx, 19, 1);
  LocalColour(ctx, kLightCyan, kBlack);
  LocalPrint(ctx, std::string(79, ' '), false);
  if (Remote(ctx))
    SendRemote(ctx, std::string(1, kEsc) + "[K");
  const std::string winnings = "Your Winnings to date: " + g.WinningsText;
  MoveCursor(ctx, 19, static_cast<int16_t>((80 - static_cast<int>(winnings.size())) / 2));
  DualPrint(ctx, kLightCyan, kBlack, winnings, false);

  const std::string back(6, kCardBack);
  for (int16_t row = 13; row <= 15; ++row) {
    MoveCursor(ctx, row, static_cast<int16_t>((n - 1) * 10 + 2));
    DualPrint(ctx, kBlue, kFaceBackground, back, false);
  }
  for (int16_t row = 5; row <= 7; ++row) {
    MoveCursor(ctx, row, 47);
    DualPrint(ctx, kBlue, kFaceBackground, back, false);
  }
  MoveCursor(ctx, 5, 27);
  DualPrint(ctx, second_colour, kFaceBackground, second_name, false);
  MoveCursor(ctx, 7, 31);
  DualPrint(ctx, second_colour, kFaceBackground, second_name, false);
  MoveCursor(ctx, 11, LabelColumn(n));
  DualPrint(ctx, kRed, kBlack, digit, false);
  if (chosen >= 0 && chosen <= 52)
    ctx.deck.Deck[static_cast<size_t>(chosen)] = 0;
}

}  // namespace brixo
