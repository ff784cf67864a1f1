/*
 * Works out which directory the player file really lies in and returns it as the prefix for the
 * files kept beside it, or a text saying why none will do. FindSideFiles looks at the player
 * file's own entry: without a link the prefix stays empty, while a link is followed and its
 * directory compared with the working one by real path. The month file's name is checked last, in
 * whichever directory came out.
 */
#include "players/core/side_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "dosfile/core.h"
#include "dosfile/dosfile.h"

namespace brixo {
namespace {

// An empty path means the working directory, which is what a bare name leaves once cut at its last
// slash. The result is empty on failure.
std::string RealPath(const std::string& path) {
  std::string real;
  if (char* got = ::realpath(path.empty() ? "." : path.c_str(), nullptr)) {
    real = got;
    std::free(got);
  }
  return real;
}

// Empty parts are dropped, so "/" has none. The views point into path, which must outlive them.
std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  for (size_t at = 0; at < path.size();) {
    const size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at)
      parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

// `to` from `from`, both real absolute paths of directories, with its '/'.
std::string RelativePath(const std::string& from, const std::string& to) {
  const auto a = Components(from);
  const auto b = Components(to);
  // From /bbs/node1 to /bbs/data one part is shared: one "../" climbs out of node1, and the path
  // becomes "../data/".
  size_t same = 0;
  while (same < a.size() && same < b.size() && a[same] == b[same])
    ++same;
  std::string path;
  for (size_t i = same; i < a.size(); ++i)
    path += "../";
  for (size_t i = same; i < b.size(); ++i)
    path += std::string(b[i]) + "/";
  return path;
}

SideFiles Refused(std::string text) {
  return {"", std::move(text)};
}

}  // namespace

SideFiles FindSideFiles() {
  SideFiles side;
  const std::string player = ResolveName(kPlayerFile);
  struct stat st {};
  if (::lstat(player.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // The one link followed, by the file layer's rule: never to anything but
    // a regular file of the nodes' group in a directory they may trust.
    const detail::Followed followed = detail::FollowShared(player);
    if (followed.path.empty())
      return Refused(followed.why);
    const std::string& end = followed.path;
    const size_t slash = end.rfind('/');
    const std::string home = RealPath(slash == std::string::npos ? "" : end.substr(0, slash + 1));
    const std::string here = RealPath("");
    if (home.empty() || here.empty())
      return Refused("the directory " + player + " leads to (" + end +
                     "): " + std::strerror(errno));
    if (home != here) {
      const std::string absolute = home == "/" ? home : home + "/";
      const std::string relative = RelativePath(here, home);
      side.dir = relative.size() < absolute.size() ? relative : absolute;
      // The marks' name is just as long, nine characters, so this one test covers it too.
      if (side.GameData().size() > kMaxNameLength)
        return Refused(absolute + ", where " + player + " leads, is too long a path for " +
                       kGameDataFile + " beside it (at most " +
                       std::to_string(kMaxNameLength - std::strlen(kGameDataFile)) +
                       " characters)");
    }
  }
  const std::string month = ResolveName(side.GameData());
  // A month file not made yet fails lstat and is accepted.
  if (::lstat(month.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return Refused(month +
                   " is a symbolic link: the month is kept beside the player file, "
                   "never through a link (link only buser.dat to share it)");
  return side;
}

}  // namespace brixo
