// A caller's name as the sysop types it, found in the player file: exactly
// as stored first (the door's own match, so a second record of that name is
// never the one found); failing that "#N", record N; failing that the one
// stored name that differs from it only in the case of ASCII letters (the
// file's names are CP437 bytes: other letters keep their case). A name
// typed in UTF-8 is taken as the CP437 bytes it stands for, and as its own
// bytes where the BBS wrote it so. Read in blocks under the shared lock, so
// memory is the same for any size of file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dosfile/dosfile.h"

namespace brixo::sysop {

// A record by its place and its name field as stored (all 40 bytes), so a
// rewrite can tell that the record is still there.
struct NamedRecord {
  size_t index = 0;  // 0-based
  std::string field;
};

// How near a stored name lies to what was typed, both with ASCII case
// folded: first the fewest letters to change, add or drop to find the typed
// name within the stored one ("smith" lies at 0 from "Bob Smith", "smiht"
// at 2), then the same for the whole name (Levenshtein distance). Smaller
// is nearer; a tie goes to the record nearer the start. A typed name is
// measured by its first 64 bytes.
class NameDistance {
 public:
  explicit NameDistance(std::string_view typed);
  std::pair<size_t, size_t> operator()(std::string_view stored) const;
  size_t length() const { return length_; }

 private:
  std::array<uint64_t, 256> positions_{};
  size_t length_ = 0;
};

struct NameLookup {
  enum class Result { kFound, kNotFound, kSeveral, kNoSuchNumber };
  Result result = Result::kNotFound;
  NamedRecord found;
  // kNotFound: the nearest names, at most ten, nearest first, none farther
  // than half the typed name's letters (at least one) from containing it;
  // kSeveral: the names equal to it but for case, in file order.
  std::vector<NamedRecord> candidates;
  size_t records = 0;  // whole records in the file
};

inline constexpr size_t kMaxCandidates = 10;

FileError LookUpName(std::string_view typed, NameLookup& lookup);

// A stored name (a field, or trimmed) for the sysop's messages: in quotes,
// in UTF-8, its trailing blanks gone.
std::string QuotedName(std::string_view field);

}  // namespace brixo::sysop
