// A pseudo-terminal for tests: the program's side is the slave, the test
// plays the terminal on the master.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace brixo::ptytest {

struct PtyPair {
  int master = -1;
  int slave = -1;
  std::string slave_name;

  PtyPair() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      return;
    const char* name = ptsname(master);
    if (name == nullptr)
      return;
    slave_name = name;
    slave = open(name, O_RDWR | O_NOCTTY);
  }
  ~PtyPair() {
    CloseMaster();
    if (slave >= 0)
      close(slave);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master >= 0 && slave >= 0; }
  void CloseMaster() {
    if (master >= 0)
      close(master);
    master = -1;
  }
  void CloseSlave() {
    if (slave >= 0)
      close(slave);
    slave = -1;
  }
};

// Reads from fd until `want` bytes came or `ms` passed without any.
inline std::string ReadFor(int fd, size_t want, int ms = 500) {
  std::string got;
  char buf[4096];
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
      break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0)
      break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Everything fd has now, waiting at most ms for the first byte.
inline std::string Drain(int fd, int ms = 200) {
  std::string got;
  char buf[4096];
  int wait = ms;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait) <= 0)
      break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0)
      break;
    got.append(buf, static_cast<size_t>(n));
    wait = 20;
  }
  return got;
}

inline void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      std::abort();
    done += static_cast<size_t>(n);
  }
}

}  // namespace brixo::ptytest
