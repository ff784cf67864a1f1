// How a visit ended, recorded by the ways out for the visit log and for the
// sysop's line on standard error.
#pragma once

#include <string>
#include <string_view>

#include "term/context.h"

namespace brixo {

// Records how the visit ends; the first way out to say so wins, except that
// an error overrides the rest (a save that fails after a whole game).
void SetOutcome(Context& ctx, VisitOutcome outcome);
// The outcome of a prompt's abort code: inactivity or a lost carrier.
VisitOutcome OutcomeOfAbort(int16_t abort_code);
// An error ends the visit: keeps the local text shown for it and, unless a
// lower layer said more already, `detail` ("FILE: what went wrong") as
// error_detail.
void NoteError(Context& ctx, std::string_view local_text, std::string_view detail = {});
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
// Why `path` cannot be opened for reading as a regular file, as
// FileErrorText gives it ("door.sys: No such file or directory"; a path
// longer than the file layer keeps: "...: File name too long").
std::string UnreadableFileText(std::string_view path);

}  // namespace brixo
