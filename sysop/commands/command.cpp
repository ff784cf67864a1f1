/*
 * Reads a command line against a command's own tables and gives the commands their common steps on
 * BUSER.DAT: finding a record by name, asking first, stopping for a visit and rewriting one
 * record. The same tables drive ParseArguments, which throws Usage for what they do not take, and
 * the synopsis. An edit goes from Named, which finds the record, to EditRecord, which checks
 * during the rewrite that it still bears the same name. Problems are told on err, and the status
 * or empty result that comes back ends the command.
 */
#include "sysop/commands/command.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>

#include "platform/posix/ascii.h"
#include "players/core/record.h"
#include "sysop/inuse.h"
#include "sysop/playerfile.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

constexpr Operand kName[] = {{"NAME"}};
constexpr Option kForce[] = {{"--force"}};
constexpr Option kRemove[] = {{"--force"}, {"--yes"}};
constexpr Option kYes[] = {{"--yes"}};

// A lone "-" and a negative number are values: "set NAME money -5" gets the
// amount's own message.
bool IsOption(std::string_view arg) {
  // "-5" and "-.5" are values. "--" counts as an option here, so ParseArguments has to test for it
  // first. The cast keeps isdigit defined for bytes above 127.
  return arg.size() > 1 && arg[0] == '-' && std::isdigit(static_cast<unsigned char>(arg[1])) == 0 &&
         arg[1] != '.';
}

// Whether `value` is one of `alternatives` ("a|b|c").
bool IsOneOf(std::string_view value, std::string_view alternatives) {
  // With "name|plays" the first bar is at 4 and "name" is compared; `at` becomes 4, the loop's
  // step makes it 5, and "plays" is compared up to the end, 10. Only whole alternatives match, so
  // "play" does not.
  for (size_t at = 0;; ++at) {
    const size_t bar = std::min(alternatives.find('|', at), alternatives.size());
    if (alternatives.substr(at, bar - at) == value)
      return true;
    if (bar == alternatives.size())
      return false;
    at = bar;
  }
}

// "a|b|c" as "a, b or c".
std::string Alternatives(std::string_view list) {
  std::string text;
  // Only the last bar becomes " or ": in "a|b|c" the bar at 1 gives ", " and the one at 3 gives "
  // or ".
  const size_t last = list.rfind('|');
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] != '|')
      text += list[i];
    else
      text += i == last ? " or " : ", ";
  }
  return text;
}

// The first option of the bracket the option at `index` stands in: the
// options of one bracket exclude each other.
size_t BracketOf(std::span<const Option> options, size_t index) {
  // An option with or_previous belongs to the one before it, so the walk stops at the first
  // without it: --html in the bulletin's table goes back two entries to --ansi. `index` must lie
  // inside the table.
  while (index > 0 && options[index].or_previous)
    --index;
  return index;
}

}  // namespace

const std::span<const Operand> kNameOperand = kName;
const std::span<const Option> kForceOption = kForce;
const std::span<const Option> kRemoveOptions = kRemove;
const std::span<const Option> kYesOption = kYes;

std::string Synopsis(const Command& command) {
  std::string text = command.name;
  for (const Operand& operand : command.operands)
    text += operand.optional ? std::string(" [") + operand.shown + "]"
                             : std::string(" ") + operand.shown;
  const std::span<const Option> options = command.options;
  for (size_t i = 0; i < options.size(); ++i) {
    text += options[i].or_previous ? "|" : " [";
    text += options[i].name;
    if (options[i].value != nullptr)
      text += std::string(" ") + options[i].value;
    // The bracket stays open while the next option joins it. The test for the last option comes
    // first, so that options[i + 1] is never read past the end.
    if (i + 1 == options.size() || !options[i + 1].or_previous)
      text += "]";
  }
  return text;
}

