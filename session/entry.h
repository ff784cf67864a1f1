// What the entry settles before a visit: what the command line asks for, and
// whether standard error reaches the sysop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "term/context.h"
#include "term/visit_end.h"

namespace brixo {

// The text that one argument --help (or -h) or --version asks for, to go to
// standard output; nothing for any other command line, which names a drop
// file.
std::optional<std::string> InformationAsked(const std::vector<std::string>& args);
// The arguments joined by blanks: the drop file's path.
std::string CommandTail(const std::vector<std::string>& args);

// Whether descriptor fd, standard error, reaches the sysop rather than the
// caller. Decided from the drop file and the settings before anything is
// checked or written, so that no text meant for the sysop shows on the
// caller's screen, not even a start-up error's:
//   - in local mode nobody is on the line;
//   - fd is the caller's when it is the very terminal, socket or pipe the
//     caller's line is on (the line's descriptors, or standard input and
//     output for the stdio line), opened yet or not;
//   - a drop file that cannot be read names no caller: whoever started the
//     program must learn why it ends, but when fd is where the line's
//     setting puts a caller, it may be one, who is not to see the sysop's
//     paths.
SysopStderr SysopStderrFor(const Context& ctx, int fd);

}  // namespace brixo
