#include "term/output.h"

#include <array>

#include "term/fossil.h"

namespace brixo {
namespace {

// ANSI colour digit of each PC colour number 0-7.
constexpr std::array<char, 8> kAnsiDigit = {'0', '4', '2', '6', '1', '5', '3', '7'};

bool Remote(const Context& ctx) {
  return ctx.session.LocalMode == 0;
}

bool CarrierRecorded(const Context& ctx) {
  return DecodeLineStatus(ctx.LineStatus).carrier != 0;
}

// The line end after a text that filled its last row. The CP437 terminals the
// door was made for wrap as soon as column 80 is written, so a carriage
// return alone ends the line. Terminals that speak UTF-8 hold the wrap until
// the next character, as xterm does, and need the line feed too.
bool LineFeedAfter(const Context& ctx, size_t characters) {
  return characters % kColumns != 0 || ctx.charset == Charset::kUtf8;
}

}  // namespace

void AnsiColour(AnsiColourMemory& sent, int16_t fg, int16_t bg, std::string& escape) {
  const int16_t blink = (fg & 16) ? 1 : 0;
  const int16_t bright = (fg & 8) ? 1 : 0;
  std::string body;
  bool resend = false;
  if (bright < sent.SentBright || blink < sent.SentBlink) {
    // SGR cannot switch one attribute off alone: reset and name everything.
    body += "0;";
    resend = true;
    sent.SentBlink = 0;
    sent.SentBright = 0;
  }
  if (blink == 1 && blink != sent.SentBlink)
    body += "5;";
  if (bright == 1 && bright != sent.SentBright)
    body += "1;";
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

void AnsiColour(Context& ctx, int16_t fg, int16_t bg, std::string& escape) {
  AnsiColour(ctx.colour, fg, bg, escape);
}

void DualPrint(Context& ctx,
               int16_t fg,
               int16_t bg,
               std::string_view text,
               bool end_line,
               TextOrigin origin) {
  Console& con = ctx.io.console;
  con.SetColour(fg, bg);
  const bool remote = Remote(ctx);
  const bool outside = origin == TextOrigin::kOutside;
  if (remote && ctx.session.AnsiEnabled == 1) {
    std::string escape;
    AnsiColour(ctx, fg, bg, escape);
    for (char c : escape)
      SendCharacter(ctx, static_cast<uint8_t>(c));
  }
  if (text.empty())
    text = " ";
  // n counts characters, one column each, whatever bytes each one takes on
  // the line.
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    PutLocal(con, text[i], origin);
    if (!remote)
      continue;
    const auto ch = static_cast<uint8_t>(text[i]);
    SendCharacter(ctx, outside ? static_cast<uint8_t>(ShownByte(text[i])) : ch);
    if (!CarrierRecorded(ctx))
      return;
    if (i + 1 == n && end_line) {
      SendCharacter(ctx, '\r');
      if (LineFeedAfter(ctx, n))
        SendCharacter(ctx, '\n');
    }
  }
  if (end_line)
    con.NewLine();
}

void ClearScreen(Context& ctx, int16_t fg, int16_t bg) {
  Console& con = ctx.io.console;
  con.SetColour(fg, bg);
  con.Clear();
  std::string escape;
  AnsiColour(ctx, fg, bg, escape);
  escape += kEsc;
  escape += "[2J";
  // 2J leaves the caller's cursor where it was; home it as the local one is.
  escape += kEsc;
  escape += "[H";
  if (Remote(ctx))
    SendRemote(ctx, escape);
}

void PutLocal(Console& con, char c, TextOrigin origin) {
  const auto ch = static_cast<uint8_t>(c);
  if (origin == TextOrigin::kOutside)
    con.PutGlyph(ch);
  else if (ch != '\n')
    con.PutChar(ch);
}

void MoveCursor(Context& ctx, int16_t row, int16_t col) {
  if (row < 1 || row > kRows || col < 1 || col > kColumns)
    return;
  ctx.io.console.SetCursor(row, col);
  if (!Remote(ctx))
    return;
  std::string escape(1, kEsc);
  escape += '[' + std::to_string(row) + ';' + std::to_string(col) + 'H';
  SendRemote(ctx, escape);
}

void SendRemote(Context& ctx, std::string_view text) {
  if (text.empty())
    text = " ";
  for (char c : text) {
    SendCharacter(ctx, static_cast<uint8_t>(c));
    if (!CarrierRecorded(ctx))
      return;
  }
}

void LocalPrint(Context& ctx, std::string_view text, bool end_line) {
  ctx.io.console.PutText(text);
  if (end_line)
    ctx.io.console.NewLine();
}

void LocalColour(Context& ctx, int fg, int bg) {
  Console& con = ctx.io.console;
  con.SetColour(fg, bg < 0 ? con.Background() : bg);
}

}  // namespace brixo
