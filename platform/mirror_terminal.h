// The console model shown on a real terminal of at least 80x25: the first
// refresh draws everything, later ones only the cells that changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/platform.h"

namespace brixo {

class TerminalMirror : public Mirror {
 public:
  // fd is not owned. A terminal that stops taking output is given up on, so
  // a dead or stuck terminal never holds the program.
  explicit TerminalMirror(int fd);
  ~TerminalMirror() override;
  TerminalMirror(const TerminalMirror&) = delete;
  TerminalMirror& operator=(const TerminalMirror&) = delete;

  void Refresh(const Console& console) override;

  // Longest time one refresh waits for a busy terminal.
  static constexpr int kWriteBudgetMillis = 50;

 private:
  // True when a cell or the cursor differs from what the terminal shows.
  bool Differs(const Console& console) const;
  void MoveTo(int row, int col);
  // Brings the terminal's cursor to a cell about to be drawn.
  void Reach(const Console& console, int row, int col);
  void Select(uint8_t attr);
  // Writes out_; false when not all of it went.
  bool Flush();

  int fd_;
  bool started_ = false;  // something was sent: the terminal needs resetting at the end
  bool in_sync_ = false;  // shown_ is what the terminal shows
  bool dead_ = false;
  int flags_ = -1;  // the descriptor's own file status flags; -1 until read
  uint64_t version_ = 0;
  std::array<Cell, kColumns * kRows> shown_{};
  int term_row_ = 0;  // terminal cursor; 0 when unknown
  int term_col_ = 0;
  int term_attr_ = -1;  // -1 when unknown
  std::string out_;
};

}  // namespace brixo
