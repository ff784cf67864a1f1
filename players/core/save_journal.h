// The save journal, BUSER.JNL beside the player file: where a caller's record
// goes when his save cannot have the player file's lock in time (a reader
// stopped while it holds its shared lock, a stalled or hostile holder). The
// next process that holds the player file exclusively applies it first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dosfile/sidefile.h"

namespace brixo {

inline constexpr const char* kJournalFile = "BUSER.JNL";

// The journal's name, beside the player file's real path.
std::string JournalPath();

// Adds the record (kRecordSize bytes) for record `number` to the journal and
// flushes it: one line "R <number> <record in hex> <checksum>", written by
// one write and begun on a line of its own, so a line torn by a crash never
// spoils the next. The journal is made new (never through a link) with the
// player file's group and permissions.
SideError JournalSave(int32_t number, std::string_view record);

// A journal lies beside the player file (one lstat: cheap at every start).
bool JournalWaiting();

struct JournalApplied {
  int applied = 0;  // records written to the player file
  int stale = 0;    // entries whose caller no longer has a record
  int damaged = 0;  // lines whose checksum or form is wrong (a torn write)
  SideError error;  // the journal could not be read, or a record written
};

// With the player file open as `handle` and locked exclusively: writes each
// entry's record where its caller's record lies (at its number, or found by
// name should records have moved), flushes, then removes the journal. An
// entry is written only over the same caller's record; applying again after
// a crash writes the same bytes, so the result is that of one application.
// The handle's position is kept.
JournalApplied ApplyJournal(int handle);

struct JournalState {
  bool present = false;
  int entries = 0;  // whole entries waiting to be applied
  int damaged = 0;
  std::string error;  // the journal is there but could not be read
};
// What the journal holds, for check; reads without a lock.
JournalState LookAtJournal();

}  // namespace brixo
