// The player file as tables for the sysop and for scripts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "dosfile/dosfile.h"
#include "platform/clock.h"
#include "sysop/extsort.h"

namespace brixo::sysop {

enum class SortKey { kRank, kName, kPlays, kBest, kDate };
// kTable fits 80 columns, cutting long names and amounts with a mark;
// kWideTable shows every text whole.
enum class Format { kTable, kWideTable, kJson, kCsv };

// The widest a table's line may be.
inline constexpr size_t kTableColumns = 80;

// The key by which an amount field (kMoneyWidth bytes, blank-padded) is
// ranked: keys compare as arrays in the order of DecCompare, the most first;
// a damaged amount (not IsValidAmount) ranks as 0.
std::array<uint64_t, 2> MostAmountFirst(std::string_view field);

// Every record, ranked in the order of the tournament listing (most money
// first, a tie to the record nearer the start; a damaged amount counts as 0),
// sorted in `sort`.
FileError ListPlayers(SortKey key, Format format, const SortSpace& sort, std::ostream& out);

// Record `index` (0-based) in full, whether he played today by `clock`;
// `found` false when the file is shorter.
FileError ShowPlayer(size_t index, Clock& clock, std::ostream& out, bool& found);

}  // namespace brixo::sysop
