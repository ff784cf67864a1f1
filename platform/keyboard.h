// The local keyboard: raw, never blocking.
#pragma once

#include <memory>

namespace brixo {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The first character code of the next key, or -1 when none waits.
  // Function and cursor keys give 0.
  virtual int Poll() = 0;
  // Reads what the terminal has into a bounded queue, without blocking.
  virtual void Pump() {}
  // True while a key waits in the queue.
  virtual bool Pending() const { return false; }
  // What the wait's sleep saw on Fd(): its revents, or -1 when it was not
  // polled. A descriptor polled quiet needs no read until the next sleep.
  virtual void Polled(int /*revents*/) { Pump(); }
  // Descriptor to poll for keys; -1 when none, or while the queue is full
  // (so a sleep never wakes for bytes nobody will take).
  virtual int Fd() const = 0;
};

// No local keyboard at all.
class NoKeyboard : public Keyboard {
 public:
  int Poll() override { return -1; }
  int Fd() const override { return -1; }
};

}  // namespace brixo
