#include "term/output.h"

#include <string>

#include "term/fossil.h"

namespace brixo {
namespace {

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

// One character of a UTF-8 name to a caller whose terminal speaks UTF-8: the
// sequence as it stands, a control (C0, DEL or C1) as "?".
void SendNameCharacter(Context& ctx, std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  const bool c1 = lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
  if (character.size() == 1 || c1) {
    SendCharacter(ctx, static_cast<uint8_t>(c1 ? kControlShown : ShownByte(character[0])));
    return;
  }
  for (char byte : character)
    SendByte(ctx, static_cast<uint8_t>(byte));
}

}  // namespace

void AnsiColour(Context& ctx, int16_t fg, int16_t bg, std::string& escape) {
  AnsiColour(ctx.colour, fg, bg, escape);
}

void DualPrint(Context& ctx, int16_t fg, int16_t bg, std::string_view text, bool end_line,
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
  // A name that is UTF-8 reaches a caller whose terminal speaks UTF-8 as that
  // text, and the local screen as the CP437 glyphs of its characters, so
  // both show it a column a character.
  const bool utf8_name = outside && ctx.charset == Charset::kUtf8 && IsUtf8Name(text);
  const std::string glyphs = utf8_name ? Utf8NameInCp437(text) : std::string();
  const std::string_view cells = utf8_name ? std::string_view(glyphs) : text;
  // n counts characters, one column each, whatever bytes each one takes on
  // the line.
  const size_t n = cells.size();
  for (size_t i = 0, at = 0; i < n; ++i) {
    PutLocal(con, cells[i], origin);
    if (!remote)
      continue;
    if (utf8_name) {
      const size_t length = Utf8SequenceAt(text.substr(at));
      SendNameCharacter(ctx, text.substr(at, length));
      at += length;
    } else {
      const auto ch = static_cast<uint8_t>(text[i]);
      SendCharacter(ctx, outside ? static_cast<uint8_t>(ShownByte(text[i])) : ch);
    }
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
