#include "sysop/cli.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <span>
#include <sstream>

#include "dosfile/doordir.h"
#include "platform/sysop_stderr.h"
#include "platform/version.h"
#include "sysop/commands/command.h"
#include "sysop/backups.h"
#include "sysop/extsort.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

// The command table: what each command's command line is read by, what the
// usage says of it and what runs it, in the usage's order.
const Command kCommands[] = {
    {"init", kInitOperands, kInitOptions, "make DIR a door directory, keeping what it holds", Init},
    {"list", {}, kListOptions, "every record, in the order of the tournament listing", List},
    {"show", kNameOperand, {}, "one record in full (NAME as stored, in any case, or #N)", Show},
    {"who", {}, kWhoOptions, "the visits in progress on the nodes, and since when", Who},
    {"check", {}, kCheckOptions, "report every fault of both files and every mode too open", Check},
    {"repair",
     {},
     kRepairOptions,
     "mend what check finds (--modes: narrows the modes too)",
     Repair},
    {"remove", kNameOperand, kRemoveOptions, "drop the caller's record (asks, unless --yes)",
     Remove},
    {"set", kSetOperands, kForceOption, "change one field (amounts as the game writes them)", Set},
    {"allow", kNameOperand, kForceOption, "let the caller play again today", Allow},
    {"rename", kRenameOperands, kForceOption, "give the caller the name the BBS now uses", Rename},
    {"reset", {}, kYesOption, "start the month's tournament now (asks, unless --yes)", Reset},
    {"bulletin",
     {},
     kBulletinOptions,
     "the leaders: this month's, a kept month's or the league's",
     Bulletin},
    {"history", {}, {}, "the months kept at their reset, with each one's winner", History},
    {"nightly", {}, {}, "the nightly event: check and bulletins, silent if sound", Nightly},
    {"log", kLogOperands, kLogOptions, "the visit log (FILE, else log in brixo.conf or BRIXO_LOG)",
     Log},
    {"backups", {}, {}, "the kept generations of BUSER.DAT, newest first", Backups},
    {"restore", kRestoreOperands, kForceOption, "put generation N (default 0) back", Restore},
    {"league", kLeagueOperands, kLeagueOptions,
     "send and toss packets; standings, status, kept months", League},
};

// The program's own options, taken wherever they stand before "--".
enum class Global { kDirectory, kHelp, kVersion };
// `value` only supplies the word shown in the usage. Whether an argument is consumed is decided by
// the switch in RunSysop, so a new option with a value needs its own handling there.
struct GlobalOption {
  const char* name;
  const char* alias;  // not shown
  const char* value;  // nullptr for a flag
  Global what;
  const char* summary;
};
// These names are taken before a command's options are parsed, so a command cannot use one of them
// for itself unless it stands after "--".
constexpr GlobalOption kGlobalOptions[] = {
    {"-d", nullptr, "DIR", Global::kDirectory, "the door directory"},
    {"--help", "-h", nullptr, Global::kHelp, "this text"},
    {"--version", nullptr, nullptr, Global::kVersion, "the program's version"},
};

constexpr const char* kProgram = "brixo-sysop [-d DIR]";
// Printed as it stands, line breaks included, so changed text must be wrapped by hand. The
// generation numbers are written out here and must follow kGenerations.
constexpr const char* kAbout =
    R"(Maintenance of the door's player file BUSER.DAT and game data file BRIXO.DAT
in the door directory DIR (default: the working directory). Every write takes
the door's locks, so it is safe while nodes play; the player file is rewritten
crash-safely, the file it replaces kept as BUSER.BAK and the six before as
BUSER.BAK.1 to .6 (generations 0 to 6). NAME is a caller's name as stored, in
any case where only one name matches, or #N for record N. While a node is in
a visit, remove, repair and restore refuse to move records (the marks that
keep one caller off two nodes go by record number), and set, allow and rename
refuse to change that caller's record (his save at the visit's end would
undo it). --force goes on anyway, at that cost: a caller may be turned away
or let in twice, a removed caller comes back with his save, a change is lost.
)";
constexpr const char* kExitStatus =
    "Exit status: 0 success, 1 an error or a fault found, 2 wrong usage.\n";

constexpr size_t kWidth = 79;

// `line` cut between two of its bracketed parts, never inside one, into lines
// of at most kWidth columns where it can be; each line after the first is
// indented by `indent` spaces. The last line comes back unended.
std::string Wrapped(std::string line, size_t indent) {
  std::string lines;
  while (line.size() > kWidth) {
    const size_t space = line.rfind(" [", kWidth - 1);
    if (space == std::string::npos || space <= indent)
      break;
    lines += line.substr(0, space) + "\n";
    line = std::string(indent, ' ') + line.substr(space + 1);
  }
  return lines + line;
}

// One line of the usage's lists: the summary in its column, or on the next
// line when the synopsis reaches it.
void Entry(std::ostream& out, const std::string& synopsis, const char* summary) {
  constexpr size_t kColumn = 22;
  std::string line = Wrapped("  " + synopsis, 6);
  const size_t last = line.rfind('\n') + 1;  // 0 when there is none
  if (line.size() - last < kColumn)
    line.resize(last + kColumn, ' ');
  else
    line += "\n" + std::string(kColumn, ' ');
  out << line << summary << "\n";
}

