/*
 * Stores a month number as two bytes, low byte first, and reads it back. Both writers encode
 * through MonthBytes, and ReadMonth is its inverse. WriteMonth opens or creates the file, then
 * hands the open handle to RecordMonth, which tries to replace the whole file before it touches
 * the open one.
 */
#include "players/core/month_file.h"

#include <cerrno>

#include "players/core/record.h"

namespace brixo {

std::array<char, 2> MonthBytes(int16_t month) {
  // Unsigned first, so that the shift brings in no sign bits: 11 gives 0B 00, and -1 gives FF FF.
  const auto value = static_cast<uint16_t>(month);
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

int16_t ReadMonth(int handle) {
  std::array<char, 2> bytes{};
  size_t done = 0;
  if (handle < 0 || FileRead(handle, bytes.data(), bytes.size(), done) != kFileOk)
    return kNoMonth;
  // Without the unsigned casts a byte of 0x80 or more would be sign-extended and spoil the other
  // half.
  return static_cast<int16_t>(static_cast<unsigned char>(bytes[0]) |
                              (static_cast<unsigned char>(bytes[1]) << 8));
}

int ReadStoredMonth(std::string_view file) {
  int handle = -1;
  if (FileOpen(file, kRead, kShareDenyNone, handle) != kFileOk)
    return 0;
  FileGuard guard(handle);
  const int16_t month = ReadMonth(handle);
  // kNoMonth is 13, so an unreadable file fails this range check just as a stored 0 or 40 does.
  return month >= 1 && month <= 12 ? month : 0;
}

FileError RecordMonth(std::string_view file, int handle, int16_t month) {
  const auto bytes = MonthBytes(month);
  if (ReplaceFileContents(file, {bytes.data(), bytes.size()}) == kFileOk)
    return kFileOk;
  // No new file fits (a full disk, a directory that is not writable): the two
  // bytes are written over in place.
  size_t done = 0;
  FileSeek(handle, 1);
  FileError err = FileWrite(handle, bytes.data(), bytes.size(), done);
  // A longer file would otherwise keep its old bytes after the two new ones.
  if (err == kFileOk)
    err = FileTruncate(handle, static_cast<int64_t>(bytes.size()));
  if (err == kFileOk)
    err = FileFlush(handle);
  return err;
}

FileError WriteMonth(std::string_view file, int month) {
  int handle = -1;
  FileError err =
      FileExists(file) ? FileOpenLocked(file, kReadWrite, handle) : FileCreate(file, 0, handle);
  if (err != kFileOk)
    return err;
  FileGuard guard(handle);
  return RecordMonth(file, handle, static_cast<int16_t>(month));
}

Created CreateGameDataFile(std::string_view file, int16_t month) {
  int handle = -1;
  if (FileError e = FileCreate(file, 0, handle); e != kFileOk)
    return {Creation::kNotCreated, std::move(e), 0};
  FileGuard guard(handle);
  const auto bytes = MonthBytes(month);
  size_t done = 0;
  if (FileWrite(handle, bytes.data(), bytes.size(), done) != kFileOk)
    return {Creation::kNotWritten, {}, errno};
  return {};
}

}  // namespace brixo
