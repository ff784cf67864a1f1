// The maintenance program's commands, run in-process: arguments without the
// program's name; output and messages go to the given streams.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace brixo::sysop {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFault = 1;  // an error, or a fault found
inline constexpr int kExitUsage = 2;

// Reads the settings (the door directory's brixo.conf and the environment)
// once in the door directory, after -d, and reports the file's problems on
// `err` before the command runs.
// Every command reads the date and the time from `clock`; without one, the
// real clock. Its sorts hold `sort_run_bytes` in memory at once (0: their
// default), which a test makes tiny to run the merges on small files.
int RunSysop(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             Clock& clock, size_t sort_run_bytes = 0);
int RunSysop(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace brixo::sysop
