/*
 * Folds close's result and errno into one return value.
 */
#include "platform/posix/fd.h"

#include <errno.h>
#include <unistd.h>

namespace brixo::posix {

int Close(int fd) {
  if (::close(fd) == 0 || errno == EINTR)
    return 0;
  return errno;
}

}  // namespace brixo::posix
