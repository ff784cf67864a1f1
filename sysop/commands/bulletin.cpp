// bulletin: the month's leaders, or a kept month's winners, for the BBS to show.
#include <ctime>
#include <optional>

#include "players/core/month_standings.h"
#include "sysop/bulletin.h"
#include "sysop/commands/command.h"

namespace brixo::sysop {
namespace {

// ParseArguments calls this while it reads the command line, so a bad month stops the command
// before any standings are read. The month found is dropped here; Bulletin parses the same text
// again to get it.
void CheckMonth(const std::string& value) {
  if (!ParseMonth(value))
    throw Usage{"--month wants a month as YYYY-MM (e.g. 2026-11), not '" + value + "'"};
}

// The order of the entries makes the brackets: one of --ansi, --text and --html, then one of
// --month, --last-month and --league, then -o by itself. Moving an entry changes which options
// exclude each other.
constexpr Option kOptions[] = {
    {.name = "--ansi"},
    {.name = "--text", .or_previous = true},
    {.name = "--html", .or_previous = true},
    {.name = "--month", .value = "YYYY-MM", .what = "month", .check = CheckMonth},
    {.name = "--last-month", .or_previous = true},
    {.name = "--league", .or_previous = true},
    {.name = "-o", .value = "FILE"},
};

}  // namespace

const std::span<const Option> kBulletinOptions = kOptions;

int Bulletin(const Call& call) {
  BulletinKind kind = BulletinKind::kAnsi;
  std::optional<std::string> file;
  std::optional<Month> month;
  bool last_month = false;
  bool league = false;
  // Options come in the order typed and each overwrites what it sets, so of two -o the last names
  // the file.
  for (const auto& [option, value] : call.args.options) {
    if (option == "--ansi")
      kind = BulletinKind::kAnsi;
    else if (option == "--text")
      kind = BulletinKind::kText;
    else if (option == "--html")
      kind = BulletinKind::kHtml;
    else if (option == "--month")
      month = ParseMonth(value);
    else if (option == "--last-month")
      last_month = true;
    else if (option == "-o")
      file = value;
    else if (option == "--league")
      league = true;
  }
  if (month && last_month)
    throw Usage{"--month and --last-month name two months: give one"};
  if (last_month) {
    // The tournament that ended last: the newest month a reset kept.
    const std::vector<Month> kept = KeptMonths();
    if (kept.empty()) {
      call.err << "brixo-sysop: no month's standings are kept yet: the first monthly reset "
                  "keeps the month that ends\n";
      return kExitFault;
    }
    month = kept.back();
  }
  std::string bytes;
  if (league) {
    bytes = MakeLeagueBulletin(kind);
  } else {
    const Standings standings = month ? KeptStandings(*month) : RunningStandings(call.clock);
    // Both tests of the standings come before the bytes are made and before WriteWhole is called,
    // so a failure here leaves the sysop's FILE as it was.
    if (standings.err != kFileOk)
      return call.Failed("BUSER.DAT", standings.err);
    if (!standings.problem.empty()) {
      call.err << "brixo-sysop: " << standings.problem
               << "; brixo-sysop history lists the months kept\n";
      return kExitFault;
    }
    bytes = BulletinBytes(kind, standings,
                          {.bbs_name = call.settings.bbs_name, .made = call.clock.EpochSeconds()});
  }
  // Without -o the bulletin goes out as it is, with no message around it, so that the output can
  // be redirected.
  if (!file) {
    call.out << bytes;
    return kExitOk;
  }
  if (const SideError e = WriteWhole(*file, bytes)) {
    call.err << "brixo-sysop: " << e.text << "\n";
    return kExitFault;
  }
  return kExitOk;
}

}  // namespace brixo::sysop
