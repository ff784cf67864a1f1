// Texts for the sysop on standard error, and the system journal for those it
// cannot take: the process's own, for the door and brixo-sysop alike.
#pragma once

#include <string>
#include <string_view>

#include "platform/settings.h"

namespace brixo {

// One line for the sysop on standard error: the program's name, ": " and the text.
void TellStderr(std::string_view text);
// Text for the sysop on standard error as it is. Standard error may be the
// caller's own line, and every text meant for the sysop comes through here
// (TellStderr too), so the entry decides once for all of them:
//   HoldSysopStderr   keeps the texts back until the decision;
//   SetSysopStderr    writes what was kept, and every later text, as the
//                     decision says.
// Without a hold or a decision (the maintenance program, tests) texts go
// straight out. `journal_if_lost` false: a text that is no news when it is
// lost (a visit's ordinary end) goes to the journal only under kAlways.
void WriteSysopStderr(std::string_view text, bool journal_if_lost = true);
void HoldSysopStderr();
enum class SysopStderr {
  kReachesSysop,
  // The caller's line: nothing goes out on it, ever after.
  kCallersLine,
  // Perhaps the caller's (no drop file told): the screen's own texts go out,
  // but a TellStderr line, which may name the sysop's paths, is kept for the
  // journal and stands as one plain line pointing there.
  kPerhapsCallers,
};
void SetSysopStderr(SysopStderr decision);
// At a program's start: a standard error closed by whoever started it is
// taken as lost for good, and /dev/null put on its descriptor, so that no
// file the program opens gets it and a text for the sysop never lands in one.
void GuardStderr();

// Where a text for the sysop goes when standard error does not take it (the
// caller's line, closed, failing), and under SyslogUse::kAlways as well: the
// system journal, under `ident`, one line a text naming `place` (the door
// directory and the node). `socket`: a datagram socket to send the lines to
// in place of syslog(3)'s. Until a program calls this, nothing is journalled.
struct JournalSetting {
  std::string ident;
  std::string place;
  SyslogUse use = SyslogUse::kNever;
  std::string socket;
};
void SetJournal(JournalSetting setting);
// "FILE: " and the system's text for errno value err.
std::string FileErrorText(std::string_view file, int err);

}  // namespace brixo
