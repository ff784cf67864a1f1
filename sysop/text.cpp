#include "sysop/text.h"

#include <chrono>
#include <map>

#include "door/status.h"
#include "platform/cp437.h"

namespace brixo::sysop {
namespace {

size_t Utf8Length(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Length of the UTF-8 sequence starting with `lead`, 0 for a byte that starts none.
size_t SequenceLength(unsigned char lead) {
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

std::chrono::year_month_day LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::chrono::year{local.tm_year + 1900} /
         std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
         std::chrono::day{static_cast<unsigned>(local.tm_mday)};
}

uint16_t Pack(const std::chrono::year_month_day& ymd) {
  return PackDate(static_cast<int16_t>(static_cast<unsigned>(ymd.month())),
                  static_cast<int16_t>(static_cast<unsigned>(ymd.day())),
                  static_cast<int16_t>(static_cast<int>(ymd.year())));
}

}  // namespace

std::string Utf8FromCp437(std::string_view bytes) {
  std::string out;
  for (char c : bytes)
    out += Cp437ToUtf8(static_cast<uint8_t>(c));
  return out;
}

std::string Cp437FromUtf8(std::string_view text) {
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
    const auto found = n == 0 || at + n > text.size() ? glyphs.end() : glyphs.find(text.substr(at, n));
    if (found == glyphs.end())
      return std::string(text);
    out += found->second;
    at += n;
  }
  return out;
}

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos)
    return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"')
      out += '"';
    out += c;
  }
  return out + '"';
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

bool PackedDateText(uint16_t packed, std::string& text) {
  const Date d = UnpackDate(packed);
  const std::chrono::year_month_day ymd{std::chrono::year{d.year},
                                        std::chrono::month{static_cast<unsigned>(d.month)},
                                        std::chrono::day{static_cast<unsigned>(d.day)}};
  if (!ymd.ok())
    return false;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  text = buf;
  return true;
}

uint16_t PackedToday() {
  return Pack(LocalToday());
}

uint16_t PackedYesterday() {
  return Pack(std::chrono::sys_days{LocalToday()} - std::chrono::days{1});
}

bool PlayedToday(uint16_t packed) {
  // As the door: the seven-bit year is compared modulo 128.
  const Date last = UnpackDate(packed);
  const Date today = UnpackDate(PackedToday());
  return last.month == today.month && last.day == today.day &&
         (last.year - today.year) % 128 == 0;
}

std::string PadRight(std::string_view utf8, size_t width) {
  const size_t n = Utf8Length(utf8);
  return std::string(utf8) + std::string(n < width ? width - n : 0, ' ');
}

std::string PadLeft(std::string_view utf8, size_t width) {
  const size_t n = Utf8Length(utf8);
  return std::string(n < width ? width - n : 0, ' ') + std::string(utf8);
}

}  // namespace brixo::sysop
