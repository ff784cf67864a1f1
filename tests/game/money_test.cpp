/*
 * Checks decimal arithmetic, comparison, formatting and validation of money amounts held as text.
 * Tables pin down the edge cases, and a run of random amounts compares the text functions with
 * plain integer arithmetic in Reference. Sums and differences are expected with at most two
 * decimals and products with at most four, with surplus decimals cut and trailing zeros dropped.
 * Failure comes back in the DecResult itself, so a caller must test it before using the value.
 */
#include "game/money.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace brixo {
namespace {

using Operation = DecResult (*)(const std::string&, const std::string&);

// One call of an arithmetic function and its outcome. When error is set, result is not looked at
// and stays empty in the table.
struct ArithmeticCase {
  const char* name;
  Operation op;
  std::string a;
  std::string b;
  std::string result;  // expected when no error
  bool error;
};

// The longest whole part an amount may have. Adding 1 would need a 26th digit and fails, while
// adding 0.99 changes just the fraction and succeeds.
const std::string kNines25(25, '9');
// Thirteen nines squared make a 26-digit product, one digit too many, although each factor is a
// valid amount.
const std::string kNines13(13, '9');

TEST(DecimalArithmetic, EdgeCases) {
  // The cases mix plain values with operands at the limits. 12.345 + 0 gives 12.34 because the
  // third decimal is cut; 0.05 x 0.05 gives 0.0025 because a product keeps four. A lone point
  // counts as zero, 100 less 100 gives 0, and a larger second operand makes a subtraction fail
  // instead of going negative.
  const ArithmeticCase cases[] = {
      {"add", DecAdd, "1000", "6.25", "1006.25", false},
      {"add", DecAdd, "999", "1", "1000", false},
      {"add", DecAdd, "0.5", "0.5", "1", false},
      {"add", DecAdd, "12.345", "0", "12.34", false},
      {"add", DecAdd, "007", "3", "10", false},
      {"add", DecAdd, ".", "5", "5", false},
      {"add", DecAdd, "0", "0", "0", false},
      {"add", DecAdd, kNines25, "1", "", true},
      {"add", DecAdd, kNines25, "0.99", kNines25 + ".99", false},
      {"add", DecAdd, "-5", "3", "", true},
      {"add", DecAdd, "1.2.3", "1", "", true},
      {"add", DecAdd, "1", std::string(26, '1'), "", true},
      {"subtract", DecSubtract, "1000", "250", "750", false},
      {"subtract", DecSubtract, "100", "100", "0", false},
      {"subtract", DecSubtract, "1006.25", "6.25", "1000", false},
      {"subtract", DecSubtract, "1000.5", "0.25", "1000.25", false},
      {"subtract", DecSubtract, "1000", "999.99", "0.01", false},
      {"subtract", DecSubtract, "5", "6", "", true},
      {"subtract", DecSubtract, "5", "05", "", true},
      {"subtract", DecSubtract, "5", "5.01", "", true},
      {"multiply", DecMultiply, ".25", "1000", "250", false},
      {"multiply", DecMultiply, "250", "1.25", "312.5", false},
      {"multiply", DecMultiply, "1.5", "1.5", "2.25", false},
      {"multiply", DecMultiply, "0.05", "0.05", "0.0025", false},
      {"multiply", DecMultiply, ".8", "1234567", "987653.6", false},
      {"multiply", DecMultiply, ".050", "1000", "50", false},
      {"multiply", DecMultiply, "0", "1234", "0", false},
      {"multiply", DecMultiply, "99", "99", "9801", false},
      {"multiply", DecMultiply, kNines13, kNines13, "", true},
      {"multiply", DecMultiply, "12a", "2", "", true},
      {"multiply", DecMultiply, "2", "1 2", "", true},
  };
  for (const ArithmeticCase& c : cases) {
    const DecResult result = c.op(c.a, c.b);
    const std::string label = std::string(c.name) + " " + c.a + " " + c.b;
    // The error is read only when there is no value; success is mapped to 0 so that both outcomes
    // compare as one number.
    EXPECT_EQ(result ? 0 : result.error(), c.error ? -1 : 0) << label;
    if (!c.error) {
      EXPECT_EQ(result.value_or("(error)"), c.result) << label;
      // A result has to be a valid amount itself, so that it can serve as an operand of a
      // following call.
      EXPECT_TRUE(IsValidAmount(result.value_or(""))) << label;
    } else {
      EXPECT_FALSE(result.has_value()) << label << " gave " << result.value_or("");
    }
  }
}

// Each call stands alone: an error is no state a later call inherits.
TEST(DecimalArithmetic, EmptyOperandIsAnErrorAndTheNextCallStandsAlone) {
  for (Operation op : {DecAdd, DecSubtract, DecMultiply}) {
    const DecResult failed = op("", "1");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), kDecError);
    // 4 and 2 suit all three operations, since the difference stays positive.
    const DecResult next = op("4", "2");
    ASSERT_TRUE(next);
    EXPECT_TRUE(IsValidAmount(*next)) << *next;
  }
}

