/*
 * Finds the record a typed name means in one pass over the player file. LookUpName makes
 * blank-padded keys of the typed text, the scan gathers exact, numbered, case-blind and near
 * matches side by side, and which kind wins is settled only once ScanPlayers has succeeded.
 * NameDistance turns the typed name into bit masks once, so that each stored character costs two
 * Column steps.
 */
#include "sysop/names.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "platform/posix/ascii.h"
#include "players/core/record.h"
#include "sysop/playerfile.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

// "#N": the record's number, 1-based; nullopt for anything else.
std::optional<size_t> RecordNumber(std::string_view typed) {
  // At most 18 digits, so stoull cannot overflow. "#007" is record 7, and "#0" gives 0, which no
  // record's index + 1 equals.
  if (typed.size() < 2 || typed.size() > 19 || typed[0] != '#' ||
      typed.find_first_not_of("0123456789", 1) != std::string_view::npos)
    return std::nullopt;
  return static_cast<size_t>(std::stoull(std::string(typed.substr(1))));
}

bool EqualFolded(std::string_view field, std::string_view folded) {
  return std::equal(field.begin(), field.end(), folded.begin(), folded.end(),
                    [](char a, char b) { return AsciiLower(a) == b; });
}

std::string_view Trimmed(std::string_view field) {
  const size_t end = field.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : field.substr(0, end + 1);
}

// One column of the bit-parallel edit distance (Myers, in Hyyro's form):
// the vertical deltas of the column as bit vectors, the score of the last
// row moved by the column's horizontal delta there. `top` is the last
// row's bit; `first_row` the horizontal delta of row 0 (1 for the whole
// name, 0 where the typed name may begin anywhere).
void Column(uint64_t eq, uint64_t top, uint64_t first_row, uint64_t& pv, uint64_t& mv,
            size_t& score) {
  const uint64_t xv = eq | mv;
  const uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
  uint64_t ph = mv | ~(xh | pv);
  uint64_t mh = pv & xh;
  // Bit i holds the delta of row i + 1, so the score is read before the shifts move each delta to
  // the next row and let `first_row` in at the bottom.
  if ((ph & top) != 0)
    ++score;
  else if ((mh & top) != 0)
    --score;
  ph = (ph << 1) | first_row;
  mh <<= 1;
  pv = mh | ~(xv | ph);
  mv = ph & xv;
}

}  // namespace

std::string QuotedName(std::string_view field) {
  return "\"" + ShownName(Trimmed(field)) + "\"";
}

NameDistance::NameDistance(std::string_view typed) {
  typed = typed.substr(0, 64);
  length_ = typed.size();
  for (size_t i = 0; i < typed.size(); ++i)
    positions_[static_cast<unsigned char>(AsciiLower(typed[i]))] |= uint64_t{1} << i;
}

std::pair<size_t, size_t> NameDistance::operator()(std::string_view stored) const {
  // Without this the shift below would be by a huge count, which is undefined.
  if (length_ == 0)
    return {0, stored.size()};
  const uint64_t top = uint64_t{1} << (length_ - 1);
  uint64_t whole_pv = ~uint64_t{0}, whole_mv = 0, within_pv = ~uint64_t{0}, within_mv = 0;
  // Before any stored character, dropping the whole typed name costs its length. `within` is the
  // best match ending at the current character, so its minimum leaves the end free too: typed
  // "bob" against "big bob" gives {0, 4}.
  size_t whole = length_, within = length_, nearest = length_;
  for (const char c : stored) {
    const uint64_t eq = positions_[static_cast<unsigned char>(AsciiLower(c))];
    Column(eq, top, 1, whole_pv, whole_mv, whole);
    Column(eq, top, 0, within_pv, within_mv, within);
    nearest = std::min(nearest, within);
  }
  return {nearest, whole};
}

FileError LookUpName(std::string_view typed, NameLookup& lookup) {
  lookup = {};
  // The CP437 bytes the typed text stands for first, then its own bytes.
  const std::string cp437 = Cp437FromUtf8(typed);
  std::vector<std::string> keys = {PadField(cp437, kNameWidth)};
  if (cp437 != typed)
    keys.push_back(PadField(typed, kNameWidth));
  std::vector<std::string> folded;
  for (const std::string& key : keys)
    folded.push_back(AsciiLower(key));
  const std::optional<size_t> number = RecordNumber(typed);
  const NameDistance distance(Trimmed(cp437));
  // Half the typed length, at least 1: "bob" allows 1 edit, "anderson" 4.
  const size_t limit = std::max<size_t>(1, distance.length() / 2);

  size_t exact = keys.size();  // the key found exactly; keys.size(): none
  std::optional<NamedRecord> numbered;
  std::vector<NamedRecord> same;  // distinct fields equal but for case
  struct Near {
    size_t within, whole, index;
    std::string field;
  };
  std::vector<Near> nearest;
  ScanInfo info;
  const FileError err = ScanPlayers(
      [&](size_t index, std::string_view record) {
        const std::string_view field = record.substr(0, kNameWidth);
        // Only a key before the one already found can replace it, so the first record holding the
        // best key stays, and a match on the second key keeps the scan looking for the first.
        for (size_t k = 0; k < exact; ++k) {
          if (field == keys[k]) {
            exact = k;
            lookup.found = {index, std::string(field)};
            break;
          }
        }
        if (exact == 0)
          return;  // nothing else can win over it
        if (number && *number == index + 1)
          numbered = NamedRecord{index, std::string(field)};
        if (std::any_of(folded.begin(), folded.end(),
                        [&](const std::string& f) { return EqualFolded(field, f); })) {
          // Records with the very same name bytes count once, by the first of them, so duplicates
          // alone do not make the name ambiguous.
          if (same.size() < kMaxCandidates &&
              std::none_of(same.begin(), same.end(),
                           [&](const NamedRecord& s) { return s.field == field; }))
            same.push_back({index, std::string(field)});
          return;
        }
        const auto [within, whole] = distance(Trimmed(field));
        if (within > limit)
          return;
        // Typed "ann" puts "hanna" (0, 2) before "joanne" (0, 3); equal distances keep file order.
        const auto key = std::tie(within, whole, index);
        const auto after = std::find_if(nearest.begin(), nearest.end(), [&](const Near& n) {
          return key < std::tie(n.within, n.whole, n.index);
        });
        if (after == nearest.end() && nearest.size() == kMaxCandidates)
          return;
        nearest.insert(after, {within, whole, index, std::string(field)});
        if (nearest.size() > kMaxCandidates)
          nearest.pop_back();
      },
      info);
  lookup.records = info.records;
  if (err != kFileOk)
    return err;
  using Result = NameLookup::Result;
  // An exact name wins even when it looks like a number: a player stored as "#5" is found before
  // record 5. Otherwise a number no record has gives kNoSuchNumber, not similar names.
  if (exact < keys.size()) {
    lookup.result = Result::kFound;
  } else if (number) {
    lookup.result = numbered ? Result::kFound : Result::kNoSuchNumber;
    if (numbered)
      lookup.found = *numbered;
  } else if (same.size() == 1) {
    lookup.result = Result::kFound;
    lookup.found = same[0];
  } else if (same.size() > 1) {
    lookup.result = Result::kSeveral;
    lookup.candidates = std::move(same);
  } else {
    // Near names are only offered, even when there is just one.
    for (Near& n : nearest)
      lookup.candidates.push_back({n.index, std::move(n.field)});
  }
  return kFileOk;
}

}  // namespace brixo::sysop
