// Colour and text on both screens: the local console and the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "term/context.h"

namespace brixo {

inline constexpr char kEsc = 27;

// Where a text comes from. The program's own texts go out as they stand.
// Texts from outside (names from a drop file or the player file) reach the
// caller with each control character (0-31, 127) sent as "?", so none of
// their escapes or bells acts on his terminal; the local screen shows every
// byte of them as its glyph.
enum class TextOrigin { kProgram, kOutside };

// Appends the shortest SGR escape from the colours sent last to (fg, bg).
void AnsiColour(Context& ctx, int16_t fg, int16_t bg, std::string& escape);
void DualPrint(Context& ctx,
               int16_t fg,
               int16_t bg,
               std::string_view text,
               bool end_line,
               TextOrigin origin = TextOrigin::kProgram);
void ClearScreen(Context& ctx, int16_t fg, int16_t bg);
void MoveCursor(Context& ctx, int16_t row, int16_t col);
void SendRemote(Context& ctx, std::string_view text);

// Texts for the sysop: the local screen only, in the console's present colour.
void LocalPrint(Context& ctx, std::string_view text, bool end_line = true);
// Sets the local colour; the background is kept when bg is negative.
void LocalColour(Context& ctx, int fg, int bg = -1);

}  // namespace brixo
