// The visit log's line, written by the door and read by the sysop's program
// with the same code: seven TAB-separated fields, ending in LF,
//   TIME<TAB>DROPFILE<TAB>CALLER<TAB>OUTCOME<TAB>MONEY_IN<TAB>MONEY_OUT<TAB>ROUNDS
// TIME is the local time in ISO 8601 with its offset from UTC
// (2026-12-24T19:12:03+01:00); logs written before the offset was kept hold
// "2026-12-24 19:12:03", which is still read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace brixo {

// How a visit ended, as the visit log tells it.
enum class VisitOutcome : uint8_t {
  kNone,        // no way out has said yet
  kFinished,    // the game played to its end
  kQuit,        // quit confirmed in round 1
  kRefused,     // already played today
  kDeclined,    // a new caller who did not agree to play
  kHangup,      // the carrier was lost
  kInactivity,  // a prompt's time-out
  kTimeUp,      // the day's time ran out
  kInUse,       // the same caller is on another node
  kJournaled,   // ended as finished, the record saved to the journal
  kError,       // a start-up or file error; see VisitEnd::error_text
};

// The outcome's word in the log ("finished", "in-use", ...); empty for
// kNone and kError, which the log writes as "error: REASON".
std::string_view OutcomeName(VisitOutcome outcome);
inline constexpr std::string_view kErrorOutcome = "error: ";

struct VisitLogEntry {
  std::string when;  // YYYY-MM-DDTHH:MM:SS+HH:MM (or YYYY-MM-DD HH:MM:SS)
  std::string drop_file;
  std::string caller;    // CP437, as the drop file gave it
  std::string outcome;   // an OutcomeName, or "error: " and the reason
  std::string money_in;  // empty for a caller never admitted
  std::string money_out;
  std::string rounds;  // hands whose bet was settled
};

// The local time now as the log writes it, with the clock's offset from UTC.
std::string VisitStamp(Clock& clock);

// The line, LF included. Every control character of a field becomes "?", so
// no field holds a TAB or a line end and the line always has its seven fields.
std::string FormatVisitLogLine(const VisitLogEntry& entry);

struct ParsedVisitLine {
  std::optional<VisitLogEntry> entry;
  std::string oddity;  // why the line is not a visit line, when it is not
};
// A line of the log without its LF.
ParsedVisitLine ParseVisitLogLine(std::string_view line);

}  // namespace brixo
