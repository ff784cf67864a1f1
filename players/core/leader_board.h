#pragma once

#include <string_view>
#include <vector>

#include "players/core/ranking.h"
#include "players/core/record.h"

namespace brixo {

// The ten richest callers, chosen while the records pass by in file order,
// so that a large file can be read in blocks.
class LeaderBoard {
 public:
  static constexpr size_t kLeaders = 10;
  // One whole 96-byte record.
  void Offer(std::string_view record);
  // Richest first; among equal money the record nearer the file's start.
  const std::vector<PlayerRecord>& Leaders() const { return ranking_.Ranked(); }

 private:
  struct KeyOf {
    MoneyRank operator()(const PlayerRecord& r) const { return {r.Money, 0}; }
  };
  Ranking<PlayerRecord, kLeaders, KeyOf> ranking_;
};

}  // namespace brixo
