#include "sysop/backups.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "dosfile/dosfile.h"
#include "players/core/side_files.h"
#include "sysop/playerfile.h"

namespace brixo::sysop {
namespace {

SideError Failed(const std::string& name, std::string_view step, int err) {
  return {err, name + ": " + std::string(step) + ": " + std::strerror(err)};
}

// The side files' own text for a name that is there but no regular file.
SideError NotRegular(const std::string& name) {
  SideError error = OpenSideFile(name, SideUse::kBackup).error();
  if (!error)
    error = {EINVAL, name + " changed while it was looked at"};
  return error;
}

// A generation keeps no permission the player file withholds; a group not
// the player file's gets no more than others. Only a file whose every name
// is a generation (the rotation links BUSER.BAK to BUSER.BAK.1): a hard link
// planted at a generation's name would have the mode of a file elsewhere
// changed.
void Restrict(const std::string& name, const struct stat& player,
              const std::array<std::string, kGenerations>& generations) {
  const SideFile file = OpenSideFile(name, SideUse::kBackup);
  struct stat own {};
  if (!file || ::fstat(file.get(), &own) != 0)
    return;
  nlink_t names = 0;
  for (const std::string& generation : generations) {
    struct stat st {};
    names += StatEntry(generation, st) == 0 && st.st_dev == own.st_dev && st.st_ino == own.st_ino;
  }
  if (own.st_nlink > names)
    return;
  mode_t allowed = player.st_mode & 0777;
  if (own.st_gid != player.st_gid)
    allowed = static_cast<mode_t>((allowed & ~mode_t{070}) | ((allowed & 07) << 3));
  const mode_t mode = own.st_mode & 0777;
  const mode_t kept = static_cast<mode_t>((mode & 0700) | (mode & allowed & 077));
  if (kept != mode)
    (void)::fchmod(file.get(), kept);  // only the owner may; then it is not ours to mend
}

// Beside the player file's real path, as its other side files: one set of
// generations however many door directories reach the file. Where that place
// is refused, the door directory's own.
std::string BackupDir() {
  const SideFiles side = FindSideFiles();
  return side.error.empty() ? side.dir : std::string();
}

// The key of a generation's note: what the renames and links of the
// rotation keep, and a new file of the same inode would not all share.
std::string NoteKey(const struct stat& st) {
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
         std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

std::string& Cause() {
  static std::string cause;
  return cause;
}

std::string NotesFile(const std::string& dir) {
  return ResolveName(dir + kBackupNotesFile);
}

// The notes as "key\tcommand" lines; none when there is no file or it
// cannot be trusted (a link, a FIFO: never followed or waited on).
std::vector<std::pair<std::string, std::string>> ReadNotes(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> notes;
  const SideFile file = OpenSideFile(NotesFile(dir), SideUse::kBackup);
  if (!file)
    return notes;
  constexpr size_t kMostBytes = 64 * 1024;  // far beyond seven lines
  std::string text(kMostBytes, '\0');
  const ssize_t got = ::pread(file.get(), text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = std::string_view(text).substr(at, end - at);
    if (const size_t tab = line.find('\t'); tab != std::string_view::npos)
      notes.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    at = end + 1;
  }
  return notes;
}

std::string GenerationIn(const std::string& dir, int n);

// Notes the newest generation, of key `key`, and keeps the notes of the
// generations still there: written whole beside them, no more readable than
// the player file `player`, as they are.
void NoteGeneration(int player, const std::string& key) {
  const std::string dir = BackupDir();
  std::vector<std::string> kept;
  for (int n = 0; n < kGenerations; ++n) {
    struct stat st {};
    if (StatEntry(GenerationIn(dir, n), st) == 0)
      kept.push_back(NoteKey(st));
  }
  std::string text;
  for (const auto& [old_key, command] : ReadNotes(dir))
    if (old_key != key && std::find(kept.begin(), kept.end(), old_key) != kept.end())
      text += old_key + "\t" + command + "\n";
  text += key + "\t" + Cause() + "\n";
  (void)WriteCopyFile(NotesFile(dir), player, text);
}

std::string GenerationIn(const std::string& dir, int n) {
  const std::string name =
      n == 0 ? std::string(kBackupFile) : std::string(kBackupFile) + "." + std::to_string(n);
  return ResolveName(dir + name);
}

}  // namespace

std::string GenerationFile(int n) {
  return GenerationIn(BackupDir(), n);
}

SideError RotateBackups(int player) {
  const std::string dir = BackupDir();
  std::array<std::string, kGenerations> names;
  std::array<struct stat, kGenerations> there{};
  std::array<bool, kGenerations> present{};
  for (int n = 0; n < kGenerations; ++n) {
    names[n] = GenerationIn(dir, n);
    const int e = StatEntry(names[n], there[n]);
    present[n] = e == 0;
    if (!present[n] && e != ENOENT)
      return Failed(names[n], "stat", e);
  }
  // Whatever happens to the names, no generation keeps more permissions.
  struct stat model {};
  const bool modelled = ::fstat(player, &model) == 0;
  const auto restricted = [&] {
    for (int n = 1; modelled && n < kGenerations; ++n)
      Restrict(names[n], model, names);
    return SideError{};
  };
  if (!present[0])
    return restricted();
  // Only what is moved must be a file: a rename never follows a link.
  int free = kGenerations - 1;
  for (int n = 1; n < kGenerations; ++n) {
    if (!present[n]) {
      free = n;
      break;
    }
  }
  for (int n = 0; n < free; ++n) {
    if (!S_ISREG(there[n].st_mode))
      return NotRegular(names[n]);
  }
  if (present[1] && there[1].st_dev == there[0].st_dev && there[1].st_ino == there[0].st_ino)
    return restricted();
  for (int n = free; n > 1; --n) {
    if (const int e = RenameEntry(names[n - 1], names[n]); e != 0)
      return Failed(names[n - 1], "rename to " + names[n], e);
  }
  // A link keeps BUSER.BAK there until its successor is renamed over it; a
  // file system without links gets the rename.
  if (LinkEntry(names[0], names[1]) != 0) {
    if (const int e = RenameEntry(names[0], names[1]); e != 0)
      return Failed(names[0], "rename to " + names[1], e);
  }
  SyncDirectory(dir);
  return restricted();
}

SideError KeepBackup(int player, std::string_view bytes) {
  if (SideError error = RotateBackups(player))
    return error;
  WholeFileWriter writer;
  if (SideError error = writer.BeginCopy(GenerationFile(0), player))
    return error;
  if (SideError error = writer.Write(bytes))
    return error;
  return CommitBackup(writer, player);
}

SideError CommitBackup(WholeFileWriter& writer, int player) {
  struct stat made {};
  const bool known = ::fstat(writer.fd(), &made) == 0;
  if (SideError error = writer.Commit())
    return error;
  // The generation is kept whatever becomes of its note: a note that cannot
  // be written only leaves the command unknown.
  if (known && !Cause().empty())
    NoteGeneration(player, NoteKey(made));
  return {};
}

void SetBackupCause(std::string command) {
  // One line of the notes: no tab or line end of the sysop's may split it.
  for (char& c : command)
    if (static_cast<unsigned char>(c) < 32 || c == 127)
      c = '?';
  Cause() = std::move(command);
}

SideError BeginBackup(WholeFileWriter& writer, int player) {
  if (SideError error = RotateBackups(player))
    return error;
  return writer.BeginCopy(GenerationFile(0), player);
}

std::vector<Generation> ListGenerations() {
  std::vector<Generation> found;
  const auto notes = ReadNotes(BackupDir());
  for (int n = 0; n < kGenerations; ++n) {
    Generation g;
    g.number = n;
    g.file = GenerationFile(n);
    struct stat st {};
    if (::lstat(g.file.c_str(), &st) != 0)
      continue;
    if (!S_ISREG(st.st_mode))
      g.problem = NotRegular(g.file).text;
    g.size = st.st_size;
    g.kept = st.st_mtime;
    const std::string key = NoteKey(st);
    for (const auto& [noted, command] : notes)
      if (noted == key)
        g.made_by = command;
    found.push_back(std::move(g));
  }
  return found;
}

}  // namespace brixo::sysop
