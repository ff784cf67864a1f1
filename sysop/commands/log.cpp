// log: the visit log the door appends to, as a table.
#include <cerrno>
#include <cstring>
#include <fstream>

#include "sysop/commands/command.h"
#include "sysop/text.h"
#include "sysop/visitlog.h"

namespace brixo::sysop {
namespace {

// Reports a bad date by throwing Usage instead of returning a status. As the .check of --since it
// takes the option's value as typed.
void CheckDay(const std::string& since) {
  if (!IsDayText(since))
    throw Usage{"--since wants a date YYYY-MM-DD, not '" + since + "'"};
}

constexpr Option kOptions[] = {
    {.name = "--since", .value = "YYYY-MM-DD", .what = "date", .check = CheckDay},
    {.name = "--wide"},
};
constexpr Operand kOperands[] = {{.shown = "FILE", .optional = true}};

}  // namespace

const std::span<const Option> kLogOptions = kOptions;
const std::span<const Operand> kLogOperands = kOperands;

int Log(const Call& call) {
  std::string since;
  bool wide = false;
  for (const auto& [option, value] : call.args.options) {
    if (option == "--since")
      since = value;
    else if (option == "--wide")
      wide = true;
  }
  // A FILE given is taken where the sysop typed it; the configured log in
  // the door directory, where the door runs.
  std::string path = call.settings.log_path;
  // A FILE replaces the configured path altogether, so it also works where no log is set. Only a
  // relative FILE is joined to invoked_in: old.log typed in /home/bbs becomes /home/bbs/old.log.
  // The configured path is not joined, so a relative one is opened from the working directory.
  if (!call.args.operands.empty()) {
    path = call.args.operands[0];
    if (!path.starts_with('/') && !call.invoked_in.empty())
      path = call.invoked_in + "/" + path;
  }
  if (path.empty()) {
    call.err << "brixo-sysop: no log is set (log in brixo.conf, or BRIXO_LOG), so the door keeps "
                "no visit log; name one with brixo-sysop log FILE\n";
    return kExitFault;
  }
  std::ifstream log(path, std::ios::binary);
  if (!log) {
    // Copied at once, because the string building and stream output below may change errno before
    // the ENOENT test and strerror use it.
    const int e = errno;
    call.err << "brixo-sysop: "
             << PathMessage(path, std::string(std::strerror(e)) +
                                      (e == ENOENT ? " (the door writes it at the end of a visit; "
                                                     "is log in brixo.conf this file?)"
                                                   : ""))
             << "\n";
    return kExitFault;
  }
  // Once the file has opened, the status is kExitOk, whatever ShowVisitLog writes to call.err.
  ShowVisitLog(log, DoorPath(path), since, wide, call.out, call.err);
  return kExitOk;
}

}  // namespace brixo::sysop
