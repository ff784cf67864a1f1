#include "players/core/save_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "dosfile/dosfile.h"
#include "platform/posix/ascii.h"
#include "platform/posix/expected.h"
#include "players/core/player_file.h"
#include "players/core/record.h"
#include "players/core/side_files.h"

namespace brixo {
namespace {

constexpr size_t kHexRecord = 2 * kRecordSize;
// The journal is small: a few entries between two starts.
constexpr size_t kMostRead = size_t{1} << 24;

uint64_t Checksum(std::string_view bytes) {
  uint64_t h = 14695981039346656037ULL;  // FNV-1a
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

std::string Body(int32_t number, std::string_view record) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string body = "R " + std::to_string(number) + " ";
  for (const char c : record) {
    body += kHex[static_cast<unsigned char>(c) >> 4];
    body += kHex[static_cast<unsigned char>(c) & 15];
  }
  return body;
}

std::string Line(int32_t number, std::string_view record) {
  const std::string body = Body(number, record);
  char sum[24];
  std::snprintf(sum, sizeof sum, " %016llx", static_cast<unsigned long long>(Checksum(body)));
  return "\n" + body + sum + "\n";
}

struct Entry {
  int32_t number = 0;
  std::string record;
};

// One line of the journal, or nothing when it is not whole and sound.
std::optional<Entry> Parse(std::string_view line) {
  const size_t sum_at = line.rfind(' ');
  if (line.size() < 2 || line.substr(0, 2) != "R " || sum_at == std::string_view::npos)
    return std::nullopt;
  const std::string_view body = line.substr(0, sum_at);
  char sum[24];
  std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(Checksum(body)));
  if (line.substr(sum_at + 1) != sum)
    return std::nullopt;
  const size_t hex_at = body.find(' ', 2);
  if (hex_at == std::string_view::npos || body.size() - hex_at - 1 != kHexRecord)
    return std::nullopt;
  Entry e;
  for (const char c : body.substr(2, hex_at - 2)) {
    if (c < '0' || c > '9' || e.number > 100'000'000)
      return std::nullopt;
    e.number = e.number * 10 + (c - '0');
  }
  if (e.number < 1)
    return std::nullopt;
  for (size_t i = hex_at + 1; i < body.size(); i += 2) {
    const int hi = HexDigitValue(body[i]), lo = HexDigitValue(body[i + 1]);
    if (hi < 0 || lo < 0)
      return std::nullopt;
    e.record += static_cast<char>(hi * 16 + lo);
  }
  return e;
}

SideError Failed(const std::string& name, std::string_view step, int err) {
  return {err, name + ": " + std::string(step) + ": " + std::strerror(err)};
}

// The whole journal open as `fd`.
Expected<std::string, FileError> ReadAll(int fd) {
  std::string all;
  if (::lseek(fd, 0, SEEK_SET) < 0)
    return Unexpected(
        FileError(ErrnoToFileError(errno), std::string("seek: ") + std::strerror(errno)));
  char buffer[8192];
  for (;;) {
    size_t got = 0;
    if (FileError err = FileRead(fd, buffer, sizeof buffer, got); err > 0)
      return Unexpected(std::move(err));
    all.append(buffer, got);
    if (got < sizeof buffer || all.size() > kMostRead)
      return all;
  }
}

struct Parsed {
  std::vector<Entry> entries;
  int damaged = 0;
};

Parsed ParseAll(std::string_view all) {
  Parsed p;
  while (!all.empty()) {
    const size_t end = all.find('\n');
    const std::string_view line = all.substr(0, end);
    all = end == std::string_view::npos ? std::string_view{} : all.substr(end + 1);
    if (line.empty())
      continue;
    if (auto e = Parse(line))
      p.entries.push_back(std::move(*e));
    else
      ++p.damaged;
  }
  return p;
}

// The journal's lock, taken by every writer and by the one who applies it,
// held for one append or one application: the kernel wakes the waiter.
bool LockWhole(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  while (::fcntl(fd, F_OFD_SETLKW, &fl) != 0) {
    if (errno != EINTR)
      return false;
  }
  return true;
}

// Whether the journal open as `fd` is still the one its name names: the one
// who applies a journal removes it under the lock.
bool StillNamed(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

std::string_view NameField(std::string_view record) {
  return record.substr(0, std::min(record.size(), kNameWidth));
}

// The record number that holds the caller of `record` now: `number`, or the
// first record of that name should records have moved; 0 when none does.
int32_t WhereNow(int handle, int32_t number, std::string_view record) {
  std::string there(kRecordSize, '\0');
  size_t got = 0;
  const int64_t at = static_cast<int64_t>(number - 1) * static_cast<int64_t>(kRecordSize);
  if (FileSeek(handle, at + 1) == kFileOk &&
      FileRead(handle, there.data(), there.size(), got) <= 0 && got == kRecordSize &&
      NameField(there) == NameField(record))
    return number;
  if (FileSeek(handle, 1) != kFileOk)
    return 0;
  RecordBlocks blocks(handle);
  for (int32_t n = 1;;) {
    const std::span<char> block = blocks.Next();
    if (block.empty())
      return 0;
    for (size_t i = 0; i < block.size(); i += kRecordSize, ++n) {
      if (NameField({block.data() + i, kRecordSize}) == NameField(record))
        return n;
    }
  }
}

}  // namespace

std::string JournalPath() {
  return FindSideFiles().dir + kJournalFile;
}

SideError JournalSave(int32_t number, std::string_view record) {
  const std::string line = Line(number, record);
  for (int tries = 0; tries < 8; ++tries) {
    SideFile journal = OpenSideFile(JournalPath(), SideUse::kJournal);
    if (!journal)
      return journal.error();
    if (const SideError untrusted = journal.TrustedBeside(kPlayerFile))
      return untrusted;
    // No more readable than the player file, for the users of its group.
    (void)journal.ShareAccessOf(kPlayerFile);
    if (!LockWhole(journal.get()))
      return Failed(journal.name(), "lock", errno);
    if (!StillNamed(journal.get()))
      continue;  // applied and removed meanwhile: a new one is made
    if (::lseek(journal.get(), 0, SEEK_END) < 0)
      return Failed(journal.name(), "seek", errno);
    if (const int e = WriteEntry(journal.get(), line); e != 0)
      return Failed(journal.name(), "write", e);
    if (const FileError err = FileFlush(journal.get()); err != kFileOk)
      return {EIO, journal.name() + ": " + err.text};
    return {};
  }
  return {EAGAIN, JournalPath() + ": removed again and again while it was written"};
}

bool JournalWaiting() {
  struct stat st {};
  return StatEntry(JournalPath(), st) != ENOENT;
}

JournalApplied ApplyJournal(int handle) {
  JournalApplied result;
  if (!JournalWaiting())
    return result;
  // The caller reads on from where it was.
  struct Keep {
    int fd;
    off_t at;
    ~Keep() { ::lseek(fd, at, SEEK_SET); }
  } keep{handle, ::lseek(handle, 0, SEEK_CUR)};
  const std::string path = JournalPath();
  // Read and write: the lock it takes is exclusive.
  SideFile journal = OpenSideFile(path, SideUse::kJournal);
  if (!journal) {
    result.error = journal.error();
    return result;
  }
  if (const SideError untrusted = journal.TrustedBeside(kPlayerFile)) {
    result.error = untrusted;
    return result;
  }
  if (!LockWhole(journal.get())) {
    result.error = Failed(journal.name(), "lock", errno);
    return result;
  }
  if (!StillNamed(journal.get()))
    return result;  // another applied it while this one waited
  const Expected<std::string, FileError> all = ReadAll(journal.get());
  if (!all) {
    result.error = {EIO, journal.name() + ": " + all.error().text};
    return result;
  }
  const Parsed parsed = ParseAll(*all);
  result.damaged = parsed.damaged;
  for (const Entry& e : parsed.entries) {
    const int32_t at = WhereNow(handle, e.number, e.record);
    if (at == 0) {
      ++result.stale;
      continue;
    }
    size_t done = 0;
    const int64_t start = static_cast<int64_t>(at - 1) * static_cast<int64_t>(kRecordSize);
    FileError err = FileSeek(handle, start + 1);
    if (err == kFileOk)
      err = FileWrite(handle, e.record.data(), e.record.size(), done);
    if (err != kFileOk) {
      result.error = {EIO, "BUSER.DAT: " + err.text};
      return result;
    }
    ++result.applied;
  }
  if (const FileError err = result.applied > 0 ? FileFlush(handle) : FileError(); err != kFileOk) {
    result.error = {EIO, "BUSER.DAT: " + err.text};
    return result;
  }
  // Only once every record is on disk: a crash before this applies it again.
  if (const int e = RemoveEntry(journal.name()); e != 0 && e != ENOENT) {
    result.error = Failed(journal.name(), "remove", e);
    return result;
  }
  const size_t slash = journal.name().rfind('/');
  SyncDirectory(slash == std::string::npos ? "" : journal.name().substr(0, slash + 1));
  return result;
}

JournalState LookAtJournal() {
  JournalState state;
  SideFile journal = OpenSideFile(JournalPath(), SideUse::kJournalSeen);
  if (!journal) {
    if (journal.error().err != ENOENT) {
      state.present = true;
      state.error = journal.error().text;
    }
    return state;
  }
  state.present = true;
  const Expected<std::string, FileError> all = ReadAll(journal.get());
  if (!all) {
    state.error = journal.name() + ": " + all.error().text;
    return state;
  }
  const Parsed parsed = ParseAll(*all);
  state.entries = static_cast<int>(parsed.entries.size());
  state.damaged = parsed.damaged;
  return state;
}

}  // namespace brixo
