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
  int64_t size = 0;      // bytes in the file
  size_t records = 0;    // whole records
  std::string tail;      // the bytes after the last whole record
};

// Calls `each` with every whole record (0-based index, 96 bytes) in file
// order. Memory stays at one block whatever the file's size. Each block is
// read under a shared lock of its own, let go before `each` sees it: a door
// waiting to save waits for one block's read at most, however slow the disk
// or whatever `each` waits for (a pager, a full disk of the sort's runs).
FileError ScanPlayers(const std::function<void(size_t, std::string_view)>& each, ScanInfo& info);

// A failure whose whole text (a side file's own, naming it) is in `what`.
inline constexpr FileError kSideFault = -100;

// Reads the whole file under the exclusive lock, lets `change` edit the bytes
// and, when it returns true, keeps the old bytes as BUSER.BAK and renames the
// new ones over the file, all before the lock goes. `what` names the failing
// file for the message (or is its whole text, kSideFault).
FileError RewritePlayers(const std::function<bool(std::string&)>& change, std::string& what);

// BUSER.BAK made by the reset from the very bytes it replaces, under its lock.
class BackupCopy : public ResetCopy {
 public:
  bool Begin(int handle) override;
  bool Write(std::string_view bytes) override;
  bool Commit() override;
  const SideError& error() const { return error_; }

 private:
  WholeFileWriter writer_;
  SideError error_;
};

// The 0-based index of the first record whose name field is `name` padded to
// 40 bytes (exact, as the admission compares), or npos.
size_t FindName(std::string_view bytes, std::string_view name);

// The error text of a file error, for the messages.
std::string FileErrorText(FileError err);

}  // namespace brixo::sysop
