// A text's bytes for the two screens where no visit is needed (the door's
// screens and brixo-sysop's console model alike): the colour escapes for the
// caller and a byte on the local console.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/text_origin.h"

namespace brixo {

inline constexpr char kEsc = 27;

// What the colour escapes sent last left at the caller's terminal.
struct AnsiColourMemory {
  int16_t SentForeground = -1;
  int16_t SentBackground = -1;
  int16_t SentBlink = 0;
  int16_t SentBright = 0;
};

// Appends the shortest SGR escape from the colours sent last to (fg, bg) and
// remembers them as sent.
void AnsiColour(AnsiColourMemory& sent, int16_t fg, int16_t bg, std::string& escape);
// One byte of a text as DualPrint puts it on the local screen: an outside
// text's bytes all as glyphs; of the program's own, the controls act, but a
// line feed is left out (the local rows end at the text's line end only).
void PutLocal(Console& con, char c, TextOrigin origin);

}  // namespace brixo
