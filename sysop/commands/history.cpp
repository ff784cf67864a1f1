// history: the months whose final standings the monthly resets kept.
#include <string>

#include "game/money.h"
#include "players/core/leader_board.h"
#include "players/core/month_standings.h"
#include "sysop/commands/command.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

// Characters of the winner's name in the table; a longer one is cut, marked.
constexpr size_t kNameColumn = 25;

std::string Shortened(const std::string& name) {
  if (name.size() <= kNameColumn)
    return Utf8FromCp437(name);
  return Utf8FromCp437(name.substr(0, kNameColumn - 1)) + "\u2026";
}

}  // namespace

int History(const Call& call) {
  const std::vector<Month> months = KeptMonths();
  if (months.empty()) {
    call.out << "No month's standings are kept yet: the first monthly reset keeps the month "
                "that ends.\n";
    return kExitOk;
  }
  call.out << PadRight("MONTH", 7) << "  " << PadRight("TOURNAMENT", 14) << "  "
           << PadLeft("PLAYERS", 7) << "  " << PadRight("WINNER", kNameColumn) << "  "
           << PadLeft("SCORE", 16) << "\n";
  int status = kExitOk;
  for (const Month& month : months) {
    // The whole file is read: the winner is found as the listing finds its
    // leader, and a file that is not whole is told.
    LeaderBoard board;
    const StandingsRead read = ReadStandings(month, [&](const PlayerRecord& player) {
      const auto record = EncodeRecord(player);
      board.Offer({record.data(), record.size()});
    });
    std::string line =
        PadRight(MonthText(month), 7) + "  " + PadRight(MonthTitle(month), 14) + "  ";
    if (read.result != StandingsRead::Result::kRead) {
      call.err << "brixo-sysop: " << read.problem << "\n";
      status = kExitFault;
      call.out << line << PadLeft("-", 7) << "  (not readable: see above)\n";
      continue;
    }
    line += PadLeft(std::to_string(read.players), 7) + "  ";
    if (board.Leaders().empty()) {
      line += "(no winner: nobody ended with money)";
    } else {
      PlayerRecord winner = board.Leaders().front();
      line += PadRight(Shortened(winner.Name), kNameColumn) + "  " +
              PadLeft(FormatMoney(winner.Money), 16);
    }
    call.out << line << "\n";
  }
  return status;
}

}  // namespace brixo::sysop
