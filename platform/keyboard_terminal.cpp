#include "platform/keyboard_terminal.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace brixo {

int TerminalKeyboard::Poll() {
  if (keys_.empty())
    Pump();
  if (keys_.empty())
    return -1;
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

int TerminalKeyboard::Fd() const {
  return ended_ || keys_.size() >= kQueueLimit ? -1 : fd_;
}

void TerminalKeyboard::Polled(int revents) {
  quiet_ = revents == 0;
  Pump();
}

void TerminalKeyboard::Pump() {
  if (ended_ || quiet_ || keys_.size() >= kQueueLimit)
    return;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0)
    return;
  if ((p.revents & POLLNVAL) != 0) {
    ended_ = true;
    return;
  }
  // One read: a key's escape sequence arrives whole in one.
  uint8_t buf[64];
  const ssize_t n = read(fd_, buf, sizeof buf);
  if (n > 0) {
    Decode(buf, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    ended_ = true;
  }
}

void TerminalKeyboard::Push(uint8_t key) {
  if (keys_.size() < kQueueLimit)
    keys_.push_back(key);
}

void TerminalKeyboard::Decode(const uint8_t* bytes, size_t n) {
  size_t i = 0;
  while (i < n) {
    const uint8_t b = bytes[i];
    if (b == 27 && i + 1 < n && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
      // A cursor or function key: like a PC keyboard's extended key, code 0.
      size_t j = i + 2;
      if (bytes[i + 1] == 'O') {
        if (j < n)
          ++j;
      } else if (j < n && bytes[j] == '[') {
        j = j + 2 < n ? j + 2 : n;  // ESC [ [ A: the Linux console's F1-F5
      } else {
        while (j < n && bytes[j] >= 0x30 && bytes[j] <= 0x3F)
          ++j;
        while (j < n && bytes[j] >= 0x20 && bytes[j] <= 0x2F)
          ++j;
        if (j < n && bytes[j] >= 0x40 && bytes[j] <= 0x7E)
          ++j;
      }
      Push(0);
      i = j;
      continue;
    }
    // Terminals send DEL for the Backspace key, which a PC keyboard gives as 8.
    Push(b == 0x7F ? 8 : b);
    ++i;
  }
}

}  // namespace brixo
