// The door directory: the one directory both programs trust. It is opened
// once per run, checked once, and every relative name the file layer is given
// is opened beneath it: no component of such a name is a symbolic link and
// none leads out of it ("..", an absolute link). A name outside it (an
// absolute path the sysop gave, the shared player file's directory) must lie
// in a directory that no user outside the trusted ones may write.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/posix/fd.h"

namespace brixo {

// Who may have put a file where the programs look: the running user, root,
// and the door directory's owner; and, for the files the nodes share, the
// door directory's group.
struct DoorTrust {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  bool opened = false;
};

// The door directory while it lives; before one is opened (the unit tests,
// and init, which works through a descriptor of the DIR it makes) names are
// taken from the working directory, with every rule but the directory's own
// check.
class DoorDirectory {
 public:
  // The working directory, checked: a directory anyone may write (without the
  // sticky bit or with it) is refused, since anyone could plant the files
  // every node and root then open. `error` says why, naming it as `shown`.
  static DoorDirectory OpenWorking(const std::string& shown = ".");

  DoorDirectory() = default;
  DoorDirectory(const DoorDirectory&) = delete;
  DoorDirectory& operator=(const DoorDirectory&) = delete;
  DoorDirectory(DoorDirectory&& other) noexcept;
  DoorDirectory& operator=(DoorDirectory&& other) noexcept;
  ~DoorDirectory();

  explicit operator bool() const { return fd_.ok(); }
  const std::string& error() const { return error_; }

 private:
  // `st`: the directory's, as checked.
  void Install(const struct stat& st);
  // The one before it is the door directory again.
  void Close();
  posix::Fd fd_;
  int previous_ = -1;
  std::string error_;
};

// The descriptor names are opened beneath: the open door directory, or
// AT_FDCWD.
int DoorDirectoryFd();
const DoorTrust& DoorDirectoryTrust();

// Why a directory holding files the programs write must not be trusted
// (empty when it may be): anyone may write it and it has no sticky bit. With
// `strict` (the door directory itself, the shared player file's) also: anyone
// may write it at all; members of a group not the door directory's may write
// it; its owner is none of the running user, root and the door directory's
// owner, and its group not the door directory's.
std::string DirectoryDistrust(const struct stat& st, const std::string& shown, bool strict);

}  // namespace brixo
