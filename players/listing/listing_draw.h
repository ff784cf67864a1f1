// The tournament listing's screen, drawn through an output of its own so
// that the door (the visit's two screens) and the maintenance program (a
// console model for its bulletins) draw the same screen.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "league/format.h"
#include "platform/text_origin.h"
#include "players/core/record.h"

namespace brixo {

// Where the listing is drawn. Colours are PC text colours
// (platform/pc_colour.h: foreground 0-31, background 0-7).
class ListingOutput {
 public:
  virtual ~ListingOutput() = default;
  // Blanks the screen in the colours and puts the cursor at the top left.
  virtual void Clear(int16_t fg, int16_t bg) = 0;
  // The text at the cursor in the colours, then a line end when end_line.
  virtual void Print(int16_t fg, int16_t bg, std::string_view text, bool end_line,
                     TextOrigin origin) = 0;
  // Whether a UTF-8 name (IsUtf8Name) is shown as that text, a column a
  // character, rather than as its bytes: where the caller's terminal speaks
  // UTF-8.
  virtual bool Utf8Names() const { return false; }
};

// Draws the listing of the given leaders (richest first) from a clear
// screen, under `heading` (at most 34 characters; a month kept at its reset
// is titled as its winners). Returns the rows the banner took at the top,
// which the headings follow.
int DrawHighScores(ListingOutput& out, const std::vector<PlayerRecord>& leaders,
                   std::string_view heading = "TOURNAMENT LEADERS");

// The league's ten leaders, each with his BBS, in the listing's look (the
// same banner and colours): the standings' league and month above them.
// Returns the banner's rows.
int DrawLeagueScores(ListingOutput& out, const league::Packet& standings);

}  // namespace brixo
