#include "game/money.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace brixo {
namespace {

constexpr int kIntDigits = 25;
constexpr int kWorkDigits = kIntDigits + 2;
constexpr int kAreaDigits = 2 * kWorkDigits;

// An operand in working form: 25 integer digits right-aligned, 2 decimals,
// positions 1-27 (index 0 unused), and k, the length of its integer part.
struct Working {
  std::array<char, kWorkDigits + 1> digit{};
  int k = 0;
};

// False for an empty text or more than 25 characters in front of the point.
// Characters are copied as they are: bad digits show only where visited.
bool Normalise(std::string_view text, Working& w) {
  if (text.empty())
    return false;
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  if (whole.size() > kIntDigits)
    return false;
  w.k = static_cast<int>(whole.size());
  std::fill(w.digit.begin(), w.digit.end(), '0');
  std::copy(whole.begin(), whole.end(), w.digit.begin() + 1 + (kIntDigits - w.k));
  if (point != std::string_view::npos) {
    // Decimals beyond the second are cut, never rounded.
    const std::string_view fraction = text.substr(point + 1, 2);
    std::copy(fraction.begin(), fraction.end(), w.digit.begin() + kIntDigits + 1);
  }
  return true;
}

bool DigitAt(const Working& w, int pos, int& value) {
  value = w.digit[static_cast<size_t>(pos)] - '0';
  return value >= 0 && value <= 9;
}

// Puts the point in front of the last `decimals` digits of `digits` and trims
// the zeros on both sides; false on more than 25 integer digits.
bool Finish(std::string_view digits, size_t decimals, std::string& result) {
  const size_t whole_end = digits.size() - decimals;
  size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos || first > whole_end)
    first = whole_end;
  std::string_view whole = digits.substr(first, whole_end - first);
  std::string_view fraction = digits.substr(whole_end);
  const size_t last = fraction.find_last_not_of('0');
  fraction = fraction.substr(0, last == std::string_view::npos ? 0 : last + 1);
  if (whole.size() > kIntDigits)
    return false;
  result.clear();
  result.reserve(whole.size() + fraction.size() + 2);
  if (whole.empty())
    result += '0';
  else
    result.append(whole);
  if (!fraction.empty()) {
    result += '.';
    result.append(fraction);
  }
  return true;
}

// Splits for the comparison: integer text without leading zeros, fraction
// text without trailing zeros, each at least one character.
void SplitForCompare(std::string_view text, std::string_view& whole, std::string_view& fraction) {
  const size_t point = text.find('.');
  if (point == std::string_view::npos) {
    whole = text.empty() ? std::string_view("0") : text;
    fraction = "0";
  } else {
    whole = point > 0 ? text.substr(0, point) : std::string_view("0");
    fraction = point + 1 < text.size() ? text.substr(point + 1) : std::string_view("0");
  }
  while (whole.size() > 1 && whole.front() == '0')
    whole.remove_prefix(1);
  while (fraction.size() > 1 && fraction.back() == '0')
    fraction.remove_suffix(1);
}

}  // namespace

DecResult DecAdd(const std::string& a, const std::string& b) {
  Working wa;
  Working wb;
  if (!Normalise(a, wa) || !Normalise(b, wb))
    return Unexpected(kDecError);
  std::string result;
  const int top = kIntDigits + 1 - std::max(wa.k, wb.k);
  // Digits are filled from the right; one more place for the final carry.
  std::array<char, kWorkDigits + 1> sum{};
  size_t start = sum.size();
  int carry = 0;
  for (int i = kWorkDigits; i >= top; --i) {
    int da = 0;
    int db = 0;
    if (!DigitAt(wa, i, da) || !DigitAt(wb, i, db))
      return Unexpected(kDecError);
    int s = da + db + carry;
    carry = s >= 10 ? 1 : 0;
    s -= 10 * carry;
    sum[--start] = static_cast<char>('0' + s);
  }
  if (carry == 1)
    sum[--start] = '1';
  if (!Finish(std::string_view(sum.data() + start, sum.size() - start), 2, result))
    return Unexpected(kDecError);
  return result;
}

