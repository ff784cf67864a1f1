#include "sysop/playerfile.h"

#include <cstring>
#include <string>

#include "players/player_record.h"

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
  std::string block(kBlockRecords * kRecordSize, '\0');
  size_t kept = 0;  // bytes of a record begun in the block before
  for (;;) {
    size_t done = 0;
    const FileError err = FileRead(handle, block.data() + kept, block.size() - kept, done);
    if (err > 0)
      return err;
    const size_t have = kept + done;
    info.size += static_cast<int64_t>(done);
    size_t at = 0;
    for (; at + kRecordSize <= have; at += kRecordSize)
      each(info.records++, std::string_view(block.data() + at, kRecordSize));
    kept = have - at;
    std::memmove(block.data(), block.data() + at, kept);
    if (err == kFileShort || done == 0) {
      info.tail.assign(block.data(), kept);
      return kFileOk;
    }
  }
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
  what = kBackupFile;
  if (const FileError err = ReplaceFileContents(kBackupFile, bytes); err != kFileOk)
    return err;
  what = "BUSER.DAT";
  return ReplaceFileContents(kPlayerFile, changed);
}

FileError BackupPlayers() {
  int handle = -1;
  if (const FileError err = FileOpenLocked(kPlayerFile, kRead, handle); err != kFileOk)
    return err;
  FileGuard guard(handle);
  std::string bytes;
  if (const FileError err = ReadAll(handle, bytes); err != kFileOk)
    return err;
  return ReplaceFileContents(kBackupFile, bytes);
}

uint16_t GetWord(std::string_view record, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(record[at]) |
                               (static_cast<unsigned char>(record[at + 1]) << 8));
}

void PutWord(std::string& record, size_t at, uint16_t value) {
  record[at] = static_cast<char>(value & 0xFF);
  record[at + 1] = static_cast<char>(value >> 8);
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
      return "short read or write (disk full?)";
    case 2:
      return "not found";
    case 3:
      return "no such path";
    case 5:
      return "access denied";
    case kSharingViolation:
      return "locked by another node for too long";
    default:
      return "error " + std::to_string(err);
  }
}

}  // namespace brixo::sysop
