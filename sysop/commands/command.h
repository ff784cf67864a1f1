// What the maintenance program's commands share: the entry of the command
// table, a command line read by a command's own tables, and the messages and
// the record edit several commands use. One file a command family in this
// folder; the table itself is in sysop/cli.cpp.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dosfile/dosfile.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "sysop/cli.h"
#include "sysop/extsort.h"
#include "sysop/names.h"
#include "sysop/playerfile.h"

namespace brixo::sysop {

// Wrong usage: the message, then the pointer to --help (status 2).
struct Usage {
  std::string text;
};

// An option a command takes.
struct Option {
  const char* name;  // "--sort", "-o"
  // The value after it as the synopsis shows it; nullptr for a flag. A list
  // "a|b|c" is also the only values it takes.
  const char* value = nullptr;
  // The value in messages: "missing sort key", "unknown sort key 'x' (name,
  // plays, best or date)".
  const char* what = nullptr;
  // Shown in one bracket with the option before it: [--json|--csv]. The
  // options of one bracket exclude each other.
  bool or_previous = false;
  // Throws Usage for a value the option refuses.
  void (*check)(const std::string& value) = nullptr;
};

// A positional argument: required, unless optional (which only the last
// ones may be).
struct Operand {
  const char* shown;           // in the synopsis: "NAME", "money|best|plays"
  const char* what = nullptr;  // in "missing ..."; nullptr: as shown
  bool optional = false;       // shown in brackets: [FILE]
};

// A command line as a command's tables read it.
struct Arguments {
  struct Given {
    std::string_view name;  // the option's name in its table
    std::string value;      // empty for a flag
  };
  std::vector<Given> options;         // in the order given: a later one wins
  std::vector<std::string> operands;  // one for each operand given
};

// What a command runs with.
struct Call {
  const Arguments& args;
  const Settings& settings;
  // The one source of the date and the time for the command.
  Clock& clock;
  std::ostream& out;
  std::ostream& err;
  // The directory brixo-sysop was started in, before -d: where a FILE the
  // sysop names is taken.
  std::string invoked_in;
  // Where the command's sorts keep their runs (the TMPDIR setting).
  SortSpace sort;

  // The message for a file that failed; returns the status.
  int Failed(const std::string& file, const FileError& e) const;
  // The record a NAME operand names (sysop/names.h); when there is none, or
  // several, tells the sysop with the candidates and gives nullopt.
  std::optional<NamedRecord> Named(const std::string& typed) const;
  // Whether the command line holds --force.
  bool Forced() const;
  // Before a command that cannot be taken back: with --yes, true; on a
  // terminal, asks `question` and gives whether the sysop said yes (telling
  // him nothing was done when he did not); with no terminal to ask on,
  // throws Usage, so that a script never wipes what it did not mean to.
  bool Confirmed(std::string_view command, std::string_view question) const;
  // Unless --force, looks for a visit's mark on `count` records from
  // `first` on (0: to the end) of the player file open as `handle` and,
  // finding one, tells the sysop why the command stops (`cost`), naming the
  // marked record as read from the file, and returns true.
  bool RefusedForVisit(int handle, size_t first, size_t count, std::string_view cost) const;
  // The refusal's message, for record `marked` of name field `field` (empty
  // for a new caller, whose record is not written yet).
  void TellVisit(size_t marked, std::string_view field, std::string_view cost) const;
  // Rewrites the record `named` with `edit`; `edit` returns false for no
  // change and may clear the record to drop it (kDrop, which moves the
  // records after it). Refused while a visit marks what the edit touches,
  // when the record has moved or changed its name since it was found, and
  // when `refused` tells why: under the lock, `look` is first given every
  // record (0-based index, 96 bytes), a block at a time, then `refused` is
  // asked.
  enum class Edit { kInPlace, kDrop };
  int EditRecord(const NamedRecord& named, Edit kind, const std::function<bool(std::string&)>& edit,
                 const std::function<void(size_t, std::string_view)>& look = {},
                 const std::function<bool()>& refused = {}) const;
};

// One entry of the command table: what parses its command line, what the
// usage shows of it, and what runs it.
struct Command {
  const char* name;
  std::span<const Operand> operands;
  std::span<const Option> options;
  const char* summary;  // the usage's line about it
  int (*run)(const Call&);
};

// "list [--sort name|plays|best|date] [--json|--csv]": the name, the operands
// and the options, from the tables.
std::string Synopsis(const Command& command);

// Reads what follows the command's name. Before "--" an argument that starts
// with '-' (other than "-" and a negative number, which are values) is an
// option of the command's table, and an option's value is the next argument
// whatever it holds; after "--" every argument is an operand. Throws Usage
// at the first argument, from the left, that the tables do not take, and at
// an option that another of its bracket excludes.
Arguments ParseArguments(const Command& command, std::span<const std::string> args);

// The commands, with the tables they read their command lines by.
int List(const Call& call);
int Show(const Call& call);
int Check(const Call& call);
int Repair(const Call& call);
int Remove(const Call& call);
int Set(const Call& call);
int Allow(const Call& call);
int Reset(const Call& call);
int Bulletin(const Call& call);
int Log(const Call& call);
int Init(const Call& call);
int Rename(const Call& call);
int Backups(const Call& call);
int Restore(const Call& call);
int Nightly(const Call& call);
int History(const Call& call);
int League(const Call& call);
int Who(const Call& call);

extern const std::span<const Operand> kNameOperand;   // show, remove, allow
extern const std::span<const Option> kForceOption;    // the commands that write a record
extern const std::span<const Option> kRemoveOptions;  // --force, --yes
extern const std::span<const Option> kYesOption;      // reset
extern const std::span<const Option> kWhoOptions;
extern const std::span<const Operand> kSetOperands;
extern const std::span<const Option> kListOptions;
extern const std::span<const Option> kBulletinOptions;
extern const std::span<const Option> kLogOptions;
extern const std::span<const Operand> kLogOperands;
extern const std::span<const Operand> kInitOperands;
extern const std::span<const Option> kInitOptions;
extern const std::span<const Operand> kRenameOperands;
extern const std::span<const Operand> kRestoreOperands;
extern const std::span<const Option> kCheckOptions;
extern const std::span<const Option> kRepairOptions;  // --force, --modes
extern const std::span<const Operand> kLeagueOperands;
extern const std::span<const Option> kLeagueOptions;

}  // namespace brixo::sysop
