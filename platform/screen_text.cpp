/*
 * Builds the caller's colour escapes as the difference from the state passed in, which each call
 * updates, and puts single bytes on the local console.
 */
#include "platform/screen_text.h"

#include <array>

namespace brixo {
namespace {

// ANSI colour digit of each PC colour number 0-7.
constexpr std::array<char, 8> kAnsiDigit = {'0', '4', '2', '6', '1', '5', '3', '7'};

}  // namespace

void AnsiColour(AnsiColourMemory& sent, int16_t fg, int16_t bg, std::string& escape) {
  const int16_t blink = (fg & 16) ? 1 : 0;
  const int16_t bright = (fg & 8) ? 1 : 0;
  std::string body;
  bool resend = false;
  if (bright < sent.SentBright || blink < sent.SentBlink) {
    // SGR cannot switch one attribute off alone: reset and name everything.
    body += "0;";
    // The reset clears both colours too: from (15, 1) to (7, 1) the body becomes 0;37;44m, though
    // the background is unchanged.
    resend = true;
    sent.SentBlink = 0;
    sent.SentBright = 0;
  }
  if (blink == 1 && blink != sent.SentBlink)
    body += "5;";
  if (bright == 1 && bright != sent.SentBright)
    body += "1;";
  // fg still holds its bright and blink bits here, so 7 to 15 gives 1;37m.
  if (fg != sent.SentForeground || resend) {
    body += '3';
    body += kAnsiDigit[static_cast<size_t>(fg & 7)];
    body += ';';
  }
  if ((bg != sent.SentBackground || resend) && bg >= 0 && bg <= 7) {
    body += '4';
    body += kAnsiDigit[static_cast<size_t>(bg)];
    body += 'm';
  }
  // Without a background the last ';' becomes the closing 'm'; an empty body appends nothing.
  if (!body.empty()) {
    if (body.back() == ';')
      body.back() = 'm';
    escape += kEsc;
    escape += '[';
    escape += body;
  }
  sent.SentForeground = fg;
  sent.SentBackground = bg;
  sent.SentBlink = blink;
  sent.SentBright = bright;
}

void PutLocal(Console& con, char c, TextOrigin origin) {
  const auto ch = static_cast<uint8_t>(c);
  if (origin == TextOrigin::kOutside)
    con.PutGlyph(ch);
  else if (ch != '\n')
    con.PutChar(ch);
}

}  // namespace brixo
