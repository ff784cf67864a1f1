#include "sysop/cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "game/money.h"
#include "platform/version.h"
#include "players/admission.h"
#include "players/datafiles.h"
#include "players/player_record.h"
#include "sysop/bulletin.h"
#include "sysop/extsort.h"
#include "sysop/faults.h"
#include "sysop/listing.h"
#include "sysop/playerfile.h"
#include "sysop/text.h"
#include "sysop/visitlog.h"
#include "term/context.h"

namespace brixo::sysop {
namespace {

constexpr const char* kUsage = R"(Usage: brixo-sysop [-d DIR] COMMAND [ARGUMENTS]
Maintenance of the door's player file BUSER.DAT and game data file BRIXO.DAT
in the door directory DIR (default: the working directory). Every write takes
the door's locks, so it is safe while nodes play; the player file is rewritten
crash-safely and its previous contents kept as BUSER.BAK. remove, and repair
when it drops a record, move the records after it: the marks that keep one
caller off two nodes go by record number, so run them while no node is in a
visit.

Commands:
  list [--sort name|plays|best|date] [--json|--csv]
                      every record, in the order of the tournament listing
  show NAME           one record in full (the name exactly as the door has it)
  check               report every fault of both files
  repair              mend what check finds, the way the door reads it
  remove NAME         drop the caller's record (while no node plays)
  set NAME money|best|plays VALUE
                      change one field (amounts as the game writes them)
  allow NAME          let the caller play again today
  reset               start the month's tournament now
  bulletin [--ansi|--text|--html] [-o FILE]
                      the month's leaders as a score bulletin (default ANSI)
  log [--since YYYY-MM-DD]
                      the visit log the file BRIXO_LOG names, as a table

Options:
  -d DIR              the door directory
  --help              this text
  --version           the program's version

Exit status: 0 success, 1 an error or a fault found, 2 wrong usage.
)";

struct Usage {
  std::string text;
};

class Command {
 public:
  Command(std::vector<std::string> args, const Settings& settings, std::ostream& out,
          std::ostream& err)
      : args_(std::move(args)), settings_(settings), out_(out), err_(err) {}

  int Run();

 private:
  // The next positional argument; a usage error when missing.
  std::string Next(const char* what) {
    if (at_ >= args_.size())
      throw Usage{std::string("missing ") + what};
    return args_[at_++];
  }
  bool Option(const char* name) {
    if (at_ < args_.size() && args_[at_] == name) {
      ++at_;
      return true;
    }
    return false;
  }
  void End() {
    if (at_ < args_.size())
      throw Usage{"unexpected argument '" + args_[at_] + "'"};
  }
  int Failed(const std::string& file, FileError e) {
    err_ << "brixo-sysop: " << file << ": " << FileErrorText(e) << "\n";
    return kExitFault;
  }
  int NoRecord(const std::string& name) {
    err_ << "brixo-sysop: BUSER.DAT: no record for \"" << name << "\"\n";
    return kExitFault;
  }

  int List();
  int Show();
  int Check();
  int Repair();
  int Remove();
  int Set();
  int Allow();
  int Reset();
  int Bulletin();
  int Log();
  // Rewrites the record of `name` with `edit`; `edit` returns false for no change.
  int EditRecord(const std::string& name, const std::function<bool(std::string&)>& edit);

