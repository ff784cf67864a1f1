// The steps the file layer's own calls and the side files share. For
// dosfile/ only: nothing here words an account of a failure; each caller
// words its own.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/posix/fd.h"

namespace brixo::detail {

// Where a name lies: a descriptor of the directory that holds it and its last
// component, for the *at() calls. A relative name without ".." is found
// beneath the door directory with no link followed on the way (openat2's
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or one component at a time where the
// kernel lacks it); any other name's directory is the sysop's choice and is
// taken only when DirectoryDistrust has nothing against it, never in /dev,
// /proc or /sys. `err` is the errno when the directory cannot be had, with
// `why` for a refusal that is not the system's own.
class Place {
 public:
  Place() = default;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  Place(Place&& other) noexcept;
  Place& operator=(Place&& other) noexcept;
  ~Place() = default;

  int dir = -1;
  std::string base;
  int err = 0;
  std::string why;
  explicit operator bool() const { return err == 0; }

 private:
  friend Place Locate(const std::string& path);
  posix::Fd owned_;
};
Place Locate(const std::string& path);

// The shared-file rule, the one link the programs follow: where the chain of
// links at `path` ends, when that is a regular file with one name whose group
// is the door directory's, in a directory DirectoryDistrust accepts whose
// owner is root or the door directory's owner or whose group is the door
// directory's. `path` itself when it is no link. Empty with `why` otherwise.
struct Followed {
  std::string path;
  std::string why;
  bool not_regular = false;  // the chain ends in no regular file
  // What `path` is, when it is no link and was seen (lstat), for the open
  // that comes next to take instead of looking again.
  bool seen = false;
  struct stat st {};
};
Followed FollowShared(const std::string& path);

// An open of a regular file only, made without blocking (a FIFO or a device
// must not hang the visit) and then made blocking: the descriptor, or the
// errno of the failure, or the st_mode of what is there instead of a regular
// file.
struct Opened {
  int fd = -1;
  int err = 0;
  mode_t not_regular = 0;
  // Why the name's directory was refused (Locate), when it was.
  std::string why;
  struct stat st {};  // the open file's, with `fd`
};
// Never through a link at the name itself (it is reported as not regular).
// `seen`, when given, is what a look at a name in the door directory itself
// (no '/') found there just before, taken in place of the look the open makes.
Opened OpenRegular(const std::string& path, int flags, mode_t mode,
                   const struct stat* seen = nullptr);

// "a directory", "a FIFO", ... for the texts about a name that is not a
// regular file.
const char* KindOf(mode_t mode);

// The layer's write, which tests can make fail (dosfile/faults.h): what
// every whole write of it passes to posix::WriteFully.
ssize_t SysWrite(int fd, const void* data, size_t count);

// kReplace renames over the target; kCreate puts the file in only where no
// file has the name (EEXIST otherwise).
enum class Commit { kReplace, kCreate };

// The end of a crash-safe write: the temporary file (`fd`, named `temp`,
// beside `target`) is flushed, closed and renamed over the target (or linked
// in as a new name), and the directory flushed so that this lasts too. 0, or
// the errno of the step that failed, after which the temporary file is
// removed. Either way `fd` is -1 afterwards, and `temp` empty.
int CommitReplacement(int& fd, std::string& temp, const std::string& target,
                      Commit how = Commit::kReplace);

// Closes and removes the temporary file of a replacement that is given up.
// Keeps errno.
void AbandonReplacement(int& fd, std::string& temp);

}  // namespace brixo::detail
