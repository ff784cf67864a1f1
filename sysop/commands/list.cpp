// list and show: the player file read, as a table or one record.
#include "sysop/commands/command.h"
#include "sysop/list_tables.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

// Both commands turn parsed arguments into one call of the table code, which writes to call.out,
// and turn its FileError into an exit status.
constexpr Option kOptions[] = {
    {.name = "--sort", .value = "name|plays|best|date", .what = "sort key"},
    {.name = "--wide"},
    {.name = "--json", .or_previous = true},
    {.name = "--csv", .or_previous = true},
};

}  // namespace

const std::span<const Option> kListOptions = kOptions;

int List(const Call& call) {
  // No --sort word maps to kRank: it is the order of a list run without --sort.
  SortKey key = SortKey::kRank;
  Format format = Format::kTable;
  for (const auto& [option, value] : call.args.options) {
    if (option == "--wide") {
      format = Format::kWideTable;
    } else if (option == "--json") {
      format = Format::kJson;
    } else if (option == "--csv") {
      format = Format::kCsv;
    } else if (option == "--sort") {
      // The table lets only its four keys through.
      if (value == "name")
        key = SortKey::kName;
      else if (value == "plays")
        key = SortKey::kPlays;
      else if (value == "best")
        key = SortKey::kBest;
      else
        key = SortKey::kDate;
    }
  }
  // call.sort is not the --sort choice, which travels in key.
  const FileError e = ListPlayers(key, format, call.sort, call.out);
  return e == kFileOk ? kExitOk : call.Failed("BUSER.DAT", e);
}

int Show(const Call& call) {
  // Needs at least one operand, as the count is not checked here.
  const auto named = call.Named(call.args.operands[0]);
  if (!named)
    return kExitFault;
  bool found = false;
  const FileError e = ShowPlayer(named->index, call.clock, call.out, found);
  if (e != kFileOk)
    return call.Failed("BUSER.DAT", e);
  // A read without error can still miss the record: kFileOk with found left false exits with
  // kExitFault.
  return found ? kExitOk : kExitFault;
}

}  // namespace brixo::sysop
