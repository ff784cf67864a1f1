// Colour and text on both screens: the local console and the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen_text.h"
#include "platform/text_origin.h"
#include "term/context.h"

namespace brixo {

// The same with the visit's memory of what its caller was sent.
void AnsiColour(Context& ctx, int16_t fg, int16_t bg, std::string& escape);
void DualPrint(Context& ctx, int16_t fg, int16_t bg, std::string_view text, bool end_line,
               TextOrigin origin = TextOrigin::kProgram);
void ClearScreen(Context& ctx, int16_t fg, int16_t bg);
void MoveCursor(Context& ctx, int16_t row, int16_t col);
void SendRemote(Context& ctx, std::string_view text);

// Texts for the sysop: the local screen only, in the console's present colour.
void LocalPrint(Context& ctx, std::string_view text, bool end_line = true);
// Sets the local colour; the background is kept when bg is negative.
void LocalColour(Context& ctx, int fg, int bg = -1);

}  // namespace brixo
