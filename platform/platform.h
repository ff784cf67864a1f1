// What the door runs on: the console model, the clock, the local keyboard,
// the caller's line once it is open, and the terminal mirror of the console.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/line.h"

namespace brixo {

// Shows the console model on a real terminal; redraws only changed cells.
class Mirror {
 public:
  virtual ~Mirror() = default;
  virtual void Refresh(const Console& console) = 0;
};

struct Platform {
  Console console;
  Clock* clock = nullptr;
  Keyboard* keyboard = nullptr;
  Mirror* mirror = nullptr;
  // The open line; null before FossilInit and after FossilDeinit.
  std::unique_ptr<Line> line;

  // The end of one pass of a prompt loop: drains the line's output, refreshes
  // the mirror, then sleeps until input arrives on the line or the keyboard,
  // the line hangs up or takes pending output, ms milliseconds pass, or the
  // steady clock reaches its next whole second (when a time-out, a warning
  // or the status line's scroll can next fall due). It does not sleep at all
  // while a byte already waits in the line's or the keyboard's buffer.
  void Wait(int ms);
  // One pass of a prompt loop that waits for the caller: as Wait, but where
  // no terminal shows the console (no mirror), nothing done at a whole
  // second can be seen, so it sleeps on until input, a hang-up or the
  // earliest moment given to DueAt.
  void WaitIdle();
  // A moment when a waiting loop's state changes (a time-out, a warning, the
  // time limit): the steady clock's rounded second `second` (SteadySecond).
  // Kept until the next sleep; the earliest given counts.
  void DueAt(int32_t second);
  // Sleeps as Wait does, but also while bytes wait: for pauses that do not
  // read (tick waits, a full transmit buffer).
  void Pause(int ms);
  // Waits until the tick counter has changed n times.
  void WaitTicks(int n);
  // The steady clock in whole seconds, for measuring durations.
  int32_t SteadySecond() { return RoundSecond(clock->Steady()); }
  // Take the caller's next byte, and the local keyboard's next key; -1 when
  // none waits. Wait skips its sleep only after a pass that took one, so a
  // loop that leaves one side unread still sleeps.
  int Receive();
  int PollKeyboard();

 private:
  void Sleep(int ms, bool for_input, bool idle = false);
  bool took_input_ = false;
  int32_t due_ = kNothingDue;
  static constexpr int32_t kNothingDue = INT32_MAX;
};

// Longest sleep of one pass of a prompt loop. A pass also ends at every whole
// second of the steady clock, so nothing that counts seconds is late.
inline constexpr int kPassMillis = 1000;
// Longest sleep of an idle pass with no console shown, when nothing falls due
// sooner.
inline constexpr int kIdleMillis = 60000;

}  // namespace brixo
