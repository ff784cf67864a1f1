// The visit log the door appends to (the file its log setting names): one
// line a visit, seven TAB-separated fields, ending in LF.
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

#include "players/core/days.h"

namespace brixo::sysop {

// The longest line read; a longer one is no visit line and is passed over.
inline constexpr size_t kLongestLogLine = 64 * 1024;

// Writes the visits from `since` on (YYYY-MM-DD; empty for all) as a table
// that fits 80 columns (the time to the minute, long texts cut with a mark,
// no drop file), or with `wide` every field whole. A line that is not a
// visit line is left out and named on `warnings` ("NAME line 3: ...", NAME
// the log's path).
void ShowVisitLog(std::istream& log, const std::string& name, const std::string& since, bool wide,
                  std::ostream& out, std::ostream& warnings);

}  // namespace brixo::sysop
