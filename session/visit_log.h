// The visit log: one line per visit appended to the file BRIXO_LOG names,
//   DATE TIME<TAB>DROPFILE<TAB>CALLER<TAB>OUTCOME<TAB>MONEY_IN<TAB>MONEY_OUT<TAB>ROUNDS
// and the line that tells the sysop on standard error why the program ended
// with an error.
#pragma once

#include <string>
#include <string_view>

#include "term/context.h"

namespace brixo {

// The visit's log line, LF included, for a visit that ended with `status`.
std::string VisitLogLine(Context& ctx, int status);
// Appends the line to ctx.settings.log_path in one write(); nothing when the path is
// empty. A log that cannot be written is passed over: the visit never waits
// for it or fails because of it.
void WriteVisitLog(Context& ctx, int status);
// Why a visit that ended with an error did ("BUSER.DAT: No space left on
// device"): ctx.error_detail, else the local error text. Empty after a
// normal end.
std::string FailureReason(const Context& ctx, int status);
// What went wrong with the caller's line: its setting `kind` (empty or
// "stdio" for standard input and output) and errno value err.
std::string LineErrorText(std::string_view kind, int err);

}  // namespace brixo