  std::vector<std::string> args_;
  size_t at_ = 0;
  const Settings& settings_;
  std::ostream& out_;
  std::ostream& err_;
};

int Command::Run() {
  const std::string command = Next("command");
  if (command == "list")
    return List();
  if (command == "show")
    return Show();
  if (command == "check")
    return Check();
  if (command == "repair")
    return Repair();
  if (command == "remove")
    return Remove();
  if (command == "set")
    return Set();
  if (command == "allow")
    return Allow();
  if (command == "reset")
    return Reset();
  if (command == "bulletin")
    return Bulletin();
  if (command == "log")
    return Log();
  throw Usage{"unknown command '" + command + "'"};
}

int Command::List() {
  SortKey key = SortKey::kRank;
  Format format = Format::kTable;
  while (at_ < args_.size()) {
    if (Option("--json")) {
      format = Format::kJson;
    } else if (Option("--csv")) {
      format = Format::kCsv;
    } else if (Option("--sort")) {
      const std::string by = Next("sort key");
      if (by == "name")
        key = SortKey::kName;
      else if (by == "plays")
        key = SortKey::kPlays;
      else if (by == "best")
        key = SortKey::kBest;
      else if (by == "date")
        key = SortKey::kDate;
      else
        throw Usage{"unknown sort key '" + by + "'"};
    } else {
      End();
    }
  }
  const FileError e = ListPlayers(key, format, out_);
  return e == kFileOk ? kExitOk : Failed("BUSER.DAT", e);
}

int Command::Show() {
  const std::string typed = Next("NAME");
  End();
  bool found = false;
  const FileError e = ShowPlayer(Cp437FromUtf8(typed), out_, found);
  if (e != kFileOk)
    return Failed("BUSER.DAT", e);
  return found ? kExitOk : NoRecord(typed);
}

int Command::Check() {
  End();
  size_t faults = 0;
  std::string what;
  const FileError e = CheckFiles(
      [&](const Fault& f) {
        out_ << FaultLine(f) << "\n";
        ++faults;
      },
      what);
  if (e != kFileOk)
    return Failed(what, e);
  if (faults == 0)
    out_ << "BRIXO.DAT, BUSER.DAT: no faults\n";
  return faults == 0 ? kExitOk : kExitFault;
}

int Command::Repair() {
  End();
  std::string what;
  std::ostringstream changes;
  const FileError e = RepairFiles(changes, what);
  out_ << changes.str();
  if (e != kFileOk)
    return Failed(what, e);
  if (changes.str().empty())
    out_ << "BRIXO.DAT, BUSER.DAT: no faults, nothing changed\n";
  return kExitOk;
}

int Command::EditRecord(const std::string& typed, const std::function<bool(std::string&)>& edit) {
  const std::string name = Cp437FromUtf8(typed);
  bool found = false;
  std::string what;
  const FileError e = RewritePlayers(
      [&](std::string& bytes) {
        const size_t index = FindName(bytes, name);
        if (index == std::string::npos)
          return false;
        found = true;
        std::string record = bytes.substr(index * kRecordSize, kRecordSize);
        if (!edit(record))
          return false;
        if (record.empty())
          bytes.erase(index * kRecordSize, kRecordSize);
        else
          bytes.replace(index * kRecordSize, kRecordSize, record);
        return true;
      },
      what);
  if (e != kFileOk)
    return Failed(what, e);
  return found ? kExitOk : NoRecord(typed);
}

int Command::Remove() {
  const std::string name = Next("NAME");
  End();
  return EditRecord(name, [&](std::string& record) {
    record.clear();
    out_ << "BUSER.DAT: the record of \"" << name << "\" removed\n";
    return true;
  });
}

int Command::Set() {
  const std::string name = Next("NAME");
  const std::string field = Next("field (money, best or plays)");
  const std::string value = Next("VALUE");
  End();
  std::string stored;
  if (field == "money" || field == "best") {
    int16_t error = 0;
    // The game's own form: leading zeros gone, two decimals at most.
    if (IsValidAmount(value))
      DecAdd(value, "0", stored, error);
    if (!IsValidAmount(value) || error != 0) {
      err_ << "brixo-sysop: '" << value << "' is not an amount (digits, at most one point, "
           << "at most 25 digits in front of it)\n";
      return kExitUsage;
    }
    if (stored.size() > kMoneyWidth) {
      err_ << "brixo-sysop: '" << value << "' does not fit the 25 characters of the field\n";
      return kExitUsage;
    }
  } else if (field == "plays") {
    const bool digits = !value.empty() && value.size() <= 5 &&
                        value.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(value) > 32767) {
      err_ << "brixo-sysop: plays must be a whole number from 0 to 32767\n";
      return kExitUsage;
    }
    stored = std::to_string(std::stoi(value));
  } else {
    throw Usage{"unknown field '" + field + "' (money, best or plays)"};
  }
  return EditRecord(name, [&](std::string& record) {
    if (field == "plays") {
      PutWord(record, kPlaysAt, static_cast<uint16_t>(std::stoi(stored)));
    } else {
      record.replace(field == "money" ? kMoneyAt : kBestAt, kMoneyWidth,
                     PadField(stored, kMoneyWidth));
    }
    out_ << "BUSER.DAT: " << field << " of \"" << name << "\" set to " << stored << "\n";
    return true;
  });
}

