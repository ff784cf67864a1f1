/*
 * Plays hands from the choice of a card to the winnings line and checks the money, deck, screen
 * and sent bytes afterwards. Two short tests first pin the winning rule and the percentage limits
 * that the longer ones build on. Table sets up a visit with known cards and a drawn board; a test
 * then queues keys on the line or the keyboard, and Play runs PlayHand and reports the exit if one
 * was taken. Keys have to be queued before Play, since the hand reads them while it runs. The last
 * test plays eight hands in a row and compares them with integer sums and a freshly drawn board.
 */
#include "game/hand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cards.h"
#include "game/board.h"
#include "game/money.h"
#include "support/visit.h"
#include "term/fossil.h"
#include "term/output.h"

namespace brixo {
namespace {

using test::Code;
using test::ExitTaken;
using test::FakeVisit;

// Chosen ranks run from 3 to 13 because twos and aces are not picked as bet cards. Equal dealer
// cards, or neighbours such as 6 and 7, leave no rank between them, so no choice wins.
TEST(HandWins, StrictlyBetweenTheDealersCardsInEitherOrder) {
  struct Case {
    int16_t first;
    int16_t second;
    std::vector<int16_t> winners;
  };
  const Case cases[] = {
      {5, 9, {6, 7, 8}},
      {9, 5, {6, 7, 8}},
      {7, 7, {}},
      {14, 2, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {2, 14, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {6, 7, {}},
  };
  for (const Case& c : cases) {
    for (int16_t chosen = 3; chosen <= 13; ++chosen) {
      const bool wins = std::find(c.winners.begin(), c.winners.end(), chosen) != c.winners.end();
      EXPECT_EQ(HandWins(c.first, c.second, chosen), wins)
          << c.first << " " << c.second << " " << chosen;
    }
  }
}

TEST(LimitsForRound, RiseFromRoundToRound) {
  // The lowest bet is three times the round up to round 7, then 30 in round 8. The highest climbs
  // by 5 from 80 and stays at 100 from round 5 on.
  const PercentLimits want[] = {{3, 80},   {6, 85},   {9, 90},   {12, 95},
                                {15, 100}, {18, 100}, {21, 100}, {30, 100}};
  for (int16_t round = 1; round <= 8; ++round) {
    const PercentLimits got = LimitsForRound(round);
    EXPECT_EQ(got.lowest, want[round - 1].lowest) << round;
    EXPECT_EQ(got.highest, want[round - 1].highest) << round;
  }
}

// A board with bet cards 3c 4d 5s 6h 7c 8d 9s Th at positions 1-8; the
// dealer's two cards follow at 9 and 10.
struct Table {
  FakeVisit v;

  Table(int16_t round, std::string payback, std::string money, bool won, bool local = false)
      : v(local) {
    // A two and an ace enclose the ranks of all eight bet cards, so whichever is chosen wins; an
    // eight and a nine have no rank between them, so it loses.
    const int16_t first = won ? Code(2, kDiamonds) : Code(8, kHearts);
    const int16_t second = won ? Code(14, kHearts) : Code(9, kClubs);
    test::LayDeck(v.ctx, {Code(3, kClubs), Code(4, kDiamonds), Code(5, kSpades), Code(6, kHearts),
                          Code(7, kClubs), Code(8, kDiamonds), Code(9, kSpades), Code(10, kHearts),
                          first, second, Code(11, kClubs)});
    test::UseFirstEightAsBetCards(v.ctx);
    GameState& g = v.ctx.game;
    g.Round = round;
    g.Payback = std::move(payback);
    g.Money = std::move(money);
    // FormatMoney cuts its argument down to whole dollars, so it gets a copy and g.Money keeps the
    // text the test passed in.
    std::string shown = g.Money;
    g.WinningsText = FormatMoney(shown);
    Context& ctx = v.ctx;
    // Reads the line status afresh and returns its carrier state; local mode answers -1 without
    // asking the line. The handler holds a reference to this Table's own context, so a Table has
    // to stay where it was built.
    ctx.handlers.update_status = [&ctx]() -> int16_t {
      if (ctx.session.LocalMode != 0)
        return -1;
      FossilStatus(ctx);
      return DecodeLineStatus(ctx.LineStatus).carrier;
    };
    DrawBoard(v.ctx);
    MoveCursor(v.ctx, 21, 1);
    // Takes off the bytes of the board drawing, so that the tests search what the hand itself
    // sends.
    v.Sent();
  }

  // Plays one hand; the way out taken, or "" when the hand returned.
  std::string Play() {
    // An exit arrives as an exception, which also leaves PlayHand at the point where the visit
    // ended.
    try {
      PlayHand(v.ctx);
    } catch (const ExitTaken& e) {
      return e.which;
    }
    return "";
  }
};

std::string Centred(const std::string& text) {
  // The column counts from 1 and is rounded down: 27 characters give (80 - 27) / 2 = 26, so 25
  // blanks go before the text and 28 after. Filling all 80 columns makes leftovers of a longer
  // line show up as a difference.
  const size_t col = (80 - text.size()) / 2;
  return std::string(col - 1, ' ') + text + std::string(80 - (col - 1) - text.size(), ' ');
}

TEST(PlayHand, SampleHandsSettleAndShow) {
  struct Case {
    const char* what;
    int16_t round;
    std::string payback;
    std::string money;
    std::string entry;  // keys typed at the percentage prompt, Enter added
    bool won;
    std::string bet_shown;
    std::string money_after;
    std::string winnings;
  };
  const std::string nines(25, '9');
  // Bets are shown in whole dollars: 3% of 1234 is 37.02, shown as $37; at 1.25 it pays 46.25, and
  // 1280.25 is cut to 1280. In the overflow case the winnings and the money together need 26
  // digits. That hand ends at 10000, as does a win on damaged money, while a loss on damaged money
  // leaves the text as it was. Leading zeros do not change a percentage.
  const Case cases[] = {
      {"3% of 1000 won", 1, "1", "1000", "3", true, "$30", "1030", "$1,030"},
      {"3% of 1000 lost", 1, "1", "1000", "3", false, "$30", "970", "$970"},
      // The 1234 example's figures (round 2 itself starts at 6%).
      {"3% of 1234 at 1.25", 1, "1.25", "1234", "3", true, "$37", "1280", "$1,280"},
      {"6% of 1234 in round 2", 2, "1.25", "1234", "6", true, "$74", "1326", "$1,326"},
      {"3% of 20 won", 1, "1", "20", "3", true, "$0", "20", "$20"},
      {"3% of 20 lost", 1, "1", "20", "3", false, "$0", "20", "$20"},
      {"everything lost", 5, "2.5", "1000", "100", false, "$1,000", "0", "$0"},
      {"everything won", 5, "2.5", "1000", "100", true, "$1,000", "3500", "$3,500"},
      {"round 8 refuses 25", 8, "5", "1000", "25\r\b\b30", true, "$300", "2500", "$2,500"},
      {"DEL (\\177) corrects too", 8, "5", "1000", "25\177\17730", true, "$300", "2500", "$2,500"},
      {"050 bets half", 1, "1", "1000", "050", true, "$500", "1500", "$1,500"},
      {"005 bets five percent", 1, "1", "1000", "005", false, "$50", "950", "$950"},
      {"payout overflow", 1, "1", nines, "80", true, "$7,999,999,999,999,999,999,999,999", "10000",
       "$10,000"},
      {"damaged money won", 1, "1", "12x4", "50", true, "$", "10000", "$10,000"},
      {"damaged money lost", 1, "1", "12x4", "50", false, "$", "12x4", "$1,2x4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table t(c.round, c.payback, c.money, c.won);
    // The 5 picks the card without an Enter. Of the two Enters added, the first closes the
    // percentage and the second confirms the bet.
    t.v.line->Type("5" + c.entry + "\r\r");
    ASSERT_EQ(t.Play(), "");
    const GameState& g = t.v.ctx.game;
    EXPECT_EQ(g.Money, c.money_after);
    EXPECT_EQ(g.WinningsText, c.winnings);
    // The deal moves on by one card, not two: the dealer's second card becomes the first card of
    // the next hand.
    EXPECT_EQ(g.DealPosition, 10);
    EXPECT_EQ(t.v.ctx.deck.Deck[5], 0);
    const std::string sent = t.v.Sent();
    EXPECT_NE(sent.find("You are betting " + c.bet_shown + " on card 5 (CR): "), std::string::npos);
    // The result is searched for from this point, so it has to come after the announcement.
    const size_t announced = sent.find("And card number 5 is a . . . ");
    ASSERT_NE(announced, std::string::npos);
    EXPECT_NE(sent.find(c.won ? "WINNER! WINNER! WINNER!" : "Loser, yuk, yuk, yuk.", announced),
              std::string::npos);
    EXPECT_NE(sent.find("\x1b[19;1H\x1b[K"), std::string::npos);
    EXPECT_EQ(t.v.Row(19), Centred("Your Winnings to date: " + c.winnings));
    EXPECT_EQ(t.v.Row(21), std::string(80, ' '));
  }
}

TEST(PlayHand, OffersOnlyTheCardsNotYetPlayed) {
  Table t(3, "1.5", "1000", true);
  // On this table bet card k lies at deck position k, so clearing a position marks that card as
  // played.
  t.v.ctx.deck.Deck[2] = 0;
  t.v.ctx.deck.Deck[5] = 0;
  t.v.line->Type(
      "5"
      "2"
      "7"
      "9\r\r");  // played cards are no answer
  ASSERT_EQ(t.Play(), "");
  const std::string sent = t.v.Sent();
  EXPECT_NE(sent.find("Select a card (1,3,4,6,7,8):  "), std::string::npos);
  EXPECT_NE(sent.find("Betting Card 7, Enter Your Percentage Bet (min = 9%, max = 90%): "),
            std::string::npos);
  EXPECT_EQ(t.v.ctx.deck.Deck[7], 0);
}

TEST(PlayHand, EntryLoopEditsAndRefusesOutOfRange) {
  Table t(1, "1", "1000", true);
  t.v.ctx.session.AnsiEnabled = 0;
  // Enter on nothing, a fourth digit, Enter on 999, backspace past the start.
  t.v.line->Type("5\r9999\r\b\b\b\b50\r\r");
  ASSERT_EQ(t.Play(), "");
  const std::string sent = t.v.Sent();
  const std::string prompt = "Betting Card 5, Enter Your Percentage Bet (min = 3%, max = 80%): ";
  const size_t at = sent.find(prompt);
  ASSERT_NE(at, std::string::npos);
  // Each character is rubbed out with backspace, blank, backspace. For n characters in a row that
  // reads as backspace and blank, then n - 1 times two backspaces and a blank, then a last
  // backspace; here n is the prompt's length plus 3.
  std::string erase = "\b ";
  for (size_t i = 0; i < prompt.size() + 2; ++i)
    erase += "\b\b ";
  erase += '\b';
  // The 14 bytes are three nines, three rub-outs of three bytes and the 50. Enter on nothing, the
  // fourth nine, Enter on 999 and the fourth backspace echo nothing.
  EXPECT_EQ(sent.substr(at + prompt.size(), 14 + erase.size()), "999\b \b\b \b\b \b50" + erase);
  EXPECT_NE(sent.find("You are betting $500 on card 5"), std::string::npos);
  EXPECT_EQ(t.v.ctx.game.Money, "1500");
}

TEST(PlayHand, MarksTheChosenCardAndTidiesTheBoard) {
  Table t(1, "1", "1000", false);
  t.v.line->Type("510\r\r");
  ASSERT_EQ(t.Play(), "");
  const Console& con = t.v.ctx.io.console;
  const std::string sent = t.v.Sent();
  // The chosen label blinks in light red while the bet is made.
  EXPECT_NE(sent.find("\x1b[11;44H\x1b[5;31m5"), std::string::npos);
  // The revealed 9c is the dealer's first card now; the second is face down again.
  EXPECT_EQ(test::CellText(con, 5, 27, 2), "9c");
  EXPECT_EQ(test::CellText(con, 7, 31, 2), "9c");
  // Rows 5 to 7 are the inside of the dealer's second card. Eight rows further down is the inside
  // of card 5, which shows its back now that it has been played.
  for (int row = 5; row <= 7; ++row) {
    EXPECT_EQ(test::CellText(con, row, 47, 6), std::string(6, kCardBack)) << row;
    EXPECT_EQ(test::CellText(con, row + 8, 42, 6), std::string(6, kCardBack)) << row;
  }
  EXPECT_EQ(con.At(11, 44).attr, Attribute(4, 0));
  EXPECT_EQ(con.At(5, 27).attr, Attribute(0, 7));
}

TEST(PlayHand, InactivityCountsFromTheLastAcceptedKey) {
  struct Key {
    const char* key;
    double at;
  };
  struct Case {
    const char* what;
    std::vector<Key> keys;  // after the card, chosen at once
    double ends_at;
  };
  // The limit is 180 seconds from the last accepted key. A digit at 100 moves the end to 280, and
  // neither the refused x at 200 nor the backspace at 250 moves it again.
  const Case cases[] = {
      {"nothing typed", {}, 180.7},
      {"a digit restarts", {{"5", 100}}, 280},
      {"wrong keys and backspace do not", {{"5", 100}, {"x", 200}, {"\b", 250}}, 280},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table t(1, "1", "1000", true);
    t.v.line->Type("5");
    for (const Key& k : c.keys)
      t.v.line->Type(k.key, k.at);
    EXPECT_EQ(t.Play(), "ExitToBbs");
    EXPECT_NEAR(t.v.clock.Elapsed(), c.ends_at, 1.5);
    EXPECT_EQ(t.v.Row(1).rfind("(Local) Three minute inactivity timeout", 0), 0u);
    // A hand broken off by the timeout costs nothing: the money is unchanged and the chosen card
    // can still be played.
    EXPECT_EQ(t.v.ctx.game.Money, "1000");
    EXPECT_NE(t.v.ctx.deck.Deck[5], 0);
  }
}

TEST(PlayHand, LostCarrierAtEachQuestionEndsTheVisit) {
  struct Case {
    const char* what;
    std::string keys;
    std::string local_text;
  };
  // The keys decide where the hand is waiting when the line drops after 5 seconds: at the card, at
  // the percentage, or at the confirmation once 50 has been entered. The percentage question words
  // the loss differently.
  const Case cases[] = {
      {"card", "", "(Local) Carrier loss detected."},
      {"percentage", "5", "(Local) Carrier has been lost."},
      {"confirmation", "550\r", "(Local) Carrier loss detected."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table t(1, "1", "1000", true);
    t.v.line->Type(c.keys);
    t.v.line->HangUp(5);
    EXPECT_EQ(t.Play(), "ExitToBbs");
    EXPECT_LT(t.v.clock.Elapsed(), 7);
    EXPECT_EQ(t.v.Row(1).rfind(c.local_text, 0), 0u) << t.v.Row(1);
    EXPECT_EQ(t.v.ctx.game.Money, "1000");
  }
}

TEST(PlayHand, LocalModeReadsTheKeyboardAndSendsNothing) {
  Table t(1, "1", "1000", true, true);
  t.v.line->HangUp();  // the line is not looked at
  t.v.keyboard.Press("550\r\r");
  ASSERT_EQ(t.Play(), "");
  EXPECT_EQ(t.v.ctx.game.Money, "1500");
  EXPECT_EQ(t.v.Sent(), "");
}

TEST(PlayHand, EightHandsOnOneBoard) {
  const char* paybacks[] = {"1", "1.25", "1.5", "2", "2.5", "3", "4", "5"};
  // The same paybacks times 100, so that the expected money can be worked out in integers. In
  // round 1 a bet of 3% on 1000 is 30, and a win adds 30 * 100 / 100 = 30.
  const int payback_hundredths[] = {100, 125, 150, 200, 250, 300, 400, 500};
  FakeVisit v;
  v.ctx.rng.seed(2026);
  BuildDeck(v.ctx);
  ChooseBetCards(v.ctx);
  GameState& g = v.ctx.game;
  g.Money = "1000";
  g.WinningsText = "$1,000";
  DrawBoard(v.ctx);
  long long money = 1000;
  for (int16_t round = 1; round <= 8; ++round) {
    SCOPED_TRACE(round);
    g.Round = round;
    g.Payback = paybacks[round - 1];
    // The lowest card not yet played, at the lowest percentage.
    int card = 1;
    // This stops within the eight cards, because each earlier round has played just one of them.
    while (v.ctx.deck.Deck[static_cast<size_t>(g.BetCardPositions[static_cast<size_t>(card)])] == 0)
      ++card;
    const int percent = LimitsForRound(round).lowest;
    const auto& deck = v.ctx.deck.Deck;
    // The ranks are read before the hand, since playing it clears the chosen card and moves the
    // deal position.
    const int f = deck[static_cast<size_t>(g.DealPosition)] % 16;
    const int s = deck[static_cast<size_t>(g.DealPosition + 1)] % 16;
    const int c = deck[static_cast<size_t>(g.BetCardPositions[static_cast<size_t>(card)])] % 16;
    const long long bet = money * percent / 100;
    if (std::min(f, s) < c && c < std::max(f, s))
      money += bet * payback_hundredths[round - 1] / 100;
    else
      money -= bet;
    const int16_t deal = g.DealPosition;

    MoveCursor(v.ctx, 21, 1);
    v.line->Type(std::to_string(card) + std::to_string(percent) + "\r\r");
    PlayHand(v.ctx);

    EXPECT_EQ(g.Money, std::to_string(money));
    std::string copy = g.Money;
    EXPECT_EQ(g.WinningsText, FormatMoney(copy));
    EXPECT_EQ(g.DealPosition, deal + 1);

    // The board left on screen is the one a fresh drawing of the state gives.
    FakeVisit fresh(true);
    fresh.ctx.game = g;
    fresh.ctx.deck = v.ctx.deck;
    DrawBoard(fresh.ctx);
    for (int row = 1; row <= 24; ++row) {
      EXPECT_EQ(v.Row(row), fresh.Row(row)) << row;
      for (int col = 1; col <= 80; ++col) {
        const Cell& got = v.ctx.io.console.At(row, col);
        // A blank may carry another attribute than in a fresh drawing, depending on what stood
        // there before, so blanks are compared just as text, through Row above.
        if (got.ch != ' ') {
          EXPECT_EQ(got.attr, fresh.ctx.io.console.At(row, col).attr) << row << "," << col;
        }
      }
    }
  }
  for (int k = 1; k <= 8; ++k)
    EXPECT_EQ(v.ctx.deck.Deck[static_cast<size_t>(g.BetCardPositions[static_cast<size_t>(k)])], 0);
}

}  // namespace
}  // namespace brixo
