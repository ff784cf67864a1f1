#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/signals.h"

namespace brixo {
namespace {

// Until the steady clock's rounded second next changes: everything measured
// in whole seconds can change only then.
int MillisToNextSecond(double steady) {
  const double next = std::floor(steady + 0.5) + 0.5;
  return std::max(1, static_cast<int>(std::ceil((next - steady) * 1000.0)));
}

// Until the rounded second reaches `second`.
int MillisToSecond(double steady, int32_t second) {
  const double at = static_cast<double>(second) - 0.5;
  return std::max(1, static_cast<int>(std::min(std::ceil((at - steady) * 1000.0),
                                               static_cast<double>(kIdleMillis))));
}

}  // namespace

int Platform::Receive() {
  const int c = line ? line->Receive() : -1;
  took_input_ |= c >= 0;
  return c;
}

int Platform::PollKeyboard() {
  const int key = keyboard ? keyboard->Poll() : -1;
  took_input_ |= key >= 0;
  return key;
}

void Platform::Wait(int ms) {
  Sleep(ms, true);
}

void Platform::WaitIdle() {
  Sleep(kIdleMillis, true, true);
}

void Platform::DueAt(int32_t second) {
  due_ = std::min(due_, second);
}

void Platform::Pause(int ms) {
  Sleep(ms, false);
}

void Platform::Sleep(int ms, bool for_input, bool idle) {
  const int32_t due = std::exchange(due_, kNothingDue);
  if (line)
    line->Pump();
  if (keyboard)
    keyboard->Pump();
  if (mirror)
    mirror->Refresh(console);
  // A pass that took a byte, with more already taken in: they are the next
  // passes', and sleeping on them would take a burst at one byte per pass.
  const bool took = std::exchange(took_input_, false);
  if (for_input && took && ((line && line->Peek() >= 0) || (keyboard && keyboard->Pending())))
    return;

  pollfd fds[4];
  size_t n = 0;
  int in = -1;
  int out = -1;
  int keys = -1;
  if (line && line->InputFd() >= 0) {
    short events = POLLIN;
    if (line->OutputPending() && line->OutputFd() == line->InputFd())
      events |= POLLOUT;
    in = static_cast<int>(n);
    fds[n++] = {line->InputFd(), events, 0};
    if (line->OutputFd() == line->InputFd())
      out = in;
  }
  if (line && line->OutputFd() >= 0 && line->OutputFd() != line->InputFd()) {
    // No events asked while nothing is pending: a hang-up shows all the same.
    out = static_cast<int>(n);
    fds[n++] = {line->OutputFd(), static_cast<short>(line->OutputPending() ? POLLOUT : 0), 0};
  }
  if (keyboard && keyboard->Fd() >= 0) {
    keys = static_cast<int>(n);
    fds[n++] = {keyboard->Fd(), POLLIN, 0};
  }
  // A hang-up signal that came just before the poll still ends it.
  int wake = -1;
  if (HangupWakeFd() >= 0) {
    wake = static_cast<int>(n);
    fds[n++] = {HangupWakeFd(), POLLIN, 0};
  }
  const double steady = clock->Steady();
  int limit = std::min(ms, MillisToNextSecond(steady));
  if (idle && mirror == nullptr)
    limit = due == kNothingDue ? ms : std::min(ms, MillisToSecond(steady, due));
  const int ready = clock->Sleep(std::span<pollfd>(fds, n), limit);
  auto seen = [&](int slot) { return ready < 0 || slot < 0 ? -1 : int{fds[slot].revents}; };
  if (seen(wake) > 0)
    DrainHangupWake();
  if (line)
    line->Polled(seen(in), seen(out));
  if (keyboard)
    keyboard->Polled(seen(keys));
}

void Platform::WaitTicks(int n) {
  if (n <= 0)
    return;
  const double start = clock->Steady();
  const uint32_t first = TickAt(start);
  const double end = TickStart(std::floor(start * kTicksPerSecond) + n);
  while (clock->Ticks() - first < static_cast<uint32_t>(n)) {
    const double left = end - clock->Steady();
    Pause(std::max(1, static_cast<int>(std::ceil(left * 1000.0))));
  }
}

}  // namespace brixo
