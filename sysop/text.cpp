/*
 * Turns stored names and other bytes into text for terminals, bulletins and exports, and typed
 * names back into CP437 bytes. Stored CP437 has to become UTF-8 before it is cut, padded or put in
 * JSON, since those steps count or escape UTF-8. Several string-returning functions just wrap an
 * Append form that adds to the caller's buffer. The shared state is two tables, built on first use
 * and constant afterwards: which bytes are their own glyph, and which byte a glyph stands for.
 */
#include "sysop/text.h"

#include <array>
#include <bit>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include "platform/clock.h"
#include "dosfile/dosfile.h"
#include "platform/cp437.h"
#include "players/core/days.h"

namespace brixo::sysop {
namespace {

// Length of the UTF-8 sequence starting with `lead`, 0 for a byte that starts none.
size_t SequenceLength(unsigned char lead) {
  // Judged by the lead's top bits alone: 0xC0 still gives 2, and a continuation byte such as 0xA9
  // gives 0. Callers must check the bytes that follow and the end of the text themselves.
  if (lead < 0x80)
    return 1;
  if ((lead & 0xE0) == 0xC0)
    return 2;
  if ((lead & 0xF0) == 0xE0)
    return 3;
  if ((lead & 0xF8) == 0xF0)
    return 4;
  return 0;
}

// The bytes that are their own glyph (the printable ASCII): a listing of ten
// million names is mostly those.
const std::array<bool, 256>& OwnGlyphs() {
  static const std::array<bool, 256> itself = [] {
    std::array<bool, 256> own{};
    for (size_t b = 0; b < own.size(); ++b) {
      const std::string_view glyph = Cp437ToUtf8(static_cast<uint8_t>(b));
      // Length alone is not enough: NUL is shown as a blank, one byte long but not the same byte.
      own[b] = glyph.size() == 1 && static_cast<unsigned char>(glyph[0]) == b;
    }
    return own;
  }();
  return itself;
}

}  // namespace

size_t Utf8Length(std::string_view text) {
  // Eight bytes at a time: a continuation byte has its top bit set and the
  // next one clear.
  constexpr uint64_t kTops = 0x8080808080808080u;
  size_t n = text.size();
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t x = 0;
    std::memcpy(&x, text.data() + at, 8);
    // The shift brings each byte's bit 6 under its top bit; what crosses in from a neighbour lands
    // in bit 0, which the mask drops. 0xA9 (10101001) is counted, 0xC3 (11000011) is not, so "é"
    // comes to 2 - 1 = 1.
    n -= static_cast<size_t>(std::popcount(x & ~(x << 1) & kTops));
  }
  for (; at < text.size(); ++at)
    n -= (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  return n;
}

bool IsOwnGlyphs(std::string_view bytes) {
  // The printable ASCII, 0x20-0x7E; eight bytes at a time, a byte below
  // 0x20 or from 0x7F up found by the borrow or carry into its top bit.
  constexpr uint64_t kEach = 0x0101010101010101u;
  constexpr uint64_t kTops = kEach * 0x80;
  size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    uint64_t x = 0;
    std::memcpy(&x, bytes.data() + at, 8);
    // 0x1F - 0x20 borrows into the top bit, 0x7F + 1 carries into it, and x itself catches 0x80
    // up. A borrow or carry into the next byte starts only at a byte that already fails, so good
    // text is never refused.
    if ((((x - kEach * 0x20) & ~x) | x | (x + kEach)) & kTops)
      return false;
  }
  const std::array<bool, 256>& itself = OwnGlyphs();
  for (; at < bytes.size(); ++at)
    if (!itself[static_cast<uint8_t>(bytes[at])])
      return false;
  return true;
}

void AppendUtf8FromCp437(std::string& out, std::string_view bytes) {
  // The bytes that are their own glyph go in runs.
  const std::array<bool, 256>& own = OwnGlyphs();
  // Start of the bytes not yet copied. For "A", 0x82, "B" the glyph é is written at i = 1 after
  // the run "A", run becomes 2, and the append after the loop adds "B".
  size_t run = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (own[b])
      continue;
    out.append(bytes.data() + run, i - run);
    out += Cp437ToUtf8(b);
    run = i + 1;
  }
  out.append(bytes.data() + run, bytes.size() - run);
}

