/*
 * Runs the handlers the session installed; each way out then throws ProgramEnd, 0 for the two
 * ordinary exits and 1 for a critical error, even when no handler is set.
 */
#include "term/context.h"

namespace brixo {

void CallExitToBbs(Context& ctx) {
  if (ctx.handlers.exit_to_bbs)
    ctx.handlers.exit_to_bbs();
  throw ProgramEnd{0};
}

void CallLeaveWithoutSaving(Context& ctx) {
  if (ctx.handlers.leave_without_saving)
    ctx.handlers.leave_without_saving();
  throw ProgramEnd{0};
}

void CallCriticalErrorExit(Context& ctx) {
  if (ctx.handlers.critical_error_exit)
    ctx.handlers.critical_error_exit();
  throw ProgramEnd{1};
}

int16_t CallUpdateStatus(Context& ctx) {
  return ctx.handlers.update_status ? ctx.handlers.update_status() : int16_t{-1};
}

}  // namespace brixo
