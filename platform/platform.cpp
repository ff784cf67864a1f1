#include "platform/platform.h"

#include <vector>

namespace brixo {

void Platform::Wait(int ms) {
  if (line) line->Pump();
  if (keyboard) keyboard->Pump();
  if (mirror) mirror->Refresh(console);
  pollfd fds[3];
  size_t n = 0;
  if (line && line->InputFd() >= 0) {
    short events = POLLIN;
    if (line->OutputPending() && line->OutputFd() == line->InputFd()) events |= POLLOUT;
    fds[n++] = {line->InputFd(), events, 0};
  }
  if (line && line->OutputPending() && line->OutputFd() >= 0 &&
      line->OutputFd() != line->InputFd()) {
    fds[n++] = {line->OutputFd(), POLLOUT, 0};
  }
  if (keyboard && keyboard->Fd() >= 0) fds[n++] = {keyboard->Fd(), POLLIN, 0};
  clock->Sleep(std::span<pollfd>(fds, n), ms);
  if (line) line->Pump();
  if (keyboard) keyboard->Pump();
}

void Platform::WaitTicks(int n) {
  if (n <= 0) return;
  uint32_t last = clock->Ticks();
  int changes = 0;
  while (changes < n) {
    Wait(static_cast<int>(1000.0 / kTicksPerSecond / 2) + 1);
    uint32_t now = clock->Ticks();
    if (now != last) {
      changes += static_cast<int>(now - last);
      last = now;
    }
  }
}

}  // namespace brixo