Arguments ParseArguments(const Command& command, std::span<const std::string> args) {
  Arguments parsed;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only the first "--" is swallowed; a second one is an operand like any other argument after
    // it.
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    if (options_ended || !IsOption(arg)) {
      if (parsed.operands.size() == command.operands.size())
        throw Usage{"unexpected argument '" + arg + "'"};
      parsed.operands.push_back(arg);
      continue;
    }
    const auto option = std::find_if(command.options.begin(), command.options.end(),
                                     [&](const Option& o) { return arg == o.name; });
    if (option == command.options.end())
      throw Usage{"unexpected argument '" + arg + "'"};
    const size_t bracket =
        BracketOf(command.options, static_cast<size_t>(option - command.options.begin()));
    // The new option is held against each one already taken. The names in `parsed` come from this
    // table, so `other` is always found. The same option given twice passes, since only a
    // different name in the same bracket is refused.
    for (const Arguments::Given& given : parsed.options) {
      const auto other = std::find_if(command.options.begin(), command.options.end(),
                                      [&](const Option& o) { return given.name == o.name; });
      if (given.name != option->name &&
          BracketOf(command.options, static_cast<size_t>(other - command.options.begin())) ==
              bracket)
        throw Usage{std::string(given.name) + " and " + option->name + " exclude each other"};
    }
    std::string value;
    if (option->value != nullptr) {
      const std::string what = option->what != nullptr ? option->what : option->value;
      // Stepping `i` here takes the value out of the loop's way, so "-o --text" names a file
      // "--text" and does not choose a kind.
      if (++i == args.size())
        throw Usage{"missing " + what};
      value = args[i];
      // A bar in the shown value makes it a closed list; without one, as in "YYYY-MM", it is only
      // a placeholder and the option's `check` does the judging.
      if (std::strchr(option->value, '|') != nullptr && !IsOneOf(value, option->value))
        throw Usage{"unknown " + what + " '" + value + "' (" + Alternatives(option->value) + ")"};
      if (option->check != nullptr)
        option->check(value);
    }
    parsed.options.push_back({option->name, std::move(value)});
  }
  // Operands fill from the left, so the count read is also the index of the first one missing.
  // Testing that one is enough because the optional ones stand last.
  if (parsed.operands.size() < command.operands.size() &&
      !command.operands[parsed.operands.size()].optional) {
    const Operand& missing = command.operands[parsed.operands.size()];
    throw Usage{std::string("missing ") + (missing.what != nullptr ? missing.what : missing.shown)};
  }
  return parsed;
}

int Call::Failed(const std::string& file, const FileError& e) const {
  // A side file's text is whole; "access denied" is also a name that is no
  // regular file, which the file layer's own text tells.
  if (e == kSideFault)
    err << "brixo-sysop: " << file << "\n";
  else if (e == kAccessDenied && e.not_regular)
    err << "brixo-sysop: " << PathProblem(file, e) << "\n";
  else
    err << "brixo-sysop: " << PathMessage(file, FileErrorText(e)) << "\n";
  return kExitFault;
}

std::optional<NamedRecord> Call::Named(const std::string& typed) const {
  NameLookup lookup;
  if (const FileError e = LookUpName(typed, lookup); e != kFileOk) {
    // The status is dropped: the caller sees only nullopt and gives its own fault status.
    Failed("BUSER.DAT", e);
    return std::nullopt;
  }
  using Result = NameLookup::Result;
  const std::string shown = "\"" + ShownUtf8(typed) + "\"";
  switch (lookup.result) {
    case Result::kFound:
      return lookup.found;
    case Result::kNoSuchNumber:
      err << "brixo-sysop: BUSER.DAT: no record " << typed << " (the file holds " << lookup.records
          << (lookup.records == 1 ? " record)\n" : " records)\n");
      return std::nullopt;
    case Result::kSeveral:
      err << "brixo-sysop: BUSER.DAT: " << shown << " differs only in case from "
          << lookup.candidates.size()
          << " names; give one exactly as stored, or its record number as #N:\n";
      break;
    case Result::kNotFound:
      err << "brixo-sysop: BUSER.DAT: no record for " << shown
          << (lookup.candidates.empty() ? ", nor a name near it\n" : "; the nearest names:\n");
      break;
  }
  for (const NamedRecord& candidate : lookup.candidates) {
    std::string number = "#" + std::to_string(candidate.index + 1);
    // Pads "#12" to ten characters so that the names line up; a number too long for that still
    // gets one blank after it.
    number.resize(std::max<size_t>(number.size() + 1, 10), ' ');
    err << "  " << number << QuotedName(candidate.field) << "\n";
  }
  return std::nullopt;
}

bool Call::Forced() const {
  return std::any_of(args.options.begin(), args.options.end(),
                     [](const Arguments::Given& g) { return g.name == "--force"; });
}