DecResult DecSubtract(const std::string& a, const std::string& b) {
  Working wa;
  Working wb;
  if (!Normalise(a, wa) || !Normalise(b, wb))
    return Unexpected(kDecError);
  std::string result;
  // Counts characters: a subtrahend written with a leading zero is refused.
  if (wb.k > wa.k)
    return Unexpected(kDecError);
  const int top = kIntDigits + 1 - wa.k;
  std::array<char, kWorkDigits> difference{};
  size_t start = difference.size();
  int borrow = 0;
  for (int i = kWorkDigits; i >= top; --i) {
    int da = 0;
    int db = 0;
    if (!DigitAt(wa, i, da) || !DigitAt(wb, i, db))
      return Unexpected(kDecError);
    int d = da - db - borrow;
    borrow = d < 0 ? 1 : 0;
    d += 10 * borrow;
    difference[--start] = static_cast<char>('0' + d);
  }
  if (borrow == 1 ||
      !Finish(std::string_view(difference.data() + start, difference.size() - start), 2, result))
    return Unexpected(kDecError);
  return result;
}

DecResult DecMultiply(const std::string& a, const std::string& b) {
  Working wa;
  Working wb;
  if (!Normalise(a, wa) || !Normalise(b, wb))
    return Unexpected(kDecError);
  // Positions 1-54 (index 0 unused). A carry may leave a character above '9'
  // until its position is visited again; the loops resolve every one.
  std::array<char, kAreaDigits + 1> area;
  area.fill('0');
  for (int i = kWorkDigits; i >= kIntDigits + 1 - wa.k; --i) {
    int da = 0;
    if (!DigitAt(wa, i, da))
      return Unexpected(kDecError);
    for (int j = kWorkDigits; j >= kIntDigits + 1 - wb.k; --j) {
      int db = 0;
      if (!DigitAt(wb, j, db))
        return Unexpected(kDecError);
      const auto pos = static_cast<size_t>(i + j);
      const int v = da * db + (area[pos] - '0');
      area[pos] = static_cast<char>('0' + v % 10);
      area[pos - 1] = static_cast<char>(area[pos - 1] + v / 10);
    }
  }
  std::string result;
  if (!Finish(std::string_view(area.data() + 1, kAreaDigits), 4, result))
    return Unexpected(kDecError);
  return result;
}

int16_t DecCompare(const std::string& a, const std::string& b) {
  std::string_view whole_a, fraction_a, whole_b, fraction_b;
  SplitForCompare(a, whole_a, fraction_a);
  SplitForCompare(b, whole_b, fraction_b);
  if (whole_a.size() != whole_b.size())
    return whole_a.size() > whole_b.size() ? int16_t{1} : int16_t{-1};
  // Character codes decide, so stray characters compare as they are.
  for (size_t i = 0; i < whole_a.size(); ++i) {
    if (whole_a[i] != whole_b[i])
      return static_cast<unsigned char>(whole_a[i]) > static_cast<unsigned char>(whole_b[i])
                 ? int16_t{1}
                 : int16_t{-1};
  }
  const size_t shorter = std::min(fraction_a.size(), fraction_b.size());
  for (size_t i = 0; i < shorter; ++i) {
    if (fraction_a[i] != fraction_b[i])
      return static_cast<unsigned char>(fraction_a[i]) > static_cast<unsigned char>(fraction_b[i])
                 ? int16_t{1}
                 : int16_t{-1};
  }
  if (fraction_a.size() != fraction_b.size())
    return fraction_a.size() > fraction_b.size() ? int16_t{1} : int16_t{-1};
  return 0;
}

std::string FormatMoney(std::string& amount) {
  const size_t point = amount.find('.');
  if (point != std::string::npos)
    amount.resize(point);
  const size_t n = amount.size();
  std::string shown;
  shown.reserve(1 + n + n / 3);
  shown += '$';
  if (n <= 3)
    return shown + amount;
  // Groups of three counted from the right; the first group may be shorter.
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0)
      shown += ',';
    shown += amount[i];
  }
  return shown;
}

bool IsValidAmount(const std::string& amount) {
  if (amount.empty())
    return false;
  size_t points = 0;
  size_t whole = 0;
  for (char c : amount) {
    if (c == '.') {
      ++points;
    } else if (c < '0' || c > '9') {
      return false;
    } else if (points == 0) {
      ++whole;
    }
  }
  return points <= 1 && whole <= kIntDigits;
}

}  // namespace brixo
