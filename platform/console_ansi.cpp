// The local screen's ANSI interpreter: the subset a DOS console driver obeys.
// Whatever bytes arrive, it only ever calls the console model, so the model
// stays valid; anything it does not understand is dropped.
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "platform/console.h"

namespace brixo {
namespace {

// A parameter string longer than this is garbage, not a sequence: the rest of
// it, up to its final byte, is swallowed behind a marker no parameter can hold.
constexpr size_t kMaxParamBytes = 32;
constexpr std::string_view kOverflow = "!";
constexpr int kMaxParamValue = 9999;

// ANSI colour index to PC colour number.
constexpr std::array<int, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

enum class ByteClass : uint8_t { kEscape, kControl, kOpen, kParam, kFinal, kOther };
enum class Action : uint8_t {
  kPrint,
  kControl,
  kEnterEscape,
  kEnterCsi,
  kCollect,
  kDispatch,
  kDrop
};

constexpr ByteClass Classify(uint8_t ch) {
  if (ch == 27)
    return ByteClass::kEscape;
  if (ch == 7 || ch == 8 || ch == 10 || ch == 13)
    return ByteClass::kControl;
  if (ch == '[')
    return ByteClass::kOpen;
  if (ch >= 0x30 && ch <= 0x3F)
    return ByteClass::kParam;
  if (ch >= 0x40 && ch <= 0x7E)
    return ByteClass::kFinal;
  return ByteClass::kOther;
}

// Rows: ground, escape, CSI. Columns: the byte classes in declaration order.
// A control inside a sequence abandons the sequence but still acts.
constexpr Action kTransitions[3][6] = {
    {Action::kEnterEscape, Action::kControl, Action::kPrint, Action::kPrint, Action::kPrint,
     Action::kPrint},
    {Action::kEnterEscape, Action::kControl, Action::kEnterCsi, Action::kDrop, Action::kDrop,
     Action::kDrop},
    {Action::kEnterEscape, Action::kControl, Action::kDrop, Action::kCollect, Action::kDispatch,
     Action::kDrop},
};

struct Params {
  std::array<int, 16> value{};  // -1: omitted
  size_t count = 0;
  bool valid = true;

