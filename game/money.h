// Decimal money: amounts are text of digits with at most one point, computed
// digit by digit; never converted to machine numbers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/posix/expected.h"

namespace brixo {

// The one error of the arithmetic: an operand that is no amount, a result of
// more than 25 integer digits, a difference below zero.
using DecError = int16_t;
inline constexpr DecError kDecError = -1;
// The result, finished (no leading or trailing zeros, two decimals for a sum
// or difference, four for a product), or kDecError.
using DecResult = Expected<std::string, DecError>;

DecResult DecAdd(const std::string& a, const std::string& b);
DecResult DecSubtract(const std::string& a, const std::string& b);
DecResult DecMultiply(const std::string& a, const std::string& b);
// 1 when a > b, -1 when a < b, 0 when equal.
int16_t DecCompare(const std::string& a, const std::string& b);
// Returns "$" and the whole dollars with thousands commas; cuts amount's decimals.
std::string FormatMoney(std::string& amount);
// A stored amount the procedures accept: digits with at most one point, at most
// 25 digits in front of it, not empty.
bool IsValidAmount(const std::string& amount);

}  // namespace brixo
