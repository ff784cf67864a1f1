// Colour and text on both screens: the local console and the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "term/context.h"
#include "term/text_origin.h"

namespace brixo {

inline constexpr char kEsc = 27;

// Appends the shortest SGR escape from the colours sent last to (fg, bg) and
// remembers them as sent.
void AnsiColour(AnsiColourMemory& sent, int16_t fg, int16_t bg, std::string& escape);
// The same with the visit's memory of what its caller was sent.
void AnsiColour(Context& ctx, int16_t fg, int16_t bg, std::string& escape);
void DualPrint(Context& ctx,
               int16_t fg,
               int16_t bg,
               std::string_view text,
               bool end_line,
               TextOrigin origin = TextOrigin::kProgram);
void ClearScreen(Context& ctx, int16_t fg, int16_t bg);
// One byte of a text as DualPrint puts it on the local screen: an outside
// text's bytes all as glyphs; of the program's own, the controls act, but a
// line feed is left out (the local rows end at the text's line end only).
void PutLocal(Console& con, char c, TextOrigin origin);
void MoveCursor(Context& ctx, int16_t row, int16_t col);
void SendRemote(Context& ctx, std::string_view text);

// Texts for the sysop: the local screen only, in the console's present colour.
void LocalPrint(Context& ctx, std::string_view text, bool end_line = true);
// Sets the local colour; the background is kept when bg is negative.
void LocalColour(Context& ctx, int fg, int bg = -1);

}  // namespace brixo
