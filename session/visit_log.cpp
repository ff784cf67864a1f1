#include "session/visit_log.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "dosfile/sidefile.h"
#include "players/core/visit_log_line.h"
#include "term/output.h"
#include "term/visit_end.h"

namespace brixo {
namespace {

std::string ErrorReason(const Context& ctx, int status) {
  if (!ctx.error_detail.empty())
    return ctx.error_detail;
  if (!ctx.visit.error_text.empty())
    return ctx.visit.error_text;
  return "ended with status " + std::to_string(status);
}

std::string OutcomeText(const Context& ctx, int status) {
  if (const std::string_view name = OutcomeName(ctx.visit.outcome); !name.empty())
    return std::string(name);
  if (ctx.visit.outcome == VisitOutcome::kNone && status == 0)
    return std::string(OutcomeName(VisitOutcome::kFinished));
  return std::string(kErrorOutcome) + ErrorReason(ctx, status);
}

}  // namespace

std::string VisitLogLine(Context& ctx, int status) {
  const GameState& g = ctx.game;
  // Admitted callers have their entry money; the others had none.
  const bool admitted = !g.StartMoney.empty();
  VisitLogEntry entry{VisitStamp(*ctx.io.clock),
                      std::string(ctx.DropFilePath()),
                      ctx.session.CallerName,
                      OutcomeText(ctx, status),
                      admitted ? g.StartMoney : std::string(),
                      admitted ? g.Money : std::string(),
                      std::to_string(ctx.visit.rounds)};
  std::string line = FormatVisitLogLine(entry);
  // A line of at most PIPE_BUF bytes goes into a FIFO whole or not at all, so
  // a reader that falls behind never gets a torn line running into the next
  // node's. Only an error's reason, naming long paths, grows that long.
  if (line.size() > PIPE_BUF && entry.outcome.size() > line.size() - PIPE_BUF) {
    entry.outcome.resize(entry.outcome.size() - (line.size() - PIPE_BUF));
    line = FormatVisitLogLine(entry);
  }
  return line;
}

void WriteVisitLog(Context& ctx, int status) {
  if (ctx.settings.log_path.empty())
    return;
  // One write that never blocks: a FIFO nobody reads fails at once instead
  // of holding the visit, a full one drops the line, and the lines of other
  // nodes land whole. A line that cannot be written changes nothing.
  (void)AppendLine(ctx.settings.log_path, VisitLogLine(ctx, status));
}

std::string FailureReason(const Context& ctx, int status) {
  return status == 0 ? std::string() : ErrorReason(ctx, status);
}

std::string LineErrorText(std::string_view kind, int err) {
  const std::string_view name =
      kind.empty() || kind == "stdio" ? "standard input and output" : kind;
  // No errno: a setting that names no line, or a line that refused to open.
  if (err == 0)
    return std::string(name) + ": not a line that can be used (stdio, fd:N, telnet:N or a device)";
  return FileErrorText(name, err);
}

}  // namespace brixo
