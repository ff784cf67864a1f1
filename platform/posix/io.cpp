#include "platform/posix/io.h"

#include <errno.h>
#include <unistd.h>

namespace brixo::posix {

Transfer WriteFully(int fd, std::string_view bytes, WriteCall write) {
  if (write == nullptr)
    write = ::write;
  Transfer t;
  while (t.done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + t.done, bytes.size() - t.done);
    if (n > 0) {
      t.done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    t.error = n == 0 ? kNoProgress : errno;
    break;
  }
  return t;
}

Transfer ReadFully(int fd, char* data, size_t count) {
  Transfer t;
  while (t.done < count) {
    const ssize_t n = ::read(fd, data + t.done, count - t.done);
    if (n > 0) {
      t.done += static_cast<size_t>(n);
      continue;
    }
    if (n == 0)
      break;
    if (errno == EINTR)
      continue;
    t.error = errno;
    break;
  }
  return t;
}

}  // namespace brixo::posix
