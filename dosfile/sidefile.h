// Side files: what the programs keep beside the game's data files (the
// marks of records in use, the visit log, a sort's runs, a bulletin for the
// BBS). Each use opens by its own flags, all set in one place
// (sidefile.cpp), and a failure comes back as a value with its own text,
// as the data files' do (FileError).
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/fd.h"

namespace brixo {

// What went wrong: the errno (0 when nothing did) and a text for the sysop
// that names the file and what failed, as "BUSER.LCK: open: Permission
// denied" or "BUSER.LCK is a directory, not a regular file".
struct SideError {
  int err = 0;
  std::string text;
  explicit operator bool() const { return err != 0; }
};

enum class SideUse {
  // BUSER.LCK, whose bytes are locked, never written: opened for reading and
  // writing, made empty (mode 0666 less the umask) when missing. Found
  // without regard to case, and only a regular file, like the data files;
  // never through a symbolic link ("BUSER.LCK is a symbolic link, not a
  // regular file").
  kMarks,
  // BUSER.LCK looked at by the maintenance program for the marks of visits:
  // found and trusted as kMarks, but read-only and never made.
  kMarksSeen,
  // A kept generation of the player file (BUSER.BAK, BUSER.BAK.N), read or
  // given a stricter mode: found and taken as kMarksSeen are, read-only.
  kBackup,
  // The visit log: appended to, made when missing (0644 less the umask). A
  // regular file with one name, of this user, root or the door directory, or
  // a FIFO read by a logger; never through a link. Opened and written
  // without blocking, so one that nobody reads, or that is full, fails at once.
  kLog,
  // BUSER.JNL, the saves that could not have the player file's lock: read,
  // appended to and locked; made new (0600 less the umask) when missing, and
  // found and trusted as kMarks: a regular file, never through a link.
  kJournal,
  // The journal looked at by check: as kJournal, but read-only and never made.
  kJournalSeen,
};

// An open side file, closed when it goes; or, when it could not be had, the
// reason.
class SideFile {
 public:
  SideFile() = default;
  SideFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  explicit SideFile(SideError error) : error_(std::move(error)) {}

  explicit operator bool() const { return fd_.ok(); }
  int get() const { return fd_.get(); }
  // The name as found on disk.
  const std::string& name() const { return name_; }
  const SideError& error() const { return error_; }
  // Hands the descriptor to the caller, who closes it.
  int Release() { return fd_.release(); }
  void Close() { fd_.reset(); }

  // Gives a side file this process owns the group and the read and write
  // permissions of the data file `model` (found without regard to case), so
  // that nodes running as other users of one group share it: by the open
  // descriptor only, never by name. Nothing when another user owns the file,
  // it has more than one name (a hard link) or the model is missing.
  SideError ShareAccessOf(std::string_view model) const;
  // An error unless the file is this process's, root's, or has the group of
  // `model`: one a user of that group made or was given.
  SideError TrustedBeside(std::string_view model) const;

 private:
  posix::Fd fd_;
  std::string name_;
  SideError error_;
};

// Opens or makes the side file by the flags of its use.
SideFile OpenSideFile(std::string_view name, SideUse use);

// rename() and link() of two names of one directory beneath the door
// directory (or one the sysop chose, by the rule of dosfile/doordir.h), no
// link followed on the way: 0 or the errno.
int RenameEntry(const std::string& from, const std::string& to);
int LinkEntry(const std::string& from, const std::string& to);
// The other calls on one name by the same rule, a link at the name itself
// never followed either: open (O_NOFOLLOW and O_CLOEXEC added; the descriptor
// or -1 with errno), mkdir, unlink and lstat (0 or the errno), the sorted
// names of a directory (none when it cannot be read), and a descriptor of a
// directory itself for reading.
int OpenEntry(const std::string& path, int flags, mode_t mode = 0);
// All of `bytes` written to `fd` (0, or the errno; a write that takes
// nothing is ENOSPC), and a file system flushed whole (syncfs: 0 or the
// errno): with the renames, opens and removes above, the calls of a writer
// that keeps many files at once, each one that dosfile/faults.h can fail.
int WriteEntry(int fd, std::string_view bytes);
int SyncFileSystemOf(int fd);
int MakeDirectoryEntry(const std::string& path, mode_t mode);
int RemoveEntry(const std::string& path);
int StatEntry(const std::string& path, struct stat& st);
std::vector<std::string> ListEntries(const std::string& dir);
int OpenDirectoryEntry(const std::string& dir);

// Appends `line` to the file by one write() (SideUse::kLog), so that the
// lines of nodes writing at the same time land whole, one after another. A
// file made for it gets `mode` less the umask.
SideError AppendLine(const std::string& path, std::string_view line, mode_t mode = 0644);

// An anonymous temporary file in `dir`: made under a new name that begins
// with `prefix`, then unlinked at once, so that only the descriptor holds it
// and nothing is left behind on any way out, a crash included.
SideFile MakeAnonymousTemp(const std::string& dir, std::string_view prefix);

// A new file that takes the place of `target` whole or not at all: its bytes
// go to a temporary file beside it, which is flushed and renamed over the
// target (or linked in where no file has the name), and the directory
// flushed. Abandoned, the temporary file goes. Failures name the file by
// `shown`.
class WholeFileWriter {
 public:
  WholeFileWriter() = default;
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;
  ~WholeFileWriter();

  // The temporary file is `target` + ".brixo-" and six characters, locked
  // while it lives; those of `target` that a killed run left (unlocked, this
  // user's) are removed first.
  SideError Begin(const std::string& shown, const std::string& target);
  // A copy of the open data file `model` under `name` (found without regard
  // to case), beside it: never through a link (a link or anything but a
  // regular file there is an error that names it), with the copied file's
  // permissions and, where this process may give them, its owner and group;
  // without the group, the group gets no more than others, so the copy is
  // never more readable than the file.
  SideError BeginCopy(const std::string& name, int model);
  SideError Write(std::string_view bytes);
  // only_new: put in only where no file has the name (EEXIST otherwise).
  SideError Commit(bool only_new = false);
  // Gives the file up, and passes `error` on.
  SideError Fail(SideError error);
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string temp_;
  std::string target_;
  std::string shown_;
};

// WholeFileWriter::BeginCopy, written and committed.
SideError WriteCopyFile(const std::string& name, int model, std::string_view bytes);

// Writes the file whole or not at all: the bytes go to a new temporary file
// beside it, which takes the old file's mode and (where this process may
// give it) owner, or 0666 less the umask for a new file; it is flushed and
// renamed over the file, and the directory flushed. A symbolic link is
// never followed. Only a regular file (or a new name) is replaced; a
// descriptor named as /dev/stdout or /dev/fd/N is written into; a link, a
// FIFO, a device or any other kind of file is an error, so that nothing
// planted there takes the bytes elsewhere or holds the program. Nothing is
// changed and no temporary file is left when any step fails. When the bytes themselves do not get there (the write, flush or
// rename) the text is the system's alone, "b.ans: No space left on device";
// the steps before them are named ("b.ans: set mode 0640: Operation not
// permitted").
SideError WriteWholeFile(const std::string& name, std::string_view bytes);
// A new file written whole or not at all, by the same steps, `mode` less the
// umask: linked in under `name` only where no file has it (EEXIST), so
// nothing there is ever written over.
SideError CreateWholeFile(const std::string& name, std::string_view bytes, mode_t mode = 0666);

}  // namespace brixo
