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
  DIR* listing = ::fdopendir(fd.get());
  if (listing == nullptr)
    return names;
  fd.release();  // the listing's now, closed with it
  while (const dirent* entry = ::readdir(listing))
    names.emplace_back(entry->d_name);
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace brixo::posix
