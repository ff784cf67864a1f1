// The money procedures against an independent big-number computation of the
// same rules. Input: operand a, a line feed, operand b.
//
// An operand as the procedures read it: the characters in front of the first
// point (at most 25) and the first two after it, padded with zeros. When those
// are all digits the result must match the reference exactly, error flag
// included; otherwise the call must report an error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "game/money.h"

namespace {

using brixo::fuzz::Check;

// A natural number in base 10^9, least significant limb first, no high zeros.
class BigNat {
 public:
  // Expects only the characters 0 to 9. Leading zeros leave no trace, since multiplying and adding
  // zero never creates a limb: "007" becomes the single limb 7, while "000" and "" both become the
  // empty vector, which stands for zero.
  static BigNat FromDigits(std::string_view digits) {
    BigNat n;
    for (char c : digits) {
      n.MulSmall(10);
      n.AddSmall(static_cast<uint32_t>(c - '0'));
    }
    return n;
  }
  static BigNat PowerOfTen(size_t e) {
    BigNat n = FromDigits("1");
    for (size_t i = 0; i < e; ++i)
      n.MulSmall(10);
    return n;
  }

  friend int Compare(const BigNat& a, const BigNat& b) {
    // More limbs means a larger number only because no value keeps a zero limb at the top. With
    // equal counts, the highest limb that differs decides.
    if (a.limbs_.size() != b.limbs_.size())
      return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i])
        return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }
  friend BigNat operator+(const BigNat& a, const BigNat& b) {
    BigNat r;
    uint64_t carry = 0;
    // The carry keeps the loop going past both numbers: 999999999 + 1 stores limb 0 with carry 1,
    // and one more round, where Limb gives 0 for each operand, stores the 1.
    for (size_t i = 0; i < std::max(a.limbs_.size(), b.limbs_.size()) || carry; ++i) {
      const uint64_t s = carry + a.Limb(i) + b.Limb(i);
      r.limbs_.push_back(static_cast<uint32_t>(s % kBase));
      carry = s / kBase;
    }
    r.Trim();
    return r;
  }
  // a - b for a >= b.
  friend BigNat operator-(const BigNat& a, const BigNat& b) {
    BigNat r;
    int64_t borrow = 0;
    for (size_t i = 0; i < a.limbs_.size(); ++i) {
      // Widened to signed 64 bits so that a negative difference shows. For 1000000000 - 1 the low
      // limb gives -1, stored as 999999999 with a borrow; the next gives 1 - 0 - 1 = 0, which Trim
      // then drops.
      int64_t d = int64_t{a.Limb(i)} - b.Limb(i) - borrow;
      borrow = d < 0 ? 1 : 0;
      r.limbs_.push_back(static_cast<uint32_t>(d + borrow * int64_t{kBase}));
    }
    r.Trim();
    return r;
  }
  friend BigNat operator*(const BigNat& a, const BigNat& b) {
    BigNat r;
    r.limbs_.assign(a.limbs_.size() + b.limbs_.size() + 1, 0);
    for (size_t i = 0; i < a.limbs_.size(); ++i) {
      uint64_t carry = 0;
      for (size_t j = 0; j < b.limbs_.size() || carry; ++j) {
        // Cannot overflow: with every term at its largest this is (10^9 - 1)^2 + 2 * (10^9 - 1) =
        // 10^18 - 1, which fits in 64 bits.
        const uint64_t v = r.limbs_[i + j] + carry + uint64_t{a.limbs_[i]} * b.Limb(j);
        r.limbs_[i + j] = static_cast<uint32_t>(v % kBase);
        carry = v / kBase;
      }
    }
    r.Trim();
    return r;
  }
  std::string ToDigits() const {
    if (limbs_.empty())
      return "0";
    // Only the top limb is printed without padding. Each lower one stands for exactly nine digits,
    // so the limbs {5, 1} give "1000000005" and not "15".
    std::string out = std::to_string(limbs_.back());
    for (size_t i = limbs_.size() - 1; i-- > 0;) {
      const std::string part = std::to_string(limbs_[i]);
      out += std::string(9 - part.size(), '0') + part;
    }
    return out;
  }

 private:
  static constexpr uint64_t kBase = 1000000000;
  uint32_t Limb(size_t i) const { return i < limbs_.size() ? limbs_[i] : 0; }
  void MulSmall(uint32_t m) {
    uint64_t carry = 0;
    for (uint32_t& l : limbs_) {
      const uint64_t v = uint64_t{l} * m + carry;
      l = static_cast<uint32_t>(v % kBase);
      carry = v / kBase;
    }
    if (carry)
      limbs_.push_back(static_cast<uint32_t>(carry));
  }
  // Stops as soon as nothing is carried, so adding 0 to an empty number adds no limb and zero
  // stays the empty vector.
  void AddSmall(uint32_t s) {
    uint64_t carry = s;
    for (size_t i = 0; carry; ++i) {
      if (i == limbs_.size())
        limbs_.push_back(0);
      const uint64_t v = limbs_[i] + carry;
      limbs_[i] = static_cast<uint32_t>(v % kBase);
      carry = v / kBase;
    }
  }
  // Restores the form without high zeros that the size test in Compare and the empty test in
  // ToDigits depend on.
  void Trim() {
    while (!limbs_.empty() && limbs_.back() == 0)
      limbs_.pop_back();
  }
  std::vector<uint32_t> limbs_;
};

