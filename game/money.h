// Decimal money: amounts are text of digits with at most one point, computed
// digit by digit; never converted to machine numbers.
#pragma once

#include <cstdint>
#include <string>

namespace brixo {

// The error flag is only ever set (to -1), never cleared.
void DecAdd(const std::string& a, const std::string& b, std::string& result, int16_t& error);
void DecSubtract(const std::string& a, const std::string& b, std::string& result,
                 int16_t& error);
void DecMultiply(const std::string& a, const std::string& b, std::string& result,
                 int16_t& error);
// 1 when a > b, -1 when a < b, 0 when equal.
int16_t DecCompare(const std::string& a, const std::string& b);
// Returns "$" and the whole dollars with thousands commas; cuts amount's decimals.
std::string FormatMoney(std::string& amount);
// A stored amount the procedures accept: digits with at most one point, at most
// 25 digits in front of it, not empty.
bool IsValidAmount(const std::string& amount);

}  // namespace brixo
