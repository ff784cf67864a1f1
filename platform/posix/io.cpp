#include "platform/posix/io.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace brixo::posix {

namespace {

// Repeats `step(done)`, one call for what is left, until `count` bytes are
// done, going on after EINTR. A call that moves nothing ends it with `none`
// as the error: kNoProgress for a write, 0 (the end of the file) for a read.
template <typename Step>
Transfer Whole(size_t count, int none, Step step) {
  Transfer t;
  while (t.done < count) {
    const ssize_t n = step(t.done);
    if (n > 0) {
      t.done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    t.error = n < 0 ? errno : none;
    break;
  }
  return t;
}

}  // namespace

Transfer WriteFully(int fd, std::string_view bytes, WriteCall write) {
  if (write == nullptr)
    write = ::write;
  return Whole(bytes.size(), kNoProgress,
               [&](size_t done) { return write(fd, bytes.data() + done, bytes.size() - done); });
}

Transfer ReadFully(int fd, char* data, size_t count) {
  return Whole(count, 0, [&](size_t done) { return ::read(fd, data + done, count - done); });
}

Transfer WriteFullyAt(int fd, std::string_view bytes, off_t offset) {
  return Whole(bytes.size(), kNoProgress, [&](size_t done) {
    return ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                    offset + static_cast<off_t>(done));
  });
}

Transfer ReadFullyAt(int fd, char* data, size_t count, off_t offset) {
  return Whole(count, 0, [&](size_t done) {
    return ::pread(fd, data + done, count - done, offset + static_cast<off_t>(done));
  });
}

FileBytes ReadRegularFile(int fd, size_t limit, const Vet& vet) {
  FileBytes file;
  const auto fail = [&](ReadError error, int err = 0) {
    ::explicit_bzero(file.bytes.data(), file.bytes.size());
    file.bytes.clear();
    file.error = error;
    file.err = err;
    return std::move(file);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return fail(ReadError::kStat, errno);
  file.mode = st.st_mode;
  file.size = st.st_size;
  if (!S_ISREG(st.st_mode))
    return fail(ReadError::kNotRegular);
  if (vet && !vet(st))
    return fail(ReadError::kRefused);
  if (static_cast<uintmax_t>(st.st_size) > limit)
    return fail(ReadError::kTooLarge);
  // Room for one byte past the size, so that growth shows; a file that grew
  // is read on to one past the limit.
  file.bytes.resize(static_cast<size_t>(st.st_size) + 1);
  size_t got = 0;
  for (;;) {
    const Transfer t = ReadFully(fd, file.bytes.data() + got, file.bytes.size() - got);
    got += t.done;
    if (t.error != 0)
      return fail(ReadError::kRead, t.error);
    if (got < file.bytes.size() || got > limit)
      break;
    file.bytes.resize(limit + 1);
  }
  file.bytes.resize(got);
  if (got > limit)
    return fail(ReadError::kTooLarge);
  return file;
}

}  // namespace brixo::posix
