// Raw mode for a terminal descriptor. The guard restores the saved settings;
// a process-wide registry restores them too when the program leaves by exit()
// or dies of a fatal signal, so the sysop's terminal is never left raw.
#pragma once

#include <termios.h>

namespace brixo {

class TerminalMode {
 public:
  // Puts fd in raw mode when it is a terminal; otherwise does nothing.
  explicit TerminalMode(int fd);
  ~TerminalMode();
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;

  // True while this guard holds the terminal in raw mode.
  bool Active() const { return active_; }
  // Gives the terminal its saved settings back now; the destructor then does nothing.
  void Restore();

 private:
  int fd_;
  bool active_ = false;
  int slot_ = -1;
  termios saved_{};
};

// The raw settings: no echo, no line editing, no signals from keys, no CR/LF
// translation, 8 bits clean; a read returns at once with what there is.
termios RawTermios(termios t);

// Restores every terminal a guard still holds raw. Async-signal-safe.
void RestoreTerminalModes() noexcept;

}  // namespace brixo