// Independent reference: amounts as integers of 1/100 (sums) or 1/10000
// (products), formatted the way the procedures finish their results.
std::string Reference(uint64_t units, int decimals) {
  std::string digits = std::to_string(units);
  // Pads with zeros until at least one digit is left for the whole part. For 5 units and 2
  // decimals, "5" becomes "005", which splits into "0" and "05" and ends as "0.05".
  if (digits.size() <= static_cast<size_t>(decimals))
    digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - static_cast<size_t>(decimals));
  std::string fraction = digits.substr(whole.size());
  // Trailing zeros go, and with an empty fraction the point goes too: 1050 units give "10.5" and
  // 1000 give "10".
  while (!fraction.empty() && fraction.back() == '0')
    fraction.pop_back();
  return fraction.empty() ? whole : whole + "." + fraction;
}

TEST(DecimalArithmetic, AgreesWithIntegerReferenceOnRandomAmounts) {
  // The fixed seed makes every run test the same amounts, so a failure can be repeated.
  std::mt19937_64 rng(12345);
  // Returns the amount as text and leaves its value in cents, the two having to agree whichever
  // form is chosen.
  const auto amount = [&](uint64_t& cents) {
    cents = rng() % 100000000;  // up to 999999.99
    const uint64_t whole = cents / 100;
    const uint64_t frac = cents % 100;
    switch (rng() % 3) {
      case 0:  // whole amount
        // The text drops the fraction, so the reference value must drop it as well: 12345 becomes
        // "123" and 12300.
        cents = whole * 100;
        return std::to_string(whole);
      case 1:  // with a third decimal that must be cut, not rounded
        // The digits are written one by one to keep a leading zero, as in "7.05". The extra 9 is
        // not added to cents: "123.459" still counts as 12345.
        return std::to_string(whole) + "." + std::to_string(frac / 10) + std::to_string(frac % 10) +
               "9";
      default:
        return std::to_string(whole) + "." + std::to_string(frac / 10) + std::to_string(frac % 10);
    }
  };
  for (int i = 0; i < 2000; ++i) {
    uint64_t ca = 0;
    uint64_t cb = 0;
    const std::string a = amount(ca);
    const std::string b = amount(cb);
    EXPECT_EQ(DecAdd(a, b).value_or("(error)"), Reference(ca + cb, 2)) << a << " + " << b;
    // Two values in hundredths multiply to ten-thousandths, hence the 4. The product stays below
    // 10^16 and fits 64 bits. Extra decimals must be cut from the operands before multiplying, or
    // the results would differ.
    EXPECT_EQ(DecMultiply(a, b).value_or("(error)"), Reference(ca * cb, 4)) << a << " x " << b;
    // Puts the larger amount first, because a negative difference is an error.
    const bool a_larger = ca >= cb;
    EXPECT_EQ(DecSubtract(a_larger ? a : b, a_larger ? b : a).value_or("(error)"),
              Reference(a_larger ? ca - cb : cb - ca, 2))
        << a << " - " << b;
    EXPECT_EQ(DecCompare(a, b), ca > cb ? 1 : ca < cb ? -1 : 0) << a << " vs " << b;
  }
}

