// How a visit ended, recorded by the ways out for the visit log and for the
// sysop's line on standard error.
#pragma once

#include <string>
#include <string_view>

#include "platform/sysop_stderr.h"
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
// Why `path` cannot be opened for reading as a regular file, as
// FileErrorText gives it ("door.sys: No such file or directory"; a path
// longer than the file layer keeps: "...: File name too long").
std::string UnreadableFileText(std::string_view path);

}  // namespace brixo
