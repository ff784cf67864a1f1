// Texts for the sysop's terminal and for scripts: the player file holds
// CP437 bytes, the sysop's side speaks UTF-8.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "dosfile/dosfile.h"
#include "platform/clock.h"

namespace brixo::sysop {

std::string Utf8FromCp437(std::string_view bytes);
// Whether each byte is its own glyph in UTF-8 (the printable ASCII), so that
// the text shows as it is stored, as a name or as any other text.
bool IsOwnGlyphs(std::string_view bytes);
void AppendUtf8FromCp437(std::string& out, std::string_view bytes);
// Characters (not bytes) of a UTF-8 text.
size_t Utf8Length(std::string_view text);
// A stored name as the sysop's outputs show it, in UTF-8: a UTF-8 name
// (IsUtf8Name) as that text, any other as its CP437 glyphs. Control
// characters are their CP437 glyphs either way, and a C1 control "?".
std::string ShownName(std::string_view stored);
void AppendShownName(std::string& out, std::string_view stored);
// The name in a CP437 bulletin: a UTF-8 name's characters as their CP437
// glyphs ("?" for one CP437 lacks), any other name as stored.
std::string NameInCp437(std::string_view stored);
// UTF-8 text of at most `width` characters: a longer one cut, its last
// character the mark "…".
std::string Cut(std::string_view utf8, size_t width);
// The local time with its UTC offset, ISO 8601: "2026-12-24T19:12:03+01:00";
// "?" for a time that has none.
std::string LocalIsoTime(std::time_t when);
inline constexpr std::string_view kCutMark = "\u2026";
// A name typed on the sysop's terminal as the door holds it: UTF-8 that
// maps onto CP437 glyphs becomes those bytes; anything else is taken as
// CP437 bytes already.
std::string Cp437FromUtf8(std::string_view text);

// UTF-8 text as it is safe to print on a terminal: control characters (C0,
// DEL, C1) shown as '?', a byte that is no UTF-8 as U+FFFD.
std::string ShownUtf8(std::string_view bytes);
// A JSON string literal (with its quotes) of UTF-8 text.
std::string JsonString(std::string_view utf8);
void AppendJsonString(std::string& out, std::string_view utf8);
// One RFC 4180 field: quoted when it holds a comma, quote, CR or LF, and
// quoted after an apostrophe when it begins as a formula would (= + - @ TAB CR).
std::string CsvField(std::string_view text);
void AppendCsvField(std::string& out, std::string_view text);
std::string HtmlEscape(std::string_view text);

// Messages name the file they concern with its directory. The path of a
// file of the door directory (the working directory) as it is on disk
// ("/home/bbs/doors/brixo/BUSER.DAT"); an absolute name as it stands; "."
// the directory itself.
std::string DoorPath(std::string_view name);
// "PATH: text", PATH the DoorPath of `name`.
std::string PathMessage(std::string_view name, std::string_view text);
// The file layer's account of a failure about `name`, with its path:
// "/home/bbs/doors/brixo/buser.dat is a FIFO, not a regular file".
std::string PathProblem(std::string_view name, const FileError& error);

// Today and yesterday by `clock`, packed as the door packs them.
uint16_t PackedToday(Clock& clock);
int CurrentMonth(Clock& clock);
uint16_t PackedYesterday(Clock& clock);
// Whether the door refuses a caller with this LastDate today.
bool PlayedToday(uint16_t packed, Clock& clock);

// Text left-aligned or right-aligned in a column, counting UTF-8 characters.
std::string PadRight(std::string_view utf8, size_t width);
std::string PadLeft(std::string_view utf8, size_t width);
// The same, appended to `out`.
void AppendPadRight(std::string& out, std::string_view utf8, size_t width);
void AppendPadLeft(std::string& out, std::string_view utf8, size_t width);

}  // namespace brixo::sysop
