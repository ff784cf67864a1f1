// Any bytes through the local screen's ANSI interpreter. After each byte the
// cursor is on the screen, no control or escape byte has become a glyph, the
// status row changed only under the cursor, and every change showed in the
// version count. Afterwards the interpreter still obeys plain sequences.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/console.h"

namespace {

using brixo::Console;
using brixo::fuzz::Check;

constexpr size_t kCells = brixo::kRows * brixo::kColumns;
constexpr size_t kStatusStart = (brixo::kRows - 1) * brixo::kColumns;

struct Snapshot {
  std::array<brixo::Cell, kCells> cells{};
  int row = 0;
  int col = 0;

  void Take(const Console& c) {
    row = c.Row();
    col = c.Col();
    for (size_t i = 0; i < kCells; ++i)
      cells[i] = c.At(static_cast<int>(i) / brixo::kColumns + 1,
                      static_cast<int>(i) % brixo::kColumns + 1);
  }
  bool operator==(const Snapshot&) const = default;
  bool SameStatusRow(const Snapshot& other) const {
    return std::equal(cells.begin() + kStatusStart, cells.end(),
                      other.cells.begin() + kStatusStart);
  }
};

bool IsControl(uint8_t ch) {
  return ch == 7 || ch == 8 || ch == 10 || ch == 13 || ch == 27;
}

void Write(Console& c, std::string_view bytes) {
  for (char ch : bytes)
    c.AnsiWrite(static_cast<uint8_t>(ch));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Console console;
  console.WriteStatusRow(std::string(brixo::kColumns, '#'), 0x70);
  Snapshot before;
  Snapshot after;
  before.Take(console);
  for (size_t i = 0; i < size; ++i) {
    const uint64_t version = console.Version();
    const int bells = console.Bells();
    console.AnsiWrite(data[i]);
    after.Take(console);
    Check(after.row >= 1 && after.row <= brixo::kRows, "cursor row");
    Check(after.col >= 1 && after.col <= brixo::kColumns, "cursor column");
    if (!(after == before))
      Check(console.Version() != version, "change without a new version");
    Check(console.Bells() == bells + (data[i] == 7 ? 1 : 0), "bell count");
    if (before.row != brixo::kRows) {
      Check(after.SameStatusRow(before), "status row changed with the cursor elsewhere");
    }
    before = after;
  }
  for (const brixo::Cell& cell : before.cells)
    Check(!IsControl(cell.ch), "control byte shown as a glyph");

  // A control ends any sequence in progress; then the basics still work.
  const std::string status = console.RowText(brixo::kRows);
  Write(console, "\r\x1b[0m\x1b[12;34H");
  Check(console.Row() == 12 && console.Col() == 34, "cursor position after recovery");
  Write(console, "\x1b[2J");
  Check(console.Row() == 1 && console.Col() == 1, "clear homes the cursor");
  for (int r = 1; r <= brixo::kTextRows; ++r) {
    Check(console.RowText(r) == std::string(brixo::kColumns, ' '), "clear leaves a blank row");
    for (int k = 1; k <= brixo::kColumns; ++k)
      Check(console.At(r, k).attr == 0x07, "clear in the reset colours");
  }
  Check(console.RowText(brixo::kRows) == status, "clear leaves the status row");
  // Bright green blinking on blue.
  Write(console, "\x1b[1;5;32;44mX");
  Check(console.At(1, 1) == brixo::Cell{'X', brixo::Attribute(2 + 8 + 16, 1)}, "SGR colours");
  return 0;
}
