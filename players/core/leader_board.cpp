#include "players/core/leader_board.h"

#include <string>

#include "game/money.h"

namespace brixo {

// A damaged amount counts as 0, which takes no place.
void LeaderBoard::Offer(std::string_view record) {
  // Most records of a big file never get near the list: an amount must
  // begin with a digit or a point, which costs no copy to tell.
  const char first = record[kMoneyAt];
  if (!((first >= '0' && first <= '9') || first == '.'))
    return;
  const std::string money = TrimRight(record.substr(kMoneyAt, kMoneyWidth));
  if (!IsValidAmount(money))
    return;
  ranking_.Offer({money, 0}, [record] { return DecodeRecord(record); });
}

}  // namespace brixo
