// What a node tells of the visit it holds a record's in-use mark for, so
// that brixo-sysop can show who is playing: BUSER.WHO beside BUSER.LCK holds
// one slot of kVisitSlot bytes for record N at (N-1) * kVisitSlot, written
// by the visit when it takes the mark and zeroed before it lets it go. The
// mark alone says whether the visit is live: a slot whose mark nobody holds
// is what a killed node left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace brixo {

inline constexpr const char* kVisitsFile = "BUSER.WHO";
inline constexpr size_t kVisitSlot = 256;

struct VisitNote {
  std::time_t since = 0;  // when the mark was taken
  long pid = 0;           // of the node's door
  std::string caller;     // as the drop file gave it (CP437)
  std::string node;       // the drop file's path, which names the node
};

// The slot's bytes, kVisitSlot of them: fields cut to fit, no tab or line
// end of theirs kept.
std::string EncodeVisitNote(const VisitNote& note);
// The note a slot holds; nullopt for a zeroed slot, or one torn or not ours.
std::optional<VisitNote> DecodeVisitNote(std::string_view slot);

}  // namespace brixo
