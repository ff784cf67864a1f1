// The local 80x25 text screen, held in memory.
// Rows and columns are 1-based. Rows 1-24 are the text area: output and line
// ends scroll within it. Row 25 belongs to the status line and is written only
// by WriteStatusRow, which neither moves the cursor nor scrolls.
// Colours are PC text colours, named in pc_colour.h: foreground 0-31
// (8 = bright, 16 = blink), background 0-7. A cell's attribute is
// (bg & 15) * 16 + (fg & 16) * 8 + (fg & 15).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brixo {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kTextRows = 24;

constexpr uint8_t Attribute(int fg, int bg) {
  return static_cast<uint8_t>((bg & 15) * 16 + (fg & 16) * 8 + (fg & 15));
}

class Console {
 public:
  Console();

  // Colour pair used by PutChar and Clear.
  void SetColour(int fg, int bg);
  int Foreground() const { return fg_; }
  int Background() const { return bg_; }

  // Writes one byte at the cursor and advances it. CR, BS and BEL act as
  // controls; LF moves down one row (column kept); every other byte is a glyph.
  // After column 80 the wrap is held until the next glyph, so an 80-character
  // line followed by NewLine leaves no empty row (as on the caller's screen).
  void PutChar(uint8_t ch);
  void PutText(std::string_view text);
  // Writes one byte at the cursor as its glyph, controls included.
  void PutGlyph(uint8_t ch) { Put(ch, Attribute(fg_, bg_)); }
  // Column 1 of the next row, scrolling rows 1-24 when on row 24.
  void NewLine();
  // Rows 1-24 blank in the current background; cursor to 1,1; row 25 untouched.
  void Clear();
  // Clamped to the screen; rows 1-25, columns 1-80.
  void SetCursor(int row, int col);
  int Row() const { return row_; }
  int Col() const { return col_; }
  void Bell() { ++bells_; }
  int Bells() const { return bells_; }

  // The status line's direct write: row 25 from column 1, up to 80 cells.
  void WriteStatusRow(std::string_view text, uint8_t attr);

  // The driver's "write a character to the local screen": an ANSI interpreter
  // (SGR 0 1 5 7 30-37 40-47, CUP H/f, CUU/CUD/CUF/CUB, save/restore, 2J, K,
  // CR LF BS BEL). Unknown or malformed sequences are dropped.
  void AnsiWrite(uint8_t ch);

  const Cell& At(int row, int col) const { return cells_[(row - 1) * kColumns + (col - 1)]; }
  // Row text as CP437 bytes, trailing blanks kept (80 characters).
  std::string RowText(int row) const;
  // Incremented by every change of cells or cursor; the mirror redraws on change.
  uint64_t Version() const { return version_; }

 private:
  void Scroll();
  void Put(uint8_t ch, uint8_t attr);
  void AnsiDispatch(uint8_t final_byte);
  void AnsiSgr();

  std::array<Cell, kColumns * kRows> cells_{};
  int row_ = 1;
  int col_ = 1;
  bool wrap_pending_ = false;
  int fg_ = 7;
  int bg_ = 0;
  int bells_ = 0;
  uint64_t version_ = 0;

  // ANSI interpreter state.
  enum class AnsiState { kGround, kEscape, kCsi } ansi_state_ = AnsiState::kGround;
  std::string ansi_params_;
  int saved_row_ = 1;
  int saved_col_ = 1;
  // SGR attributes of the interpreter: ANSI colour index 0-7.
  bool sgr_bold_ = false;
  bool sgr_blink_ = false;
  bool sgr_reverse_ = false;
  int sgr_fg_ = 7;  // PC colour number 0-7
  int sgr_bg_ = 0;
};

}  // namespace brixo
