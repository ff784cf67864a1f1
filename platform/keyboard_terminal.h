// The local keyboard read from a terminal in raw mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/keyboard.h"

namespace brixo {

class TerminalKeyboard : public Keyboard {
 public:
  // fd is not owned; it should already be in raw mode (TerminalMode).
  explicit TerminalKeyboard(int fd) : fd_(fd) {}

  int Poll() override;
  void Pump() override;
  bool Pending() const override { return !keys_.empty(); }
  void Polled(int revents) override;
  int Fd() const override;

  // Keys held at most; what arrives beyond that is dropped.
  static constexpr size_t kQueueLimit = 128;

 private:
  void Decode(const uint8_t* bytes, size_t n);
  void Push(uint8_t key);

  int fd_;
  bool ended_ = false;  // end of file, hang-up or a bad descriptor
  bool quiet_ = false;  // the last sleep saw nothing to read
  std::deque<uint8_t> keys_;
};

}  // namespace brixo
