#include "term/input.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "term/fossil.h"
#include "term/output.h"

namespace brixo {

int PollKey(Context& ctx) {
  int key = -1;
  if (ctx.session.LocalMode == 0) {
    const int16_t received = ReceiveKey(ctx);
    key = received < 0 ? 255 : received;
    // Most terminals send DEL for the Backspace key; the local keyboard
    // already gives it as 8.
    if (key == kDelete)
      key = kBackspace;
  }
  if (ctx.io.keyboard) {
    // The sysop's key wins; a caller's key of the same pass is lost.
    const int local = ctx.io.PollKeyboard();
    if (local >= 0)
      key = local & 0xFF;
  }
  return key;
}

int16_t ElapsedSeconds(Context& ctx, int32_t start) {
  // The steady clock runs on across midnight and never steps back.
  const int32_t elapsed = ctx.io.SteadySecond() - start;
  return static_cast<int16_t>(std::clamp<int32_t>(elapsed, 0, INT16_MAX));
}

int16_t GetInput(Context& ctx, int16_t fg, int16_t bg, std::string_view prompt, std::string& keys,
                 int16_t timeout_seconds, int16_t erase_prompt) {
  const bool remote = ctx.session.LocalMode == 0;
  int16_t abort_code = kAnswered;
  std::string shown(prompt);
  shown += ' ';
  DualPrint(ctx, fg, bg, shown, false);
  const int32_t start = ctx.io.SteadySecond();

  // Keeps its value across passes that bring no key (local mode).
  int key = 0;
  for (;;) {
    const int polled = PollKey(ctx);
    if (polled >= 0)
      key = polled;
    const bool accepted = keys.find(static_cast<char>(key)) != std::string::npos;
    if (ElapsedSeconds(ctx, start) >= timeout_seconds)
      abort_code = kInactivity;
    const int16_t carrier = CallUpdateStatus(ctx);
    if (remote && carrier == 0)
      abort_code = kCarrierLost;
    // A hang-up or stop signal ends a local visit too, as a caller leaving would.
    if (!remote && HangupMarked())
      abort_code = kCarrierLost;
    if (accepted) {
      keys.assign(1, static_cast<char>(key));
      if (erase_prompt == 0) {
        DualPrint(ctx, fg, bg, key == kEnter ? " " : keys, true);
      } else if (key != kEnter) {
        DualPrint(ctx, fg, bg, keys, false);
      }
    }
    if (accepted || abort_code != kAnswered)
      break;
    ctx.io.DueAt(start + timeout_seconds);
    ctx.io.WaitIdle();
  }

  if (erase_prompt != 0) {
    ctx.io.WaitTicks(12);
    Console& con = ctx.io.console;
    con.SetColour(fg, bg);
    const int row = con.Row();
    const int col = con.Col();
    const int n = static_cast<int>(prompt.size()) + 1 + (key == kEnter ? 0 : 1);
    std::string erase = "\b ";
    for (int i = 1; i <= n + 1; ++i) {
      erase += "\b\b ";
      if (col - i > 0)
        con.SetCursor(row, col - i);
      con.PutChar(' ');
      if (i == n) {
        erase += '\b';
        if (col - i > 0)
          con.SetCursor(row, col - i);
      }
    }
    if (remote)
      SendRemote(ctx, erase);
  }
  return abort_code;
}

}  // namespace brixo