std::string Utf8FromCp437(std::string_view bytes) {
  std::string out;
  AppendUtf8FromCp437(out, bytes);
  return out;
}

void AppendShownName(std::string& out, std::string_view stored) {
  if (!IsUtf8Name(stored)) {
    AppendUtf8FromCp437(out, stored);
    return;
  }
  for (size_t at = 0; at < stored.size();) {
    const size_t n = Utf8SequenceAt(stored.substr(at));
    const auto lead = static_cast<unsigned char>(stored[at]);
    if (n == 1)
      AppendUtf8FromCp437(out, stored.substr(at, 1));
    else if (lead == 0xC2 && static_cast<unsigned char>(stored[at + 1]) < 0xA0)
      out += kControlShown;  // a C1 control
    else
      out.append(stored.substr(at, n));
    at += n;
  }
}

std::string ShownName(std::string_view stored) {
  std::string out;
  AppendShownName(out, stored);
  return out;
}

std::string NameInCp437(std::string_view stored) {
  return IsUtf8Name(stored) ? Utf8NameInCp437(stored) : std::string(stored);
}

std::string LocalIsoTime(std::time_t when) {
  std::tm local{};
  char text[40] = "";
  if (::localtime_r(&when, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0)
    return "?";
  std::string shown = text;
  // %z gives "+0100"; the colon goes before the last two digits, making "+01:00".
  if (shown.size() > 2)
    shown.insert(shown.size() - 2, ":");
  return shown;
}

std::string Cut(std::string_view utf8, size_t width) {
  if (Utf8Length(utf8) <= width)
    return std::string(utf8);
  // There is no room even for the mark, and the count below, which starts at 1, would never equal
  // 0 and so never stop the copy.
  if (width == 0)
    return {};
  std::string out;
  size_t characters = 0;
  for (char c : utf8) {
    const bool starts = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // Stops at the first byte of character number `width`, so width - 1 whole characters stay and
    // the mark fills the last place: "abcdef" at width 4 becomes "abc…".
    if (starts && ++characters == width)
      break;
    out += c;
  }
  return out + std::string(kCutMark);
}

std::string Cp437FromUtf8(std::string_view text) {
  // The keys are views, not copies, so the map relies on the glyph texts outliving it.
  static const std::map<std::string_view, char> glyphs = [] {
    std::map<std::string_view, char> m;
    // Upwards, so that the blank is 0x20 rather than the NUL shown as one.
    for (int b = 0; b < 256; ++b)
      m[Cp437ToUtf8(static_cast<uint8_t>(b))] = static_cast<char>(b);
    return m;
  }();
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t n = SequenceLength(static_cast<unsigned char>(text[at]));
    const auto found =
        n == 0 || at + n > text.size() ? glyphs.end() : glyphs.find(text.substr(at, n));
    // All or nothing: one character without a CP437 byte drops what was converted so far. "é"
    // becomes 0x82, but "é€" comes back as its five typed bytes.
    if (found == glyphs.end())
      return std::string(text);
    out += found->second;
    at += n;
  }
  return out;
}

std::string ShownUtf8(std::string_view bytes) {
  std::string out;
  for (size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    size_t n = SequenceLength(lead);
    if (lead == 0xC0 || lead == 0xC1 || at + n > bytes.size())
      n = 0;  // overlong or cut short
    // Setting n to 0 both marks the sequence as bad and ends this loop.
    for (size_t i = 1; i < n; ++i)
      if ((static_cast<unsigned char>(bytes[at + i]) & 0xC0) != 0x80)
        n = 0;
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      // Only one byte is skipped, so what follows a bad lead is looked at afresh: 0xE2 then "A"
      // gives U+FFFD and "A".
      ++at;
      continue;
    }
    const bool c1 = lead == 0xC2 && static_cast<unsigned char>(bytes[at + 1]) < 0xA0;
    if ((n == 1 && ShownByte(bytes[at]) != bytes[at]) || c1)
      out += kControlShown;
    else
      out.append(bytes.substr(at, n));
    at += n;
  }
  return out;
}

