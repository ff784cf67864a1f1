#include "platform/mirror_terminal.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/cp437.h"

namespace brixo {
namespace {

// PC colour number 0-7 to ANSI colour index.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

TerminalMirror::TerminalMirror(int fd) : fd_(fd) {}

TerminalMirror::~TerminalMirror() {
  if (!started_ || dead_)
    return;
  // Plain colours, wrapping and cursor back, and the shell's prompt below the screen.
  out_ = "\x1b[0m\x1b[?7h\x1b[?25h";
  out_ += "\x1b[" + std::to_string(kRows) + ";1H\r\n";
  Flush();
}

void TerminalMirror::MoveTo(int row, int col) {
  if (row == term_row_ && col == term_col_)
    return;
  out_ += "\x1b[" + std::to_string(row) + ';' + std::to_string(col) + 'H';
  term_row_ = row;
  term_col_ = col;
}

void TerminalMirror::Reach(const Console& console, int row, int col) {
  // A short gap of unchanged cells in the colour in force is cheaper to
  // write again than to jump over.
  constexpr int kMaxGap = 4;
  if (row == term_row_ && term_col_ > 0 && col > term_col_ && col - term_col_ <= kMaxGap) {
    bool same_colour = true;
    for (int c = term_col_; c < col; ++c)
      same_colour &= console.At(row, c).attr == term_attr_;
    if (same_colour) {
      for (int c = term_col_; c < col; ++c)
        out_ += Cp437ToUtf8(console.At(row, c).ch);
      term_col_ = col;
      return;
    }
  }
  MoveTo(row, col);
}

void TerminalMirror::Select(uint8_t attr) {
  if (attr == term_attr_)
    return;
  const int fg = attr & 15;
  const int bg = (attr >> 4) & 7;
  out_ += "\x1b[0;";
  if ((attr & 0x80) != 0)
    out_ += "5;";
  out_ += std::to_string((fg < 8 ? 30 : 90) + kPcToAnsi[fg & 7]);
  out_ += ';';
  out_ += std::to_string(40 + kPcToAnsi[bg]);
  out_ += 'm';
  term_attr_ = attr;
}

bool TerminalMirror::Differs(const Console& console) const {
  if (console.Row() != term_row_ || console.Col() != term_col_)
    return true;
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kColumns; ++col) {
      if (console.At(row, col) != shown_[static_cast<size_t>((row - 1) * kColumns + (col - 1))])
        return true;
    }
  }
  return false;
}

void TerminalMirror::Refresh(const Console& console) {
  if (dead_ || (in_sync_ && console.Version() == version_))
    return;
  const bool full = !in_sync_;
  // A change undone before this refresh (the same status text written
  // again, a cursor moved and back) sends nothing at all.
  if (!full && !Differs(console)) {
    version_ = console.Version();
    return;
  }
  started_ = true;
  out_.clear();
  if (full) {
    // Wrapping off: a glyph in column 80 must not move the terminal's cursor on.
    out_ += "\x1b[0m\x1b[?7l\x1b[2J";
    term_row_ = term_col_ = 0;
    term_attr_ = -1;
  }
  const size_t before = out_.size();
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kColumns; ++col) {
      const Cell& cell = console.At(row, col);
      Cell& shown = shown_[static_cast<size_t>((row - 1) * kColumns + (col - 1))];
      if (!full && cell == shown)
        continue;
      Reach(console, row, col);
      Select(cell.attr);
      out_ += Cp437ToUtf8(cell.ch);
      shown = cell;
      if (col < kColumns) {
        ++term_col_;
      } else {
        term_row_ = term_col_ = 0;
      }
    }
  }
  // No cursor flicker across the screen while cells are drawn.
  const bool drawn = out_.size() > before;
  if (drawn)
    out_.insert(0, "\x1b[?25l");
  MoveTo(console.Row(), console.Col());
  if (drawn)
    out_ += "\x1b[?25h";
  version_ = console.Version();
  // Whatever did not reach the terminal is drawn again in full next time.
  in_sync_ = Flush();
}

bool TerminalMirror::Flush() {
  // Non-blocking for the length of the flush only: the descriptor may be the
  // sysop's shell's, and a stuck terminal must not hold a refresh. Its flags
  // are read once: nobody else changes them while the program runs, and a
  // refresh a second of an idle screen costs the fewer calls.
  if (flags_ < 0)
    flags_ = fcntl(fd_, F_GETFL);
  const int flags = flags_;
  if (flags < 0) {
    dead_ = true;
    return false;
  }
  if ((flags & O_NONBLOCK) == 0)
    fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  const long long deadline = NowMillis() + kWriteBudgetMillis;
  size_t done = 0;
  for (int tries = 0; done < out_.size() && tries < 1000; ++tries) {
    const ssize_t n = write(fd_, out_.data() + done, out_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      dead_ = true;
      break;
    }
    // A terminal that takes nothing now is drawn again on a later pass, at
    // no cost; one that took a part gets the budget for the rest.
    if (done == 0)
      break;
    const long long left = deadline - NowMillis();
    if (left <= 0)
      break;
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      dead_ = true;
      break;
    }
  }
  if ((flags & O_NONBLOCK) == 0)
    fcntl(fd_, F_SETFL, flags);
  const bool all = done == out_.size() && !dead_;
  out_.clear();
  return all;
}

}  // namespace brixo
