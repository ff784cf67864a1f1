// The list command's ranking key held to DecCompare, the game's own order of
// amounts, on every spelling a player file's money field may hold.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "game/money.h"
#include "players/core/record.h"
#include "sysop/list_tables.h"

namespace brixo::test {
namespace {

using sysop::MostAmountFirst;

// The field as the record holds it: the text, then blanks to its width.
std::string Field(const std::string& text) {
  std::string field = text.substr(0, kMoneyWidth);
  field.resize(kMoneyWidth, ' ');
  return field;
}

// The amount the ranking stands for: a damaged one counts as 0.
std::string Ranked(const std::string& field) {
  const std::string amount = TrimRight(field);
  return IsValidAmount(amount) ? amount : "0";
}

// -1, 0 or 1 as `a` ranks after, with or before `b` by the packed keys.
int KeyOrder(const std::string& a, const std::string& b) {
  const std::array<uint64_t, 2> ka = MostAmountFirst(a);
  const std::array<uint64_t, 2> kb = MostAmountFirst(b);
  return ka < kb ? 1 : ka > kb ? -1 : 0;
}

::testing::AssertionResult AgreeWithDecCompare(const std::string& a, const std::string& b) {
  const int keys = KeyOrder(a, b);
  const int dec = DecCompare(Ranked(a), Ranked(b));
  if (keys == dec)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << a << "\" against \"" << b << "\": the keys say "
                                       << keys << ", DecCompare " << dec;
}

std::string Digits(std::mt19937_64& random, size_t n, bool first_nonzero) {
  std::uniform_int_distribution<int> digit(0, 9);
  std::string s;
  for (size_t i = 0; i < n; ++i)
    s += static_cast<char>('0' + (i == 0 && first_nonzero ? 1 + digit(random) % 9 : digit(random)));
  return s;
}

// A field the player file may hold: an amount as the game writes it, of any
// length the field allows; one spelt otherwise (leading zeros, trailing
// zeros or point, no whole part); or a damaged one.
std::string RandomField(std::mt19937_64& random) {
  std::uniform_int_distribution<size_t> pick(0, 99);
  const size_t whole = std::uniform_int_distribution<size_t>(0, kMoneyWidth)(random);
  std::string text = whole == 0 ? "0" : Digits(random, whole, true);
  if (text.size() + 2 <= kMoneyWidth && pick(random) < 50) {
    const size_t fraction =
        std::uniform_int_distribution<size_t>(1, kMoneyWidth - text.size() - 1)(random);
    text += "." + Digits(random, fraction, false);
  }
  const size_t kind = pick(random);
  if (kind < 40)
    return Field(text);
  const size_t room = kMoneyWidth - std::min(text.size(), kMoneyWidth);
  if (kind < 50 && room > 0)
    return Field(std::string(std::uniform_int_distribution<size_t>(1, room)(random), '0') + text);
  if (kind < 60 && room > 0)
    return Field(text + (text.find('.') == std::string::npos ? "." : "") +
                 std::string(std::uniform_int_distribution<size_t>(0, room - 1)(random), '0'));
  if (kind < 65 && text.rfind("0.", 0) == 0)
    return Field(text.substr(1));
  if (kind < 70)
    return Field(pick(random) < 50 ? "0" : "");
  // Damaged: one byte anywhere in the text made another, which may leave it
  // valid (a digit for a digit) or not (a second point, a blank, any byte).
  std::uniform_int_distribution<int> byte(0, 255);
  const size_t at = std::uniform_int_distribution<size_t>(0, text.size() - 1)(random);
  const char made = kind < 80 ? '.' : kind < 85 ? ' ' : static_cast<char>(byte(random));
  text[at] = made;
  return Field(text);
}

TEST(ListTablesTest, TheAmountKeysOrderAsDecCompareOnEdgeSpellings) {
  const std::string nines(kMoneyWidth, '9');
  // clang-format off
  const std::vector<std::string> texts = {
      "", "0", "00", ".", "0.", ".0", "0.000", "1", "01", "1.", "1.0", "1.00", "0001.000",
      "1.5", "1.50", "01.5", ".5", "0.5", "0.05", ".05", "10", "9.99", "100", "99.9",
      nines, nines.substr(1) + ".", "1" + std::string(kMoneyWidth - 1, '0'),
      "0." + std::string(kMoneyWidth - 3, '0') + "1", "." + std::string(kMoneyWidth - 1, '9'),
      // Damaged: each ranks as 0.
      "1x", "1.2.3", " 5", "5 5", "-5", "+5", "\xff", std::string("5\0", 2), "..", "9,99",
  };
  // clang-format on
  for (const std::string& a : texts)
    for (const std::string& b : texts)
      EXPECT_TRUE(AgreeWithDecCompare(Field(a), Field(b)));
}

TEST(ListTablesTest, TheAmountKeysOrderAsDecCompareOnRandomFields) {
  std::mt19937_64 random(20270103);
  std::vector<std::string> fields;
  for (int i = 0; i < 4000; ++i)
    fields.push_back(RandomField(random));
  // Equal amounts in other spellings, and the very same field again.
  for (int i = 0; i < 500; ++i) {
    const std::string& f = fields[static_cast<size_t>(i)];
    fields.push_back(f);
    const std::string amount = TrimRight(f);
    if (amount.size() < kMoneyWidth)
      fields.push_back(Field("0" + amount));
    if (amount.size() < kMoneyWidth && amount.find('.') != std::string::npos)
      fields.push_back(Field(amount + "0"));
  }
  int failures = 0;
  for (size_t i = 0; i < fields.size() && failures < 10; ++i)
    for (size_t j = i; j < fields.size() && failures < 10; j += 7)
      if (!AgreeWithDecCompare(fields[i], fields[j])) {
        ADD_FAILURE() << AgreeWithDecCompare(fields[i], fields[j]).message();
        ++failures;
      }
}

}  // namespace
}  // namespace brixo::test
