// What the door runs on: the console model, the clock, the local keyboard,
// the caller's line once it is open, and the terminal mirror of the console.
#pragma once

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

  // One pause of a waiting loop: drains the line's output, refreshes the
  // mirror, then sleeps until input arrives on the line or the keyboard, or
  // ms milliseconds pass. Never spins.
  void Wait(int ms);
  // Waits until the tick counter has changed n times.
  void WaitTicks(int n);
  // Time of day, rounded to the whole second.
  int32_t NowSecond() { return RoundSecond(clock->TimeOfDay()); }
};

// Longest sleep of one pass of a prompt loop: short enough that the status
// line scrolls on time, long enough to cost nothing.
inline constexpr int kPassMillis = 100;

}  // namespace brixo