// True for empty text, so the missing whole part of ".5" counts as digits.
bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct Operand {
  bool readable = false;             // not empty, at most 25 characters in front of the point
  std::optional<BigNat> hundredths;  // set when every character read is a digit
  size_t int_chars = 0;
};

// "12.345" gives the whole part "12" and the fraction "34", so hundredths is 1234; "7" gives 700.
// Characters after the second decimal are not looked at, but "1.2.3" has the fraction "2." and
// gets no value.
Operand Read(std::string_view text) {
  Operand op;
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  op.int_chars = whole.size();
  op.readable = !text.empty() && whole.size() <= 25;
  std::string fraction(point == std::string_view::npos ? std::string_view{}
                                                       : text.substr(point + 1, 2));
  fraction.resize(2, '0');
  // The readable test has to come first: empty text would otherwise pass both digit tests and
  // count as zero.
  if (op.readable && AllDigits(whole) && AllDigits(fraction))
    op.hundredths = BigNat::FromDigits(std::string(whole) + fraction);
  return op;
}

// The finished text of value / 10^decimals, or nothing past 25 integer digits.
std::optional<std::string> Finished(const BigNat& value, size_t decimals) {
  std::string digits = value.ToDigits();
  // Leaves at least one digit in front of the point: value 5 with 2 decimals is padded to "005"
  // and ends as "0.05".
  if (digits.size() <= decimals)
    digits.insert(0, decimals + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - decimals);
  std::string fraction = digits.substr(digits.size() - decimals);
  if (whole.size() > 25)
    return std::nullopt;
  // Trailing zeros go, and the point with them when nothing is left: 1250 hundredths read "12.5",
  // 1200 read "12".
  while (!fraction.empty() && fraction.back() == '0')
    fraction.pop_back();
  return fraction.empty() ? whole : whole + "." + fraction;
}

using Procedure = brixo::DecResult (*)(const std::string&, const std::string&);

// Runs one procedure and checks it against the expected text (nothing: an
// error).
void CheckCall(const char* name, Procedure proc, const std::string& a, const std::string& b,
               const std::optional<std::string>& want) {
  const brixo::DecResult result = proc(a, b);
  Check(result || result.error() == brixo::kDecError, name, "error value");
  if (want) {
    Check(result.has_value(), name, "unexpected error");
    Check(result.value_or("") == *want, name, result.value_or("") + " instead of " + *want);
  } else {
    Check(!result.has_value(), name, "error not reported: " + result.value_or(""));
  }
}

int Sign(int v) {
  return (v > 0) - (v < 0);
}

