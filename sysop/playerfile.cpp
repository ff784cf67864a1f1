#include "sysop/playerfile.h"

#include <algorithm>
#include <string>

#include "players/core/player_file.h"
#include "players/core/record.h"
#include "players/core/save_journal.h"
#include "sysop/backups.h"

namespace brixo::sysop {
namespace {

// Every whole record from the handle's position on, in blocks. A writer's
// scan under its lock shows the waiting nodes that it works (`heartbeat`).
FileError ScanBlocks(RecordBlocks& blocks,
                     const std::function<void(size_t, std::string_view)>& each, ScanInfo& info,
                     bool heartbeat) {
  info = {};
  while (!blocks.ended()) {
    const std::span<char> got = blocks.Next();
    if (blocks.error() != kFileOk)
      return blocks.error();
    if (heartbeat)
      FileHeartbeat();
    for (size_t at = 0; at < got.size(); at += kRecordSize)
      each(info.records++, std::string_view(got.data() + at, kRecordSize));
  }
  info.size = blocks.bytes_read();
  info.tail = blocks.tail();
  return kFileOk;
}

// The new player file and BUSER.BAK of a rewrite, begun at its first change:
// a rewrite that changes nothing writes nothing.
class Rewrite {
 public:
  Rewrite(int handle, std::string& what) : handle_(handle), what_(what) {}

  bool begun() const { return begun_; }

  // Begins both with the first `bytes` of the file as they are, and reads
  // on at `resume` (a 0-based byte offset) afterwards.
  FileError Begin(uint64_t bytes, int64_t resume) {
    begun_ = true;
    if (!backup_.Begin(handle_))
      return Side();
    if (const FileError err = out_.Begin(kPlayerFile, kFollowShared); err != kFileOk)
      return err;
    if (const FileError err = FileSeek(handle_, 1); err != kFileOk)
      return err;
    std::string block(kBlockRecords * kRecordSize, '\0');
    while (bytes > 0) {
      size_t done = 0;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(bytes, block.size()));
      if (const FileError err = FileRead(handle_, block.data(), want, done); err != kFileOk)
        return err;
      if (const FileError err = Write({block.data(), done}, {block.data(), done}); err != kFileOk)
        return err;
      bytes -= done;
    }
    return FileSeek(handle_, resume + 1);
  }

  // The old bytes to the backup, the new ones to the player file.
  FileError Write(std::string_view old_bytes, std::string_view new_bytes) {
    if (!backup_.Write(old_bytes))
      return Side();
    return new_bytes.empty() ? kFileOk : out_.Write(new_bytes.data(), new_bytes.size());
  }

  // The backup first: the player file is replaced only once its old
  // contents are kept.
  FileError Commit() {
    if (!backup_.Commit())
      return Side();
    return out_.Commit();
  }

 private:
  FileError Side() {
    what_ = backup_.error().text;
    return kSideFault;
  }

  int handle_;
  std::string& what_;
  bool begun_ = false;
  BackupCopy backup_;
  FileRewrite out_;
};

}  // namespace

FileError ScanPlayers(const std::function<void(size_t, std::string_view)>& each, ScanInfo& info) {
  int handle = -1;
  // The open waits for a writer and makes sure of the file the name names;
  // from the first block on, the lock is taken block by block.
  if (const FileError err = FileOpenLocked(kPlayerFile, kRead | kFollowShared, handle);
      err != kFileOk)
    return err;
  FileGuard guard(handle);
  RecordBlocks blocks(handle);
  blocks.LockEachBlock("BUSER.DAT");
  return ScanBlocks(blocks, each, info, false);
}

FileError RewritePlayers(const RecordRewrite& rewrite, std::string& what) {
  int handle = -1;
  what = "BUSER.DAT";
  if (const FileError err = FileOpenLocked(kPlayerFile, kReadWrite | kFollowShared, handle);
      err != kFileOk)
    return err;
  FileGuard guard(handle);
  // Saves that went to the journal come first: the edit is made on them.
  if (const JournalApplied applied = ApplyJournal(handle); applied.error) {
    what = applied.error.text;
    return kSideFault;
  }
  ScanInfo info;
  {
    RecordBlocks survey(handle);
    if (const FileError err = ScanBlocks(
            survey, rewrite.survey ? rewrite.survey : [](size_t, std::string_view) {}, info, true);
        err != kFileOk)
      return err;
  }
  if (rewrite.surveyed && !rewrite.surveyed(info, handle))
    return kFileOk;
  if (const FileError err = FileSeek(handle, 1); err != kFileOk)
    return err;
  Rewrite out(handle, what);
  RecordBlocks blocks(handle);
  std::string record, edited;
  for (size_t index = 0; !blocks.ended();) {
    const std::span<char> got = blocks.Next();
    if (blocks.error() != kFileOk)
      return blocks.error();
    FileHeartbeat();
    const uint64_t first = index;
    bool changed = false;
    edited.clear();
    for (size_t at = 0; at < got.size(); at += kRecordSize, ++index) {
      record.assign(got.data() + at, kRecordSize);
      changed = rewrite.edit(index, record) || changed;
      edited += record;
    }
    // The records before this block go to both files as they are.
    if (changed && !out.begun())
      if (const FileError err = out.Begin(first * kRecordSize, blocks.bytes_read()); err != kFileOk)
        return err;
    if (out.begun())
      if (const FileError err = out.Write({got.data(), got.size()}, edited); err != kFileOk)
        return err;
  }
  // Cutting the torn tail off is a change of its own.
  const bool cut = !rewrite.keep_tail && !info.tail.empty();
  if (cut && !out.begun())
    if (const FileError err = out.Begin(info.records * kRecordSize, info.size); err != kFileOk)
      return err;
  if (!out.begun())
    return kFileOk;
  if (const FileError err = out.Write(info.tail, cut ? "" : info.tail); err != kFileOk)
    return err;
  return out.Commit();
}

bool BackupCopy::Begin(int handle) {
  player_ = handle;
  error_ = BeginBackup(writer_, handle);
  return !error_;
}

bool BackupCopy::Write(std::string_view bytes) {
  error_ = writer_.Write(bytes);
  return !error_;
}

bool BackupCopy::Commit() {
  error_ = CommitBackup(writer_, player_);
  return !error_;
}

std::string FileErrorText(const FileError& err) {
  switch (err.code) {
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
      return err.text + " (error " + std::to_string(err.code) + ")";
  }
}

}  // namespace brixo::sysop