int Command::Allow() {
  const std::string name = Next("NAME");
  End();
  return EditRecord(name, [&](std::string& record) {
    if (!PlayedToday(GetWord(record, kDateAt))) {
      out_ << "BUSER.DAT: \"" << name << "\" may already play today\n";
      return false;
    }
    PutWord(record, kDateAt, PackedYesterday());
    out_ << "BUSER.DAT: \"" << name << "\" may play again today\n";
    return true;
  });
}

int Command::Reset() {
  End();
  // As a start in a new month does: the month's test and rewrite under the
  // game data file's lock, the door's own reset in between.
  int handle = -1;
  FileError e = FileExists(kGameDataFile) ? FileOpenLocked(kGameDataFile, kReadWrite, handle)
                                          : FileCreate(kGameDataFile, 0, handle);
  if (e != kFileOk)
    return Failed("BRIXO.DAT", e);
  FileGuard guard(handle);
  if (FileExists(kPlayerFile)) {
    if (e = BackupPlayers(); e != kFileOk)
      return Failed(kBackupFile, e);
    auto ctx = std::make_unique<Context>();
    if (!MonthlyReset(*ctx)) {
      err_ << "brixo-sysop: " << TrimRight(ctx->io.console.RowText(1)) << "\n";
      return kExitFault;
    }
  }
  const int month = CurrentMonth();
  if (e = RecordMonth(handle, static_cast<int16_t>(month)); e != kFileOk)
    return Failed("BRIXO.DAT", e);
  out_ << "BUSER.DAT: money and plays cleared; BRIXO.DAT: month " << month << "\n";
  return kExitOk;
}

int Command::Bulletin() {
  BulletinKind kind = BulletinKind::kAnsi;
  std::optional<std::string> file;
  while (at_ < args_.size()) {
    if (Option("--ansi"))
      kind = BulletinKind::kAnsi;
    else if (Option("--text"))
      kind = BulletinKind::kText;
    else if (Option("--html"))
      kind = BulletinKind::kHtml;
    else if (Option("-o"))
      file = Next("FILE");
    else
      End();
  }
  std::string bytes;
  if (const FileError e = MakeBulletin(kind, bytes); e != kFileOk)
    return Failed("BUSER.DAT", e);
  if (!file) {
    out_ << bytes;
    return kExitOk;
  }
  if (const SideError e = WriteWhole(*file, bytes)) {
    err_ << "brixo-sysop: " << e.text << "\n";
    return kExitFault;
  }
  return kExitOk;
}

int Command::Log() {
  std::string since;
  while (at_ < args_.size()) {
    if (Option("--since")) {
      since = Next("date");
      if (!IsDayText(since))
        throw Usage{"--since wants a date YYYY-MM-DD, not '" + since + "'"};
    } else {
      End();
    }
  }
  const std::string& path = settings_.log_path;
  if (path.empty()) {
    err_ << "brixo-sysop: BRIXO_LOG is not set, so the door keeps no visit log\n";
    return kExitFault;
  }
  std::ifstream log(path, std::ios::binary);
  if (!log) {
    err_ << "brixo-sysop: " << path << ": " << std::strerror(errno) << "\n";
    return kExitFault;
  }
  ShowVisitLog(log, since, out_, err_);
  return kExitOk;
}

}  // namespace

int RunSysop(const std::vector<std::string>& args, const Settings& settings, std::ostream& out,
             std::ostream& err) {
  std::vector<std::string> rest;
  std::string dir;
  try {
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--help" || args[i] == "-h") {
        out << kUsage;
        return kExitOk;
      }
      if (args[i] == "--version") {
        out << "brixo-sysop " << kVersion << "\n";
        return kExitOk;
      }
      if (args[i] == "-d") {
        if (++i == args.size())
          throw Usage{"-d wants a directory"};
        dir = args[i];
      } else {
        rest.push_back(args[i]);
      }
    }
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
      err << "brixo-sysop: " << dir << ": " << std::strerror(errno) << "\n";
      return kExitFault;
    }
    SetSortDirectory(settings.temp_dir);
    return Command(rest, settings, out, err).Run();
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
