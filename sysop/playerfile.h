// The player file as the maintenance program reads and rewrites it: reads go
// in fixed blocks under the shared lock, rewrites under the door's exclusive
// lock, crash-safe, with the previous contents kept as BUSER.BAK.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dosfile/dosfile.h"
#include "dosfile/sidefile.h"
#include "players/core/player_file.h"
#include "players/core/record.h"

namespace brixo::sysop {

inline constexpr const char* kBackupFile = "BUSER.BAK";

struct ScanInfo {
  int64_t size = 0;    // bytes in the file
  size_t records = 0;  // whole records
  std::string tail;    // the bytes after the last whole record
};

// Calls `each` with every whole record (0-based index, 96 bytes) in file
// order. Memory stays at one block whatever the file's size. Each block is
// read under a shared lock of its own, let go before `each` sees it: a door
// waiting to save waits for one block's read at most, however slow the disk
// or whatever `each` waits for (a pager, a full disk of the sort's runs).
FileError ScanPlayers(const std::function<void(size_t, std::string_view)>& each, ScanInfo& info);

// A failure whose whole text (a side file's own, naming it) is in `what`.
inline constexpr FileError::Code kSideFault = -100;

// A rewrite of the player file, record by record.
struct RecordRewrite {
  // Sees every whole record (0-based index, 96 bytes) in file order before
  // any is changed; may be empty.
  std::function<void(size_t, std::string_view)> survey;
  // Told the size and the tail once the survey is done, with the open file
  // (to read with pread), still under the lock; false: nothing is to change,
  // and the file is not read again. May be empty.
  std::function<bool(const ScanInfo&, int handle)> surveyed;
  // Each whole record in file order, which it may edit in place or clear
  // to drop the record; true when it changed something.
  std::function<bool(size_t, std::string&)> edit;
  // Whether the bytes after the last whole record stay; cutting them off is
  // a change.
  bool keep_tail = true;
};

// Under the door's exclusive lock, reads the file a block at a time (twice:
// the survey, then the edit) and, when anything changed, keeps the old bytes
// as BUSER.BAK and renames the new ones over the file, all before the lock
// goes; nothing is written when nothing changed. Memory stays at a few
// blocks whatever the file's size. `what` names the failing file for the
// message (or is its whole text, kSideFault).
FileError RewritePlayers(const RecordRewrite& rewrite, std::string& what);

// BUSER.BAK, made from the very bytes the locked player file holds as they
// are read (the reset's, and every rewrite's): the one way it is written.
class BackupCopy : public ResetCopy {
 public:
  bool Begin(int handle) override;
  bool Write(std::string_view bytes) override;
  bool Commit() override;
  const SideError& error() const { return error_; }

 private:
  WholeFileWriter writer_;
  int player_ = -1;
  SideError error_;
};

// The error text of a file error, for the messages.
std::string FileErrorText(const FileError& err);

}  // namespace brixo::sysop