std::string UsageText() {
  std::ostringstream out;
  out << "Usage: " << kProgram << " COMMAND [ARGUMENTS]\n" << kAbout << "\nCommands:\n";
  for (const Command& command : kCommands)
    Entry(out, Synopsis(command), command.summary);
  out << "\nOptions:\n";
  for (const GlobalOption& option : kGlobalOptions)
    Entry(out, std::string(option.name) + (option.value ? std::string(" ") + option.value : ""),
          option.summary);
  out << "\n" << kExitStatus;
  return out.str();
}

// The command line as `backups` shows what made a generation: an argument
// with a blank or a quote in it quoted, as the sysop would type it again.
std::string CommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) {
    if (!line.empty())
      line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\"'\\") == std::string::npos) {
      line += arg;
      continue;
    }
    line += '\'';
    for (const char c : arg)
      line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

// The generations this run makes are noted with its command line; only
// this run's: a later one in this process notes its own.
struct BackupCause {
  explicit BackupCause(std::string line) { SetBackupCause(std::move(line)); }
  ~BackupCause() { SetBackupCause({}); }
  BackupCause(const BackupCause&) = delete;
  BackupCause& operator=(const BackupCause&) = delete;
};

// The name must match exactly, case included. The result points into the static table, or is null
// when there is no such command.
const Command* FindCommand(const std::string& name) {
  const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const Command& c) { return name == c.name; });
  return found == std::end(kCommands) ? nullptr : found;
}

const GlobalOption* FindGlobal(const std::string& arg) {
  for (const GlobalOption& option : kGlobalOptions)
    if (arg == option.name || (option.alias != nullptr && arg == option.alias))
      return &option;
  return nullptr;
}

// --help after a command's name: that command's synopsis; else the whole usage.
std::string HelpText(const std::vector<std::string>& before) {
  const Command* command = before.empty() ? nullptr : FindCommand(before[0]);
  if (command == nullptr)
    return UsageText();
  return Wrapped("Usage: " + std::string(kProgram) + " " + Synopsis(*command), 7) + "\n  " +
         command->summary + "\n";
}

}  // namespace

int RunSysop(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  RealClock clock;
  return RunSysop(args, out, err, clock);
}

int RunSysop(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             Clock& clock, size_t sort_run_bytes) {
  std::vector<std::string> rest;
  std::string dir;
  // Until brixo.conf tells otherwise, and where no door directory is known.
  const char* socket = std::getenv("BRIXO_SYSLOG_SOCKET");
  SetJournal({.ident = "brixo-sysop",
              .place = "",
              .use = SyslogUse::kAuto,
              .socket = socket == nullptr ? "" : socket});
  try {
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--") {
        rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
        break;
      }
      const GlobalOption* option = FindGlobal(args[i]);
      if (option == nullptr) {
        rest.push_back(args[i]);
        continue;
      }
      switch (option->what) {
        case Global::kHelp:
          out << HelpText(rest);
          return kExitOk;
        case Global::kVersion:
          out << "brixo-sysop " << kVersion << "\n";
          return kExitOk;
        case Global::kDirectory:
          if (++i == args.size())
            throw Usage{"-d wants a directory"};
          dir = args[i];
          break;
      }
    }
    std::error_code ec;
    const std::string invoked_in = std::filesystem::current_path(ec).string();
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
      err << "brixo-sysop: " << PathMessage(dir, std::strerror(errno))
          << " (-d names the door directory)\n";
      return kExitFault;
    }
    // Every name the commands open lies beneath this one directory, checked
    // once; init makes its own, so it holds none.
    DoorDirectory door_dir;
    if (rest.empty() || rest[0] != "init") {
      door_dir = DoorDirectory::OpenWorking(DoorPath("."));
      if (!door_dir) {
        err << "brixo-sysop: " << door_dir.error() << "\n";
        return kExitFault;
      }
    }
    // By its full path, so that every complaint about it says which file.
    const Settings settings = ReadSettings(DoorPath(kConfFile));
    SetJournal({.ident = "brixo-sysop",
                .place = "door directory " + std::filesystem::current_path(ec).string(),
                .use = settings.syslog,
                .socket = settings.syslog_socket});
    for (const std::string& problem : settings.problems)
      err << "brixo-sysop: " << problem << "\n";
    const SortSpace sort{.dir = settings.temp_dir,
                         .run_bytes = sort_run_bytes == 0 ? kDefaultSortRunBytes : sort_run_bytes};
    if (rest.empty())
      throw Usage{"missing command"};
    const Command* command = FindCommand(rest[0]);
    if (command == nullptr)
      throw Usage{"unknown command '" + rest[0] + "'"};
    const Arguments parsed = ParseArguments(*command, std::span(rest).subspan(1));
    const BackupCause cause(CommandLine(rest));
    return command->run(Call{parsed, settings, clock, out, err, invoked_in, sort});
  } catch (const Usage& u) {
    err << "brixo-sysop: " << u.text << "\nTry 'brixo-sysop --help'.\n";
    return kExitUsage;
  } catch (const SortError& e) {
    out.flush();
    err << "brixo-sysop: " << e.what() << "\n";
    return kExitFault;
  }
}

}  // namespace brixo::sysop
