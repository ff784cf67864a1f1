// The one ranking of callers by their money, for the tournament listing's
// leaders and the league's.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "game/money.h"

namespace brixo {

// What a caller is ranked by: his amount (valid, IsValidAmount) and, among
// equal money, the lower tie first (the league's BBS number; 0 where all
// come from one file).
struct MoneyRank {
  const std::string& money;
  int tie = 0;
};

// Whether `a` ranks strictly before `b`: more money, or as much and a lower
// tie.
inline bool RanksBefore(const MoneyRank& a, const MoneyRank& b) {
  const int16_t money = DecCompare(a.money, b.money);
  return money == 1 || (money == 0 && a.tie < b.tie);
}

// The first Size callers by RanksBefore among those offered one at a time, so
// that memory stays bounded however many pass by. Among callers of equal
// rank, the one offered first stays first. Only money above 0 takes a place.
// KeyOf gives a kept item's MoneyRank: `MoneyRank KeyOf::operator()(const Item&)`.
template <typename Item, size_t Size, typename KeyOf>
class Ranking {
  static_assert(Size > 0);

 public:
  // Ranks a caller by `key`; `make()` builds his item, only when he takes a
  // place. Whether he did.
  template <typename Make>
  bool Offer(const MoneyRank& key, Make&& make) {
    if (DecCompare(key.money, "0") != 1)
      return false;
    const KeyOf key_of;
    if (ranked_.size() == Size && !RanksBefore(key, key_of(ranked_.back())))
      return false;
    auto place = ranked_.end();
    while (place != ranked_.begin() && RanksBefore(key, key_of(*(place - 1))))
      --place;
    ranked_.insert(place, std::forward<Make>(make)());
    if (ranked_.size() > Size)
      ranked_.pop_back();
    return true;
  }

  // Best first.
  const std::vector<Item>& Ranked() const { return ranked_; }
  std::vector<Item>& Ranked() { return ranked_; }

 private:
  std::vector<Item> ranked_;
};

}  // namespace brixo
