// backups and restore: the kept generations of the player file, and one of
// them put back.
#include <errno.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "players/core/save_journal.h"
#include "players/core/player_file.h"
#include "players/core/record.h"
#include "sysop/backups.h"
#include "sysop/commands/command.h"
#include "sysop/playerfile.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

constexpr Operand kGeneration[] = {{.shown = "N", .optional = true}};

// Every byte of `from`, from its start, in blocks; false when `to` refuses
// one. A read that fails gives its error.
FileError CopyAll(int from, const std::function<bool(std::string_view)>& to, bool& refused) {
  // There are two ways to fail: the return value tells of reading, `refused` of writing. Callers
  // check both, and the reason for a refusal is kept by whoever supplied `to`.
  refused = false;
  std::vector<char> block(kBlockRecords * kRecordSize);
  if (const FileError e = FileSeek(from, 1); e != kFileOk)
    return e;
  for (;;) {
    size_t done = 0;
    const FileError e = FileRead(from, block.data(), block.size(), done);
    if (e > 0)
      return e;
    // The bytes are handed on before the short read ends the loop, so a last partial block, even a
    // torn record, is copied too. A read of nothing does not call `to`.
    if (done > 0 && !to({block.data(), done})) {
      refused = true;
      return kFileOk;
    }
    if (e == kFileShort)
      return kFileOk;
  }
}

}  // namespace

const std::span<const Operand> kRestoreOperands = kGeneration;

int Backups(const Call& call) {
  const std::vector<Generation> kept = ListGenerations();
  if (kept.empty()) {
    call.out << "No backups of BUSER.DAT yet: each rewrite keeps the file it replaces.\n";
    return kExitOk;
  }
  bool fault = false;
  char line[160];
  std::snprintf(line, sizeof line, "%-2s %-25s %10s %13s  %s\n", "N", "kept", "records", "bytes",
                "file");
  call.out << line;
  for (const Generation& g : kept) {
    if (!g.problem.empty()) {
      call.err << "brixo-sysop: " << g.problem << "\n";
      fault = true;
      continue;
    }
    const long long records = g.size / static_cast<long long>(kRecordSize);
    const bool torn = g.size % static_cast<long long>(kRecordSize) != 0;
    std::snprintf(line, sizeof line, "%-2d %-25s %10lld %13lld  ", g.number,
                  LocalIsoTime(g.kept).c_str(), records, g.size);
    call.out << line << g.file << (torn ? " (a torn record at the end)" : "")
             << (g.made_by.empty() ? "" : "  made by: brixo-sysop " + ShownUtf8(g.made_by)) << "\n";
  }
  return fault ? kExitFault : kExitOk;
}

int Restore(const Call& call) {
  int number = 0;
  if (!call.args.operands.empty()) {
    const std::string& given = call.args.operands[0];
    if (given.size() != 1 || given[0] < '0' || given[0] >= '0' + kGenerations)
      throw Usage{"N must be 0 to " + std::to_string(kGenerations - 1) +
                  " ('brixo-sysop backups' lists them)"};
    number = given[0] - '0';
  }
  std::ostream& err = call.err;
  const std::string file = GenerationFile(number);
  const auto missing = [&](const SideFile& generation) {
    if (generation.error().err == ENOENT)
      err << "brixo-sysop: " << file << ": no such backup ('brixo-sysop backups' lists them)\n";
    else
      err << "brixo-sysop: " << generation.error().text << "\n";
    return kExitFault;
  };
  if (const SideFile there = OpenSideFile(file, SideUse::kBackup); !there)
    return missing(there);
  // Put back where the player file was lost, too.
  if (FileFind(kPlayerFile, kFollowShared) == kFileNotFound)
    (void)CreatePlayerFile();
  const LockWait wait = NoticedLockWait(
      "BUSER.DAT",
      [&err](const std::string& text) { err << "brixo-sysop: " << text << "\n"
                                            << std::flush; },
      [] { return true; });
  int handle = -1;
  if (const FileError e = FileOpenLocked(kPlayerFile, kReadWrite | kFollowShared, handle, wait);
      e != kFileOk)
    return call.Failed("BUSER.DAT", e);
  FileGuard guard(handle);
  // A journaled save landed before the restore, as a save in time would have.
  (void)ApplyJournal(handle);
  // Under the exclusive lock: no visit is admitted meanwhile.
  if (call.RefusedForVisit(handle, 1, 0,
                           "restoring changes the records under the nodes' in-use marks"))
    return kExitFault;
  // Opened again under the lock: a rewrite may have moved the names since.
  const SideFile generation = OpenSideFile(file, SideUse::kBackup);
  if (!generation)
    return missing(generation);
  // The generation is read whole before the rotation moves its name.
  FileRewrite rewrite;
  if (const FileError e = rewrite.Begin(kPlayerFile, kFollowShared); e != kFileOk)
    return call.Failed("BUSER.DAT", e);
  long long size = 0;
  FileError written = kFileOk;
  bool refused = false;
  FileError e = CopyAll(
      generation.get(),
      [&](std::string_view bytes) {
        size += static_cast<long long>(bytes.size());
        written = rewrite.Write(bytes.data(), bytes.size());
        return written == kFileOk;
      },
      refused);
  if (e != kFileOk)
    return call.Failed(file, e);
  if (refused)
    return call.Failed("BUSER.DAT", written);
  // The file it replaces becomes the newest generation; an empty one holds
  // nothing to go back to.
  if (FileSize(handle) > 0) {
    BackupCopy backup;
    if (!backup.Begin(handle)) {
      err << "brixo-sysop: " << backup.error().text << "\n";
      return kExitFault;
    }
    e = CopyAll(
        handle, [&](std::string_view bytes) { return backup.Write(bytes); }, refused);
    if (e != kFileOk)
      return call.Failed("BUSER.DAT", e);
    if (refused || !backup.Commit()) {
      err << "brixo-sysop: " << backup.error().text << "\n";
      return kExitFault;
    }
  }
  if (e = rewrite.Commit(); e != kFileOk)
    return call.Failed("BUSER.DAT", e);
  const long long records = size / static_cast<long long>(kRecordSize);
  call.out << "BUSER.DAT: " << file << " put back (" << records
           << (records == 1 ? " record" : " records") << "); the file it replaced is kept as "
           << GenerationFile(0) << "\n";
  return kExitOk;
}

}  // namespace brixo::sysop
