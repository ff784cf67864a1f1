// The maintenance program's commands, run in-process: arguments without the
// program's name; output and messages go to the given streams.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/settings.h"

namespace brixo::sysop {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFault = 1;  // an error, or a fault found
inline constexpr int kExitUsage = 2;

int RunSysop(const std::vector<std::string>& args, const Settings& settings, std::ostream& out,
             std::ostream& err);

}  // namespace brixo::sysop
