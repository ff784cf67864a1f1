// The final standings of a month's tournament, kept by the monthly reset in
// one small file per month in the door directory (brixo-YYYY-MM.txt, its
// format in docs/DESIGN.md), and read back for the sysop's history and
// bulletins. Written and read in blocks: memory stays the same whatever the
// player file's size.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "players/core/days.h"
#include "players/core/player_file.h"
#include "players/core/record.h"

namespace brixo {

// "2026-11" to a month; none for anything else.
std::optional<Month> ParseMonth(std::string_view text);
// "2026-11".
std::string MonthText(const Month& month);
// "November 2026".
std::string MonthTitle(const Month& month);
// "November"; nullptr for a month that is none.
const char* MonthName(int month);

// The tournament of `stored` (BRIXO.DAT's month, 1 to 12) as it stands on
// `today`: that month in the latest year at or before today.
std::optional<Month> TournamentMonth(int stored, const Date& today);
// The month a reset on `today` ends: the stored tournament's, unless it is
// today's own (a reset within the month ends no month) or no month at all.
std::optional<Month> EndingMonth(int stored, const Date& today);

// The month's file beside the player file (FindSideFiles): "brixo-2026-11.txt"
// in the door directory when the player file is its own.
std::string StandingsFileName(const Month& month);

// Keeps the final standings of `month` from the player file open (and
// exclusively locked) as `handle`, read from its start; the handle is left
// at the start again. A month kept already (by an earlier reset that was run
// again, or killed after keeping it) is never written twice. The file is
// written beside the others and renamed into place once flushed, so it is
// there whole or not at all. kDone when the month is kept; kStopped when
// `stop` said so; kNotRead or kNotKept, with the failure naming the file,
// when it failed. Nothing is kept unless kDone.
ResetOutcome KeepStandings(int handle, const Month& month, const std::function<bool()>& stop);

// A kept month's file as it was read.
struct StandingsRead {
  enum class Result { kRead, kMissing, kUnreadable, kDamaged };
  Result result = Result::kRead;
  uint64_t players = 0;
  // For anything but kRead: the file and what is wrong with it.
  std::string problem;
};

// Gives every player of the month's file to `each`, in the player file's
// order (Name, Plays, Money and Best set), and checks the file is whole.
StandingsRead ReadStandings(const Month& month,
                            const std::function<void(const PlayerRecord&)>& each);

// The months whose files lie in the door directory, oldest first.
std::vector<Month> KeptMonths();

}  // namespace brixo