std::string JsonString(std::string_view utf8) {
  std::string out;
  AppendJsonString(out, utf8);
  return out;
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  // What needs no escape goes in runs.
  out += '"';
  size_t run = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const auto b = static_cast<unsigned char>(c);
    if (c != '"' && c != '\\' && b >= 0x20 && b != 0x7F)
      continue;
    out.append(utf8.data() + run, i - run);
    run = i + 1;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  out.append(utf8.data() + run, utf8.size() - run);
  out += '"';
}

std::string CsvField(std::string_view text) {
  std::string out;
  AppendCsvField(out, text);
  return out;
}

void AppendCsvField(std::string& out, std::string_view text) {
  // A cell a spreadsheet would take for a formula gets a leading apostrophe,
  // inside quotes, as spreadsheet exports guard it.
  const bool formula =
      !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
  if (!formula && text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  // "=1+2" becomes "'=1+2" within quotes, and so does a negative number such as "-5", since only
  // the first byte decides.
  out += formula ? "\"'" : "\"";
  for (char c : text) {
    // A quote inside the field is doubled, or it would end the field early.
    if (c == '"')
      out += '"';
    out += c;
  }
  out += '"';
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Works from the input, not the output, so the "&" of an added entity is not escaped again.
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string DoorPath(std::string_view name) {
  if (name.starts_with('/'))
    return std::string(name);
  std::error_code ec;
  // With an error code this does not throw; if the directory cannot be had, the name is given
  // without it.
  const std::filesystem::path dir = std::filesystem::current_path(ec);
  if (name.empty() || name == ".")
    return ec ? "." : dir.string();
  const std::string on_disk = ResolveName(name);
  return ec ? on_disk : (dir / on_disk).string();
}

std::string PathMessage(std::string_view name, std::string_view text) {
  return DoorPath(name) + ": " + std::string(text);
}

std::string PathProblem(std::string_view name, const FileError& error) {
  // The layer's texts begin with the name as it is on disk, or with what
  // failed ("write: ..."): the path takes the name's place.
  if (error.leading && error.file == ResolveName(name))
    return DoorPath(name) + error.text.substr(error.file.size());
  return PathMessage(name, error.text);
}

uint16_t PackedToday(Clock& clock) {
  return PackDate(Today(clock));
}

int CurrentMonth(Clock& clock) {
  return Today(clock).month;
}

// The step back is made on the calendar date before packing, so nothing rests on how the packed
// values of neighbouring days relate.
uint16_t PackedYesterday(Clock& clock) {
  return PackDate(DayBefore(Today(clock)));
}

bool PlayedToday(uint16_t packed, Clock& clock) {
  return PlayedOn(packed, Today(clock));
}

std::string PadRight(std::string_view utf8, size_t width) {
  std::string out;
  AppendPadRight(out, utf8, width);
  return out;
}

std::string PadLeft(std::string_view utf8, size_t width) {
  std::string out;
  AppendPadLeft(out, utf8, width);
  return out;
}

void AppendPadRight(std::string& out, std::string_view utf8, size_t width) {
  const size_t n = Utf8Length(utf8);
  out += utf8;
  // Text wider than the column is kept whole; the test keeps the unsigned difference from wrapping
  // to a huge count.
  out.append(n < width ? width - n : 0, ' ');
}

void AppendPadLeft(std::string& out, std::string_view utf8, size_t width) {
  // Measures the new text alone, not what `out` already holds: "é" at width 3 gets two blanks.
  const size_t n = Utf8Length(utf8);
  out.append(n < width ? width - n : 0, ' ');
  out += utf8;
}

}  // namespace brixo::sysop