  // Parameter i, with omitted or zero values read as def (as ANSI counts do).
  int Count(size_t i, int def) const { return i < count && value[i] > 0 ? value[i] : def; }
  int Raw(size_t i, int def) const { return i < count && value[i] >= 0 ? value[i] : def; }
};

Params ParseParams(std::string_view text) {
  Params p;
  // Private markers (?, =, <, >) and ':' belong to sequences this console ignores.
  if (text.find_first_not_of("0123456789;") != std::string_view::npos) {
    p.valid = false;
    return p;
  }
  int current = -1;
  auto push = [&p](int v) {
    if (p.count < p.value.size())
      p.value[p.count++] = v;
  };
  for (char c : text) {
    if (c == ';') {
      push(current);
      current = -1;
    } else {
      current = std::min(std::max(current, 0) * 10 + (c - '0'), kMaxParamValue);
    }
  }
  push(current);
  return p;
}

// The console colour pair for the interpreter's rendition state.
std::pair<int, int> SgrColours(bool bold, bool blink, bool reverse, int fg, int bg) {
  int f = reverse ? bg : fg;
  int b = reverse ? fg : bg;
  return {f + (bold ? 8 : 0) + (blink ? 16 : 0), b};
}

}  // namespace

void Console::AnsiWrite(uint8_t ch) {
  const auto row = static_cast<size_t>(ansi_state_);
  const auto column = static_cast<size_t>(Classify(ch));
  switch (kTransitions[row][column]) {
    case Action::kPrint: {
      auto [fg, bg] = SgrColours(sgr_bold_, sgr_blink_, sgr_reverse_, sgr_fg_, sgr_bg_);
      SetColour(fg, bg);
      PutChar(ch);
      return;
    }
    case Action::kControl:
      ansi_state_ = AnsiState::kGround;
      PutChar(ch);
      return;
    case Action::kEnterEscape:
      ansi_state_ = AnsiState::kEscape;
      return;
    case Action::kEnterCsi:
      ansi_state_ = AnsiState::kCsi;
      ansi_params_.clear();
      return;
    case Action::kCollect:
      if (ansi_params_ == kOverflow)
        return;
      if (ansi_params_.size() >= kMaxParamBytes) {
        ansi_params_ = kOverflow;
        return;
      }
      ansi_params_.push_back(static_cast<char>(ch));
      return;
    case Action::kDispatch:
      ansi_state_ = AnsiState::kGround;
      AnsiDispatch(ch);
      ansi_params_.clear();
      return;
    case Action::kDrop:
      ansi_state_ = AnsiState::kGround;
      ansi_params_.clear();
      return;
  }
}

void Console::AnsiDispatch(uint8_t final_byte) {
  using Handler = void (*)(Console&, const Params&);
  struct Entry {
    uint8_t final_byte;
    Handler run;
  };
  static constexpr Entry kTable[] = {
      {'H', [](Console& c, const Params& p) { c.SetCursor(p.Count(0, 1), p.Count(1, 1)); }},
      {'f', [](Console& c, const Params& p) { c.SetCursor(p.Count(0, 1), p.Count(1, 1)); }},
      {'A',
       [](Console& c, const Params& p) {
         const int row = std::max(1, c.row_ - p.Count(0, 1));
         c.SetCursor(row, c.col_);
       }},
      {'B',
       [](Console& c, const Params& p) {
         // Down stays in the text area unless the cursor is already below it.
         const int limit = std::max(c.row_, kTextRows);
         c.SetCursor(std::min(limit, c.row_ + p.Count(0, 1)), c.col_);
       }},
      {'C',
       [](Console& c, const Params& p) {
         c.SetCursor(c.row_, std::min(kColumns, c.col_ + p.Count(0, 1)));
       }},
      {'D',
       [](Console& c, const Params& p) {
         const int col = std::max(1, c.col_ - p.Count(0, 1));
         c.SetCursor(c.row_, col);
       }},
      {'s',
       [](Console& c, const Params&) {
         c.saved_row_ = c.row_;
         c.saved_col_ = c.col_;
       }},
      {'u', [](Console& c, const Params&) { c.SetCursor(c.saved_row_, c.saved_col_); }},
      {'J',
       [](Console& c, const Params& p) {
         if (p.Raw(0, 0) != 2)
           return;
         auto [fg, bg] =
             SgrColours(c.sgr_bold_, c.sgr_blink_, c.sgr_reverse_, c.sgr_fg_, c.sgr_bg_);
         c.SetColour(fg, bg);
         c.Clear();
       }},
      {'K',
       [](Console& c, const Params& p) {
         if (p.Raw(0, 0) != 0)
           return;
         auto [fg, bg] =
             SgrColours(c.sgr_bold_, c.sgr_blink_, c.sgr_reverse_, c.sgr_fg_, c.sgr_bg_);
         c.SetColour(fg, bg);
         const int row = c.row_;
         const int col = c.col_;
         c.SetCursor(row, col);  // ends a held wrap, so the blanks stay on this row
         for (int i = col; i <= kColumns; ++i)
           c.PutChar(' ');
         c.SetCursor(row, col);
       }},
      {'m', [](Console& c, const Params&) { c.AnsiSgr(); }},
  };
  const Params params = ParseParams(ansi_params_);
  if (!params.valid)
    return;
  for (const Entry& e : kTable) {
    if (e.final_byte == final_byte) {
      e.run(*this, params);
      return;
    }
  }
}

void Console::AnsiSgr() {
  const Params p = ParseParams(ansi_params_);
  for (size_t i = 0; i < p.count; ++i) {
    const int v = p.Raw(i, 0);
    if (v == 0) {
      sgr_bold_ = sgr_blink_ = sgr_reverse_ = false;
      sgr_fg_ = 7;
      sgr_bg_ = 0;
    } else if (v == 1) {
      sgr_bold_ = true;
    } else if (v == 5) {
      sgr_blink_ = true;
    } else if (v == 7) {
      sgr_reverse_ = true;
    } else if (v >= 30 && v <= 37) {
      sgr_fg_ = kAnsiToPc[static_cast<size_t>(v - 30)];
    } else if (v >= 40 && v <= 47) {
      sgr_bg_ = kAnsiToPc[static_cast<size_t>(v - 40)];
    }
  }
}

}  // namespace brixo
