// who: the visits in progress, from the door's in-use marks and its notes.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "players/core/record.h"
#include "sysop/commands/command.h"
#include "sysop/inuse.h"
#include "sysop/list_tables.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

constexpr Option kOptions[] = {{.name = "--json"}};

// The caller of a visit: as its node noted him, else as his record holds
// him (a new caller, whose record is not written yet, has none).
std::string CallerOf(const Visit& visit, int players) {
  // A note is trusted before the player file, so a caller whose record is still unwritten shows by
  // name as long as his node left one.
  if (visit.note)
    return ShownName(visit.note->caller);
  std::string field(kNameWidth, '\0');
  // Record numbers start at 1, so record 3 begins after two whole records, at 2 * kRecordSize. A
  // player file that could not be opened arrives as -1 and is treated like a failed read.
  const ssize_t got = players < 0 ? -1
                                  : ::pread(players, field.data(), field.size(),
                                            static_cast<off_t>((visit.record - 1) * kRecordSize));
  // A record past the end of the file gives a short read. The empty result becomes null in the
  // JSON and "(a new caller)" in the table.
  if (got != static_cast<ssize_t>(kNameWidth))
    return "";
  return ShownName(TrimRight(field));
}

std::string ShortTime(std::time_t when) {
  std::tm local{};
  char text[32];
  if (::localtime_r(&when, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0)
    return "?";
  // The format gives 16 characters, as in "2027-01-05 09:30", which is the width of the table's
  // SINCE column.
  return text;
}

// The end of a path, which tells nodes apart, within `width` characters.
std::string PathEnd(const std::string& path, size_t width) {
  const std::string shown = ShownUtf8(path);
  const size_t length = Utf8Length(shown);
  if (length <= width)
    return shown;
  size_t at = shown.size();
  // Walks back from the end and counts only bytes that start a character, as UTF-8 continuation
  // bytes have 10 as their top bits; the cut therefore never splits a character. One place is left
  // for the mark: at width 5, "/a/node12" keeps "de12" behind it.
  for (size_t kept = 0; kept + 1 < width && at > 0;) {
    --at;
    if ((static_cast<unsigned char>(shown[at]) & 0xC0) != 0x80)
      ++kept;
  }
  return std::string(kCutMark) + shown.substr(at);
}

}  // namespace

const std::span<const Option> kWhoOptions = kOptions;

int Who(const Call& call) {
  const bool json = !call.args.options.empty();
  const std::vector<Visit> visits = VisitsNow();
  int players = -1;
  // Failing to open the player file does not end the listing: visits with a note still have their
  // names.
  if (FileOpen(kPlayerFile, kRead | kFollowShared, kShareDenyNone, players) != kFileOk)
    players = -1;
  const FileGuard guard(players);
  if (json) {
    std::string text = "[";
    for (const Visit& v : visits) {
      // A size of 1 means only the opening bracket is there, so the first object gets no comma
      // before it.
      text += text.size() == 1 ? "\n" : ",\n";
      text += "{\"record\":" + std::to_string(v.record) + ",\"caller\":";
      const std::string caller = CallerOf(v, players);
      text += caller.empty() ? "null" : JsonString(caller);
      text += ",\"since\":";
      text += v.note ? JsonString(LocalIsoTime(v.note->since)) : "null";
      text += ",\"node\":";
      text += v.note ? JsonString(ShownUtf8(v.note->node)) : "null";
      text += ",\"pid\":";
      text += v.note ? std::to_string(v.note->pid) : "null";
      text += std::string(",\"live\":") + (v.live ? "true" : "false") + "}";
    }
    call.out << text << (visits.empty() ? "]\n" : "\n]\n");
    return kExitOk;
  }
  if (visits.empty()) {
    call.out << "No visit is in progress.\n";
    return kExitOk;
  }
  // The record column as wide as its largest number; the node's takes the rest.
  const size_t record = std::max<size_t>(std::to_string(visits.back().record).size(), 6);
  constexpr size_t kCaller = 22;
  // With a record column of 6, the other columns and their gaps take 6 + 51 = 57, and one column
  // stays free, so the node gets kTableColumns - 58.
  const size_t node = kTableColumns - 1 - (record + 2 + kCaller + 2 + 16 + 2 + 5 + 2);
  char line[256];
  std::snprintf(line, sizeof line, "%*s  %-*s  %-16s  %-5s  %s\n", static_cast<int>(record),
                "RECORD", static_cast<int>(kCaller), "CALLER", "SINCE", "STATE", "NODE");
  call.out << line;
  bool stale = false;
  for (const Visit& v : visits) {
    std::string caller = CallerOf(v, players);
    if (caller.empty())
      caller = "(a new caller)";
    caller = Cut(caller, kCaller);
    // Padded by hand because printf counts bytes, and a name with multi-byte characters would come
    // out too narrow. The min keeps the unsigned subtraction from wrapping.
    caller.append(kCaller - std::min(kCaller, Utf8Length(caller)), ' ');
    std::snprintf(line, sizeof line, "%*zu  ", static_cast<int>(record), v.record);
    call.out << line << caller << "  " << (v.note ? ShortTime(v.note->since) : "?               ")
             << "  " << (v.live ? "live " : "stale") << "  "
             << (v.note ? PathEnd(v.note->node, node) : "?") << "\n";
    stale = stale || !v.live;
  }
  if (stale)
    call.out << "A stale visit's node is gone (killed): its caller is not playing, and the\n"
                "next visit on that record clears it.\n";
  return kExitOk;
}

}  // namespace brixo::sysop
