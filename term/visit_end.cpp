/*
 * Keeps the record of how a visit ended in the context: its outcome, the local text and the detail
 * of an error. NoteError passes through SetOutcome, so its error outcome replaces an earlier one.
 * The file check stands apart and touches no context.
 */
#include "term/visit_end.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dosfile/dosfile.h"
#include "platform/posix/fd.h"

namespace brixo {

void SetOutcome(Context& ctx, VisitOutcome outcome) {
  if (ctx.visit.outcome == VisitOutcome::kNone || outcome == VisitOutcome::kError)
    ctx.visit.outcome = outcome;
}

VisitOutcome OutcomeOfAbort(int16_t abort_code) {
  return abort_code == kInactivity ? VisitOutcome::kInactivity : VisitOutcome::kHangup;
}

void NoteError(Context& ctx, std::string_view local_text, std::string_view detail) {
  SetOutcome(ctx, VisitOutcome::kError);
  // The first non-empty text stays; a later error does not overwrite it.
  if (ctx.visit.error_text.empty())
    ctx.visit.error_text = local_text;
  if (ctx.error_detail.empty())
    ctx.error_detail = detail;
}

std::string UnreadableFileText(std::string_view path) {
  if (path.empty())
    return "no drop file named on the command line";
  // The file layer would open a shorter name than the one given.
  if (path.size() > kMaxNameLength)
    return FileErrorText(path, ENAMETOOLONG);
  // The name as the program opened it: the last part matched without case.
  const std::string name = ResolveName(path);
  // O_NONBLOCK keeps the open of a FIFO with no writer from hanging.
  const posix::Fd fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok())
    return FileErrorText(path, errno);
  struct stat st {};
  int err = ::fstat(fd.get(), &st) == 0 ? 0 : errno;
  // A directory opens read-only without error, so EISDIR is set by hand.
  if (err == 0 && S_ISDIR(st.st_mode))
    err = EISDIR;
  if (err != 0)
    return FileErrorText(path, err);
  return std::string(path) + ": not a regular file";
}

}  // namespace brixo
