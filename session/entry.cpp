/*
 * Turns the command line into either a text to print or a drop file path, and works out from that
 * drop file whose screen standard error would show on. SysopStderrFor takes the path and the line
 * setting from ctx, so both must be in place before it is called.
 */
#include "session/entry.h"

#include "door/dropfile.h"
#include "platform/line_factory.h"
#include "platform/version.h"

namespace brixo {
namespace {

// The raw string keeps its line breaks and ends with one, so it is returned as it stands, while
// the version text has to add its own. Nothing ties the keys listed here to the code that reads
// them, so both must be changed together.
constexpr const char* kUsage = R"(Usage: brixo DROPFILE
       brixo --help | --version

BRIXO, a card game door. The BBS runs it once per caller, in the door
directory as the working directory (it holds brixoin.ans, the other screen
files and the data files BRIXO.DAT and BUSER.DAT), with the path of the
caller's drop file as the whole command tail.

The drop file's kind is the first of these names found in its path, in any
case:
  DORINFOx.DEF  x being the node (DORINFO1.DEF, ...)
  INFO.BBS      but not CALLINFO.BBS
  DOOR.SYS
  DOOR32.SYS    also hands over the caller's connection
Local mode, the sysop playing at the program's own terminal, is a rate of 0
in DORINFOx.DEF, COM0: in DOOR.SYS, line 5 TRUE in INFO.BBS or comm type 0
in DOOR32.SYS.

Configuration: brixo.conf in the door directory, "key = value" lines and
# comments; an environment variable overrides its key:
  line     BRIXO_LINE     the caller's line: stdio (the default), fd:N,
                          telnet:N, or a serial device such as /dev/ttyS0
  console  BRIXO_CONSOLE  a terminal to show the local screen on while the
                          caller is on standard input and output
  log      BRIXO_LOG      a file that gets one line per visit
  log.syslog              which texts for the sysop go to the system journal
                          (journalctl -t brixo): auto (the default) those
                          standard error cannot take, always or never
  charset  BRIXO_CHARSET  what the caller is sent: cp437 (the default) or utf8

Exit status: 0 after a visit, 1 after a start-up or file error.
See brixo(6) for the manual.
)";

}  // namespace

std::optional<std::string> InformationAsked(const std::vector<std::string>& args) {
  // An option counts only when it stands alone: --help with a second argument yields nothing here.
  if (args.size() != 1)
    return std::nullopt;
  if (args[0] == "--help" || args[0] == "-h")
    return kUsage;
  if (args[0] == "--version")
    return "brixo " + std::string(kVersion) + "\n";
  return std::nullopt;
}

std::string CommandTail(const std::vector<std::string>& args) {
  // A path with a blank that the shell split in two is whole again, but a run of several blanks
  // comes back as one. No arguments give an empty path.
  std::string tail;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0)
      tail += ' ';
    tail += args[i];
  }
  return tail;
}

SysopStderr SysopStderrFor(const Context& ctx, int fd) {
  const std::optional<SessionInfo> session = PeekDropFile(ctx.DropFilePath());
  // Without a session there is no mode, comm type or handle to go by, so the caller is taken as
  // not local and -1 stands in for both numbers. A match then gives only kPerhapsCallers, not the
  // kCallersLine of a drop file that was read.
  if (!session)
    return ReachesCaller(fd, ctx.settings.line, false, -1, -1) ? SysopStderr::kPerhapsCallers
                                                               : SysopStderr::kReachesSysop;
  return ReachesCaller(fd, ctx.settings.line, session->LocalMode != 0, session->CommType,
                       session->CommHandle)
             ? SysopStderr::kCallersLine
             : SysopStderr::kReachesSysop;
}

}  // namespace brixo
