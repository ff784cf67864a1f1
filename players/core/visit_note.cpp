/*
 * Packs a visit note into one fixed-size slot and reads it back: a tag and four values separated
 * by tabs, a line end, then zero bytes. Encoding replaces separators inside the texts, so decoding
 * can split at every tab before the line end.
 */
#include "players/core/visit_note.h"

#include <charconv>
#include <vector>

namespace brixo {
namespace {

// Ends every note, so that a slot cut short by a crash reads as none.
constexpr std::string_view kEnd = "\n";
constexpr std::string_view kTag = "BRIXO-VISIT 1";

std::string Field(std::string_view text, size_t most) {
  std::string field(text.substr(0, most));
  for (char& c : field)
    if (c == '\t' || c == '\n' || c == '\0')
      c = '?';
  return field;
}

template <typename Number>
std::optional<Number> Parse(std::string_view text) {
  Number value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so the end is compared too: "12x"
  // is refused, not read as 12.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    return std::nullopt;
  return value;
}

}  // namespace

std::string EncodeVisitNote(const VisitNote& note) {
  std::string slot = std::string(kTag) + "\t" + std::to_string(note.since) + "\t" +
                     std::to_string(note.pid) + "\t" + Field(note.caller, 64) + "\t";
  // The node's path keeps its end, which tells nodes apart, when cut.
  const size_t room = kVisitSlot - slot.size() - kEnd.size();
  // Room cannot wrap below zero: tag, two numbers of up to 20 characters, 64 of caller and four
  // tabs make at most 121, leaving at least 134 of 256.
  const std::string_view node = note.node;
  slot += Field(node.size() > room ? node.substr(node.size() - room) : node, room);
  slot += kEnd;
  slot.resize(kVisitSlot, '\0');
  return slot;
}

std::optional<VisitNote> DecodeVisitNote(std::string_view slot) {
  const size_t end = slot.find(kEnd);
  if (end == std::string_view::npos)
    return std::nullopt;
  std::vector<std::string_view> fields;
  for (std::string_view rest = slot.substr(0, end);;) {
    const size_t tab = rest.find('\t');
    fields.push_back(rest.substr(0, tab));
    if (tab == std::string_view::npos)
      break;
    rest.remove_prefix(tab + 1);
  }
  // Checked before the fields are indexed.
  if (fields.size() != 5 || fields[0] != kTag)
    return std::nullopt;
  const auto since = Parse<long long>(fields[1]);
  const auto pid = Parse<long>(fields[2]);
  if (!since || !pid)
    return std::nullopt;
  return VisitNote{static_cast<std::time_t>(*since), *pid, std::string(fields[3]),
                   std::string(fields[4])};
}

}  // namespace brixo
