// Texts for the sysop's terminal and for scripts: the player file holds
// CP437 bytes, the sysop's side speaks UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brixo::sysop {

std::string Utf8FromCp437(std::string_view bytes);
void AppendUtf8FromCp437(std::string& out, std::string_view bytes);
// Characters (not bytes) of a UTF-8 text.
size_t Utf8Length(std::string_view text);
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

// Today and yesterday on the local clock, packed as the door packs them.
uint16_t PackedToday();
int CurrentMonth();
uint16_t PackedYesterday();
// Whether the door refuses a caller with this LastDate today.
bool PlayedToday(uint16_t packed);

// Text left-aligned or right-aligned in a column, counting UTF-8 characters.
std::string PadRight(std::string_view utf8, size_t width);
std::string PadLeft(std::string_view utf8, size_t width);
// The same, appended to `out`.
void AppendPadRight(std::string& out, std::string_view utf8, size_t width);
void AppendPadLeft(std::string& out, std::string_view utf8, size_t width);

}  // namespace brixo::sysop
