#include "sysop/playerfile.h"

#include <string>

#include "players/core/player_file.h"
#include "players/core/record.h"
#include "sysop/backups.h"

namespace brixo::sysop {
namespace {

FileError ReadAll(int handle, std::string& bytes) {
  bytes.assign(static_cast<size_t>(FileSize(handle)), '\0');
  size_t done = 0;
  return bytes.empty() ? kFileOk : FileRead(handle, bytes.data(), bytes.size(), done);
}

}  // namespace

FileError ScanPlayers(const std::function<void(size_t, std::string_view)>& each, ScanInfo& info) {
  int handle = -1;
  if (const FileError err = FileOpenLocked(kPlayerFile, kRead, handle); err != kFileOk)
    return err;
  FileGuard guard(handle);
  info = {};
  // The open waits for a writer and makes sure of the file the name names;
  // from the first block on, the lock is taken block by block.
  RecordBlocks blocks(handle);
  blocks.LockEachBlock("BUSER.DAT");
  while (!blocks.ended()) {
    const std::span<char> got = blocks.Next();
    if (blocks.error() != kFileOk)
      return blocks.error();
    for (size_t at = 0; at < got.size(); at += kRecordSize)
      each(info.records++, std::string_view(got.data() + at, kRecordSize));
  }
  info.size = blocks.bytes_read();
  info.tail = blocks.tail();
  return kFileOk;
}

FileError RewritePlayers(const std::function<bool(std::string&)>& change, std::string& what) {
  int handle = -1;
  what = "BUSER.DAT";
  if (const FileError err = FileOpenLocked(kPlayerFile, kReadWrite, handle); err != kFileOk)
    return err;
  FileGuard guard(handle);
  std::string bytes;
  if (const FileError err = ReadAll(handle, bytes); err != kFileOk)
    return err;
  std::string changed = bytes;
  if (!change(changed))
    return kFileOk;
  if (const SideError err = KeepBackup(handle, bytes)) {
    what = err.text;
    return kSideFault;
  }
  return ReplaceFileContents(kPlayerFile, changed);
}

bool BackupCopy::Begin(int handle) {
  error_ = BeginBackup(writer_, handle);
  return !error_;
}

bool BackupCopy::Write(std::string_view bytes) {
  error_ = writer_.Write(bytes);
  return !error_;
}

bool BackupCopy::Commit() {
  error_ = writer_.Commit();
  return !error_;
}

size_t FindName(std::string_view bytes, std::string_view name) {
  const std::string key = PadField(name, kNameWidth);
  for (size_t at = 0, i = 0; at + kRecordSize <= bytes.size(); at += kRecordSize, ++i) {
    if (bytes.substr(at, kNameWidth) == key)
      return i;
  }
  return std::string_view::npos;
}

std::string FileErrorText(FileError err) {
  switch (err) {
    case kFileShort:
      return "cut short while it was read or written (is the disk full?)";
    case 2:
      return "no such file (give the door directory with -d DIR, or make one with "
             "brixo-sysop init DIR)";
    case 3:
      return "no such directory (give the door directory with -d DIR)";
    case 5:
      return "permission denied (run brixo-sysop as the door's user or a member of its group)";
    case kSharingViolation:
      return "locked by another node for too long (try again when the visits end)";
    default:
      return LastFileProblem() + " (error " + std::to_string(err) + ")";
  }
}

}  // namespace brixo::sysop
