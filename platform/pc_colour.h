// The PC text colours by their usual names, for every caller that paints the
// screens (console.h holds what the numbers mean in a cell). 0-7 are the dark
// colours and the only backgrounds; 8-15 their bright forms; a foreground may
// blink as well (Blinking).
#pragma once

#include <cstdint>

namespace brixo {

// Unscoped, so that a name stands wherever a colour number is taken.
enum PcColour : int16_t {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};

// The blink attribute, added to a foreground.
inline constexpr int16_t kBlink = 16;

constexpr int16_t Blinking(PcColour fg) {
  return static_cast<int16_t>(fg | kBlink);
}

}  // namespace brixo
