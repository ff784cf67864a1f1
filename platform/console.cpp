/*
 * Keeps a text screen in memory as a grid of cells, with rows and columns counted from 1. PutChar
 * acts on control codes and passes the rest to Put, which stores a cell and advances the cursor.
 * Scrolling and clearing touch only the first kTextRows rows, so the status row at kRows survives
 * them. Visible changes and cursor moves raise version_.
 */
#include "platform/console.h"

#include <algorithm>

namespace brixo {

Console::Console() = default;

void Console::SetColour(int fg, int bg) {
  fg_ = fg;
  bg_ = bg;
}

void Console::Put(uint8_t ch, uint8_t attr) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    NewLine();
  }
  cells_[(row_ - 1) * kColumns + (col_ - 1)] = Cell{ch, attr};
  if (col_ < kColumns) {
    ++col_;
  } else {
    // The cursor stays in the last column and the wrap waits for the next Put. A full line
    // followed by CR and LF therefore moves down one row, not two.
    wrap_pending_ = true;
  }
  ++version_;
}

void Console::PutChar(uint8_t ch) {
  switch (ch) {
    case 7:
      Bell();
      return;
    case 8:
      wrap_pending_ = false;
      if (col_ > 1) {
        --col_;
        ++version_;
      }
      return;
    case 10:
      wrap_pending_ = false;
      if (row_ >= kTextRows) {
        Scroll();
        // A cursor that SetCursor left below the text rows comes back to the last of them.
        row_ = std::min(row_, kTextRows);
      } else {
        ++row_;
      }
      ++version_;
      return;
    case 13:
      wrap_pending_ = false;
      if (col_ != 1) {
        col_ = 1;
        ++version_;
      }
      return;
    default:
      Put(ch, Attribute(fg_, bg_));
  }
}

void Console::PutText(std::string_view text) {
  for (char c : text)
    PutChar(static_cast<uint8_t>(c));
}

void Console::NewLine() {
  wrap_pending_ = false;
  col_ = 1;
  if (row_ >= kTextRows) {
    Scroll();
    row_ = kTextRows;
  } else {
    ++row_;
  }
  ++version_;
}

void Console::Scroll() {
  // The target starts before the source, so the forward copy is correct although the ranges
  // overlap.
  std::copy(cells_.begin() + kColumns, cells_.begin() + kTextRows * kColumns, cells_.begin());
  std::fill(cells_.begin() + (kTextRows - 1) * kColumns, cells_.begin() + kTextRows * kColumns,
            Cell{' ', Attribute(fg_, bg_)});
  ++version_;
}

void Console::Clear() {
  std::fill(cells_.begin(), cells_.begin() + kTextRows * kColumns, Cell{' ', Attribute(fg_, bg_)});
  row_ = 1;
  col_ = 1;
  wrap_pending_ = false;
  ++version_;
}

void Console::SetCursor(int row, int col) {
  row = std::clamp(row, 1, kRows);
  col = std::clamp(col, 1, kColumns);
  // Dropped even when the position stays the same, or the next character would still go to a new
  // line.
  wrap_pending_ = false;
  if (row == row_ && col == col_)
    return;
  row_ = row;
  col_ = col;
  ++version_;
}

void Console::WriteStatusRow(std::string_view text, uint8_t attr) {
  size_t n = std::min<size_t>(text.size(), kColumns);
  bool changed = false;
  for (size_t i = 0; i < n; ++i) {
    Cell& cell = cells_[(kRows - 1) * kColumns + i];
    const Cell now{static_cast<uint8_t>(text[i]), attr};
    changed |= cell != now;
    cell = now;
  }
  // The same text again is no change: the mirror has nothing to send.
  if (changed)
    ++version_;
}

std::string Console::RowText(int row) const {
  std::string s(kColumns, ' ');
  for (int c = 1; c <= kColumns; ++c)
    s[c - 1] = static_cast<char>(At(row, c).ch);
  return s;
}

}  // namespace brixo
