// Reading a directory through a descriptor of it.
#pragma once

#include <string>
#include <vector>

namespace brixo::posix {

// Every name readdir gives for the directory open as `dir` (or AT_FDCWD),
// "." and ".." included, in byte order; none when it cannot be read. `dir`
// stays open and its position untouched: the names are read through a
// descriptor of their own.
std::vector<std::string> DirectoryNames(int dir);

}  // namespace brixo::posix
