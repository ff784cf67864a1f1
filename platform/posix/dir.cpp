#include "platform/posix/dir.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>

#include "platform/posix/fd.h"

namespace brixo::posix {

std::vector<std::string> DirectoryNames(int dir) {
  std::vector<std::string> names;
  Fd fd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok())
    return names;
  // Straight through getdents64: a DIR stream costs a stat and two fcntl
  // calls more, at every scan of a start.
  alignas(dirent64) char buffer[16384];
  for (;;) {
    const ssize_t n = ::getdents64(fd.get(), buffer, sizeof buffer);
    if (n <= 0)
      break;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      names.emplace_back(entry->d_name);
      at += entry->d_reclen;
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace brixo::posix
