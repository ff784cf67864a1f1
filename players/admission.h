#pragma once

#include <string>

#include "dosfile/dosfile.h"
#include "term/context.h"

namespace brixo {

// Finds or creates the caller's record and applies the once-a-day rule.
// Returns only for an admitted caller; ends the visit through the handlers.
void AdmitPlayer(Context& ctx);
// Keeps the visit's in-use mark on the file BUSER.LCK names now, should the
// name have been deleted or replaced since the mark was taken. Cheap: called
// on every pass of the waiting loops.
void KeepRecordMark(Context& ctx);
// The file layer's account of a failure of the player file, as
// "BUSER.DAT: ..." for the sysop's line on standard error.
std::string PlayerFileError(const FileError& error);
// Ends the visit as a critical error of the player file, with `error` as its
// detail (unless one is noted already).
[[noreturn]] void CriticalPlayerFileError(Context& ctx, const FileError& error);
// Clears every player's money and visit count; false (after its local
// message) when the player file cannot be read or rewritten.
bool MonthlyReset(Context& ctx);
enum class SaveResult { kSaved, kJournaled, kNotOpened, kNotWritten };
// Writes the caller's record over record RecordNumber (locked) and flushes
// it. The record on disk is then either the new one or, after a failed write
// or flush, the old one (a record this visit appended is cut off again);
// ctx.error_detail names the cause of a failure. A save that cannot have the
// lock in a few seconds puts the record in the journal (kJournaled), which
// the next process to hold the file exclusively applies.
SaveResult SavePlayer(Context& ctx);

}  // namespace brixo
