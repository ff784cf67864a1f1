// What every benchmark program shares: clocks, the figure line, scratch
// directories and a packet socket that shows each write() as one packet.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "players/core/record.h"
#include "support/files.h"

namespace brixo::bench {

inline double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time (user and system) of this process so far.
inline double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// One line of the report: "name: value unit (target ...)".
inline void Figure(std::string_view name, double value, int decimals, std::string_view unit,
                   std::string_view target) {
  std::printf("%.*s: %.*f %.*s (target %.*s)\n", static_cast<int>(name.size()), name.data(),
              decimals, value, static_cast<int>(unit.size()), unit.data(),
              static_cast<int>(target.size()), target.data());
  std::fflush(stdout);
}

// A measurement that could not be taken is reported, never guessed.
[[noreturn]] inline void Fail(std::string_view what) {
  throw std::runtime_error(std::string(what));
}

// A benchmark program's body; a failure ends it with status 1 after the
// scratch directories of the body are gone.
template <typename Body>
int Run(Body body) {
  try {
    body();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
}

// A fresh directory under TMPDIR, removed with everything in it at the end.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view tag) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("brixo-bench-" + std::string(tag) + "-XXXXXX"))
            .string();
    if (mkdtemp(pattern.data()) == nullptr)
      Fail("cannot make a scratch directory");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The door opens its files by bare name.
using test::InDirectory;
using test::ReadFile;
using test::WriteFile;

// The title screens and the instructions as shipped, copied into a door directory.
inline void CopyDoorFiles(const std::filesystem::path& data, const std::filesystem::path& dir) {
  for (const char* name : {"brixoin.ans", "brixoin.asc", "brplayer.doc"}) {
    std::filesystem::copy_file(data / name, dir / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// A DOOR.SYS for a caller on COM1 with ANSI graphics.
inline std::string DoorSys(std::string_view name) {
  const std::string lines[] = {"COM1:",       "38400",
                               "8",           "1",
                               "Y",           "Y",
                               "Y",           "Y",
                               "Springfield", std::string(name),
                               "Springfield", "555-0101",
                               "555-0101",    "",
                               "10",          "3",
                               "12-01-2026",  "3600",
                               "60",          "GR"};
  std::string text;
  for (const std::string& line : lines)
    text += line + "\r\n";
  return text;
}

// A caller's record as a returning caller of the given day left it.
inline std::string RecordBytes(std::string_view name, uint16_t last_date) {
  PlayerRecord record;
  record.Name = std::string(name);
  record.AnsiFlag = 1;
  record.Plays = 3;
  record.Money = "1250";
  record.Best = "1800";
  record.LastDate = last_date;
  const auto bytes = EncodeRecord(record);
  return {bytes.data(), bytes.size()};
}

// Each write() into the sending end arrives as one packet at the other, so
// the number of writes is counted exactly.
class PacketPair {
 public:
  PacketPair() {
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds_) != 0)
      Fail("socketpair");
    // Room for a whole visit's output even if the reader falls behind.
    const int size = 4 << 20;
    setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fds_[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  ~PacketPair() {
    CloseSender();
    close(fds_[1]);
  }
  PacketPair(const PacketPair&) = delete;
  PacketPair& operator=(const PacketPair&) = delete;

  int sender() const { return fds_[0]; }
  void CloseSender() {
    if (fds_[0] >= 0)
      close(fds_[0]);
    fds_[0] = -1;
  }

  // Takes one packet; blocking waits for it (false at the sender's end),
  // otherwise false when none is waiting.
  bool Next(std::string& packet, bool blocking) {
    packet.resize(1 << 16);
    for (;;) {
      const ssize_t n = recv(fds_[1], packet.data(), packet.size(), blocking ? 0 : MSG_DONTWAIT);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      packet.resize(static_cast<size_t>(n));
      return true;
    }
  }

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace brixo::bench