TEST(DecimalArithmetic, MultiplyOfTwelveDigitAmountsCostsMicroseconds) {
  const std::string a = "123456789012";
  const std::string b = "987654321098";
  // Starts as an error, so the value check below passes only if the loop stored a real product.
  DecResult result = Unexpected(kDecError);
  constexpr int kCalls = 20000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i)
    result = DecMultiply(a, b);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double ns = std::chrono::duration<double, std::nano>(elapsed).count() / kCalls;
  std::printf("DecMultiply 12 x 12 digits: %.0f ns per call\n", ns);
  // The product has 24 digits, one short of the limit. Checking it keeps a fast but wrong
  // multiplication from passing.
  EXPECT_EQ(result.value_or("(error)"), "121932631136585886175176");
  EXPECT_LT(ns, 100000.0);  // generous: sanitizer builds are slow
}

TEST(DecCompare, EdgeCases) {
  struct Case {
    std::string a;
    std::string b;
    int16_t expected;
  };
  // Amounts compare by value and not as text: 0999 is below 1000, 5.5 equals 5.50, and 1.05 is
  // below 1.5 because the fraction goes by place. An empty text counts as zero here, whereas the
  // arithmetic functions refuse it.
  const Case cases[] = {
      {"1000", "999", 1}, {"0999", "1000", -1}, {"5.5", "5.50", 0},  {"", "0", 0},
      {"3", "5.25", -1},  {"1.5", "1.25", 1},   {"7", ".", 1},       {"0.00", ".", 0},
      {"10", "9.99", 1},  {"100", "100", 0},    {"1.05", "1.5", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecCompare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(DecCompare, EqualAmountsGiveZeroAfterAnInequality) {
  // Every call writes its result: an earlier 1 does not survive an equal pair.
  ASSERT_EQ(DecCompare("1000", "999"), 1);
  EXPECT_EQ(DecCompare("5.5", "5.50"), 0);
  ASSERT_EQ(DecCompare("3", "5.25"), -1);
  EXPECT_EQ(DecCompare("007", "7"), 0);
}

TEST(FormatMoney, ShowsWholeDollarsWithCommasAndCutsTheAmount) {
  struct Case {
    std::string amount;
    std::string shown;
    std::string cut;
  };
  const Case cases[] = {
      {"1234567", "$1,234,567", "1234567"},
      {"123456", "$123,456", "123456"},
      {"1000", "$1,000", "1000"},
      {"999", "$999", "999"},
      {"0", "$0", "0"},
      {"1006.25", "$1,006", "1006"},
      {"0.03", "$0", "0"},
      {"1280.25", "$1,280", "1280"},
      {kNines25, "$9,999,999,999,999,999,999,999,999", kNines25},
  };
  for (const Case& c : cases) {
    // FormatMoney changes its argument, so it gets a copy. For 1006.25 it returns "$1,006" and
    // leaves "1006" behind; the cents are gone for later calls too.
    std::string amount = c.amount;
    EXPECT_EQ(FormatMoney(amount), c.shown) << c.amount;
    EXPECT_EQ(amount, c.cut) << c.amount;
  }
}

TEST(IsValidAmount, DigitsWithOnePointAndAtMostTwentyFiveWholeDigits) {
  struct Case {
    std::string amount;
    bool valid;
  };
  // The limit of 25 digits applies to the whole part alone, so 25 nines with ".5" pass and 26
  // digits fail. Signs, spaces and the dollar sign are refused, which means that formatted text is
  // no valid amount.
  const Case cases[] = {
      {"1000", true},          {"0", true},      {".25", true},           {"1006.25", true},
      {"12.345", true},        {kNines25, true}, {kNines25 + ".5", true}, {"", false},
      {"1.2.3", false},        {"-5", false},    {"1 000", false},        {"$100", false},
      {"1" + kNines25, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidAmount(c.amount), c.valid) << c.amount;
}

}  // namespace
}  // namespace brixo