bool Call::Confirmed(std::string_view command, std::string_view question) const {
  if (std::any_of(args.options.begin(), args.options.end(),
                  [](const Arguments::Given& g) { return g.name == "--yes"; }))
    return true;
  // Tested only after --yes, which therefore works from a script with no terminal.
  if (::isatty(STDIN_FILENO) == 0)
    throw Usage{std::string(command) + " asks before it goes on, and standard input is no " +
                "terminal to ask on; give --yes to go on without asking"};
  out.flush();
  err << question << " [y/N] " << std::flush;
  std::string answer;
  // At the end of the input `answer` stays empty, which counts as no.
  std::getline(std::cin, answer);
  answer = AsciiLower(std::string(TrimRight(answer)));
  if (answer == "y" || answer == "yes")
    return true;
  err << "brixo-sysop: nothing was done\n";
  return false;
}

bool Call::RefusedForVisit(int handle, size_t first, size_t count, std::string_view cost) const {
  if (Forced())
    return false;
  // Record numbers here start at 1, in `first` as in the result, so that 0 can mean no mark was
  // found.
  const size_t marked = RecordInVisit(first, count);
  if (marked == 0)
    return false;
  std::string field(kNameWidth, '\0');
  // Record N starts at (N - 1) records into the file: with 96 bytes a record, the third is at 192.
  const ssize_t got =
      ::pread(handle, field.data(), field.size(), static_cast<off_t>((marked - 1) * kRecordSize));
  // A failed read counts as no bytes. Anything short of a whole name field is passed on as empty,
  // and TellVisit then speaks of a new caller.
  field.resize(got > 0 ? static_cast<size_t>(got) : 0);
  TellVisit(marked, field.size() == kNameWidth ? field : std::string_view{}, cost);
  return true;
}

void Call::TellVisit(size_t marked, std::string_view field, std::string_view cost) const {
  // A new caller's mark lies past the records: his record is not written yet.
  err << "brixo-sysop: " << DoorPath("BUSER.DAT") << ": record " << marked << " ("
      << (field.empty() ? "a new caller" : QuotedName(field)) << ") is in a visit on a node; "
      << cost << ": run it again when the visit ends, or give --force\n";
}

int Call::EditRecord(const NamedRecord& named, Edit kind,
                     const std::function<bool(std::string&)>& edit,
                     const std::function<void(size_t, std::string_view)>& look,
                     const std::function<bool()>& refused_by) const {
  const size_t index = named.index;
  // Looked up under the shared lock: another write may have come between.
  bool moved = true;
  // `moved` starts out true, so a file that has since become too short to hold the record also
  // counts as moved; only meeting the record with its old name field clears it.
  bool refused = false;
  RecordRewrite rewrite;
  rewrite.survey = [&](size_t i, std::string_view record) {
    if (i == index)
      moved = record.substr(0, kNameWidth) != named.field;
    if (look)
      look(i, record);
  };
  rewrite.surveyed = [&](const ScanInfo&, int handle) {
    // Returns before the marks are looked at: they would be checked for a record that is no longer
    // the one the sysop named.
    if (moved)
      return false;
    // Under the door's exclusive lock: no visit is admitted meanwhile.
    const bool drop = kind == Edit::kDrop;
    const bool own = RecordInVisit(index + 1, 1) != 0;
    // An edit in place concerns one mark only. A drop passes 0 and so looks from the record to the
    // end of the file, because the later records shift down by one.
    refused = RefusedForVisit(
        handle, index + 1, drop ? 0 : 1,
        !drop ? "his save at the visit's end would undo the change"
        : own ? "his save at the visit's end would bring the record back"
              : "removing moves the records after it from under the nodes' in-use marks");
    // Asked last, so the sysop gets one reason to stop and not two.
    if (!refused && refused_by)
      refused = refused_by();
    return !refused;
  };
  rewrite.edit = [&](size_t i, std::string& record) { return i == index && edit(record); };
  std::string what;
  if (const FileError e = RewritePlayers(rewrite, what); e != kFileOk)
    return Failed(what, e);
  if (moved)
    err << "brixo-sysop: BUSER.DAT: record " << named.index + 1 << " (" << QuotedName(named.field)
        << ") changed while the command ran; run it again\n";
  // An `edit` that returned false, having nothing to change, still ends in kExitOk.
  return refused || moved ? kExitFault : kExitOk;
}

}  // namespace brixo::sysop
