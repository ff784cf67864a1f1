// log: the visit log the door appends to, as a table.
#include <cerrno>
#include <cstring>
#include <fstream>

#include "sysop/commands/command.h"
#include "sysop/visitlog.h"

namespace brixo::sysop {
namespace {

void CheckDay(const std::string& since) {
  if (!IsDayText(since))
    throw Usage{"--since wants a date YYYY-MM-DD, not '" + since + "'"};
}

constexpr Option kOptions[] = {
    {.name = "--since", .value = "YYYY-MM-DD", .what = "date", .check = CheckDay},
};

}  // namespace

const std::span<const Option> kLogOptions = kOptions;

int Log(const Call& call) {
  std::string since;
  for (const auto& [option, value] : call.args.options)
    if (option == "--since")
      since = value;
  const std::string& path = call.settings.log_path;
  if (path.empty()) {
    call.err << "brixo-sysop: no log is set (log in brixo.conf, or BRIXO_LOG), so the door keeps "
                "no visit log\n";
    return kExitFault;
  }
  std::ifstream log(path, std::ios::binary);
  if (!log) {
    call.err << "brixo-sysop: " << path << ": " << std::strerror(errno) << "\n";
    return kExitFault;
  }
  ShowVisitLog(log, path, since, call.out, call.err);
  return kExitOk;
}

}  // namespace brixo::sysop