// A plain amount: digits with at most one point.
bool Plain(std::string_view s) {
  // Empty text and a lone point pass too; the caller tests for emptiness where it matters.
  return std::count(s.begin(), s.end(), '.') <= 1 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// The exact value of a plain amount, scaled by 10^scale (scale >= its decimals).
BigNat Scaled(std::string_view s, size_t scale) {
  const size_t point = s.find('.');
  std::string fraction(point == std::string_view::npos ? std::string_view{} : s.substr(point + 1));
  // Pads "1.5" at scale 3 to "1" and "500", so 1500. A scale below the number of decimals would
  // cut digits off and spoil the comparison.
  fraction.resize(scale, '0');
  return BigNat::FromDigits(std::string(s.substr(0, point)) + fraction);
}

size_t Decimals(std::string_view s) {
  const size_t point = s.find('.');
  return point == std::string_view::npos ? 0 : s.size() - point - 1;
}

// Range, antisymmetry and equality with itself must hold for any text; the order itself is checked
// only for two plain amounts. "1.5" and "1.25" are both brought to two decimals and compared as
// 150 and 125.
void CheckCompare(const std::string& a, const std::string& b) {
  const int16_t ab = brixo::DecCompare(a, b);
  const int16_t ba = brixo::DecCompare(b, a);
  Check(ab >= -1 && ab <= 1, "DecCompare range");
  Check(ab == -ba, "DecCompare is antisymmetric");
  Check(brixo::DecCompare(a, a) == 0, "DecCompare of an amount with itself");
  if (Plain(a) && Plain(b)) {
    const size_t scale = std::max(Decimals(a), Decimals(b));
    Check(ab == Sign(Compare(Scaled(a, scale), Scaled(b, scale))), "DecCompare value",
          a + " : " + b);
  }
}

void CheckFormat(const std::string& text) {
  // FormatMoney changes its argument, so it gets a copy and text stays as the reference.
  std::string amount = text;
  const std::string shown = brixo::FormatMoney(amount);
  const std::string whole = text.substr(0, text.find('.'));
  Check(amount == whole, "FormatMoney keeps the whole part", amount);
  std::string grouped = whole;
  // Works from the right, so an inserted comma never shifts a position still to come: "1234567"
  // becomes "1234,567", then "1,234,567". Stopping at 3 avoids a comma in front of the first
  // group.
  for (size_t i = grouped.size(); i > 3;) {
    i -= 3;
    grouped.insert(i, ",");
  }
  Check(shown == "$" + grouped, "FormatMoney text", shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Only the first line feed separates; later ones belong to b. Without one, b is empty and all
  // three procedures must report an error.
  const size_t cut = input.find('\n');
  const std::string a(input.substr(0, cut));
  const std::string b(cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1));

  for (const std::string* s : {&a, &b}) {
    const size_t whole = s->find('.') == std::string::npos ? s->size() : s->find('.');
    Check(brixo::IsValidAmount(*s) == (!s->empty() && Plain(*s) && whole <= 25), "IsValidAmount",
          *s);
    CheckFormat(*s);
  }
  CheckCompare(a, b);

  const Operand oa = Read(a);
  const Operand ob = Read(b);
  // Each stays empty when an error is expected: an operand without a value, a result past 25
  // integer digits, or a refused subtraction. "5" minus "04" is refused, as 2 characters stand
  // against 1.
  std::optional<std::string> sum, difference, product;
  if (oa.hundredths && ob.hundredths) {
    const BigNat& x = *oa.hundredths;
    const BigNat& y = *ob.hundredths;
    sum = Finished(x + y, 2);
    // The integer lengths are compared as characters, leading zeros included.
    if (ob.int_chars <= oa.int_chars && Compare(y, x) <= 0)
      difference = Finished(x - y, 2);
    // Hundredths times hundredths are ten-thousandths, hence 4 decimals: 1.50 * 0.25 is 150 * 25 =
    // 3750, finished as "0.375".
    product = Finished(x * y, 4);
  }
  CheckCall("DecAdd", brixo::DecAdd, a, b, sum);
  CheckCall("DecSubtract", brixo::DecSubtract, a, b, difference);
  CheckCall("DecMultiply", brixo::DecMultiply, a, b, product);
  return 0;
}
