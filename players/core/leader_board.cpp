#include "players/core/leader_board.h"

#include <string>

#include "game/money.h"

namespace brixo {

// Keeping the list ordered: a record ranks below the ones with equal money
// before it. Only money above 0 qualifies; a damaged amount counts as 0.
void LeaderBoard::Offer(std::string_view record) {
  // Most records of a big file never get near the list: an amount must
  // begin with a digit or a point, which costs no copy to tell.
  const char first = record[kMoneyAt];
  if (!((first >= '0' && first <= '9') || first == '.'))
    return;
  const std::string money = TrimRight(record.substr(kMoneyAt, kMoneyWidth));
  if (!IsValidAmount(money) || DecCompare(money, "0") != 1)
    return;
  if (leaders_.size() == kLeaders && DecCompare(money, leaders_.back().Money) != 1)
    return;
  auto place = leaders_.end();
  while (place != leaders_.begin() && DecCompare(money, (place - 1)->Money) == 1)
    --place;
  leaders_.insert(place, DecodeRecord(record));
  if (leaders_.size() > kLeaders)
    leaders_.pop_back();
}

}  // namespace brixo
