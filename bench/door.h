// The built program run as a BBS runs it: the caller on a pseudo-terminal and,
// when asked, the sysop's console on a second one; and what /proc tells of it.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench.h"
#include "door/status.h"
#include "platform/clock.h"
#include "platform/pty_pair.h"

extern char** environ;

namespace brixo::bench {

inline constexpr const char* kDoorCaller = "Jane Caller";
inline constexpr std::string_view kMenuPrompt = "Round 1 (Payback is 1:1), Enter your choice:";

// A pseudo-terminal pair that the benchmark cannot do without; the master
// stays out of the program it starts.
struct PtyPair : ptytest::PtyPair {
  PtyPair() {
    if (!ok())
      Fail("cannot open a pseudo-terminal");
    fcntl(master, F_SETFD, FD_CLOEXEC);
  }
};

inline tm LocalDay(time_t when) {
  tm day{};
  localtime_r(&when, &day);
  return day;
}

// A door directory whose caller played yesterday, in this month's
// tournament: he is admitted with no question asked. A local visit's
// DOOR.SYS names COM0:.
inline void MakeDoorDirectory(const std::filesystem::path& data, const std::filesystem::path& dir,
                              bool local = false) {
  CopyDoorFiles(data, dir);
  std::string drop = DoorSys(kDoorCaller);
  if (local)
    drop.replace(0, 5, "COM0:");
  WriteFile(dir / "door.sys", drop);
  const tm today = LocalDay(time(nullptr));
  const char month[2] = {static_cast<char>(today.tm_mon + 1), 0};
  WriteFile(dir / "brixo.dat", std::string_view(month, 2));
  const tm yesterday = LocalDay(time(nullptr) - 86400);
  WriteFile(dir / "buser.dat",
            RecordBytes(kDoorCaller, PackDate(static_cast<int16_t>(yesterday.tm_mon + 1),
                                              static_cast<int16_t>(yesterday.tm_mday),
                                              static_cast<int16_t>(yesterday.tm_year + 1900))));
}

// CPU seconds of a process: utime and stime of /proc/<pid>/stat.
inline double StatCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const size_t paren = text.rfind(')');
  if (paren == std::string::npos)
    Fail("cannot read the program's /proc stat");
  std::istringstream fields(text.substr(paren + 2));
  std::string field;
  long long utime = 0;
  long long stime = 0;
  // After the name: state is field 3, utime 14 and stime 15.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14)
      utime = std::stoll(field);
    if (n == 15)
      stime = std::stoll(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Time on the CPU in seconds, from the scheduler's own nanosecond count.
inline double SchedCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  if (!(in >> ns))
    return -1;
  return static_cast<double>(ns) / 1e9;
}

// The sum of the numbers after `keys` ("Key:  value" lines) in
// /proc/<pid>/<file>; `what` names them when none is there.
inline double ProcFieldSum(pid_t pid, const char* file,
                           std::initializer_list<std::string_view> keys, const char* what) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string key;
  double total = 0;
  bool found = false;
  while (in >> key) {
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
      double n = 0;
      in >> n;
      total += n;
      found = true;
    }
  }
  if (!found)
    Fail(std::string("cannot read the program's ") + what);
  return total;
}

// Voluntary and involuntary context switches so far: each wake-up from a
// sleep is one.
inline long long ContextSwitches(pid_t pid) {
  return static_cast<long long>(
      ProcFieldSum(pid, "status", {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"},
                   "context switches"));
}

struct DoorOptions {
  // The sysop's console on a second pseudo-terminal (BRIXO_CONSOLE).
  bool console = true;
  // A local visit: the caller's terminal is the program's own, the local screen.
  bool local = false;
  // The drop file, relative to the door directory: each node has its own.
  std::string drop = "door.sys";
  // A pipe's read end: the program is started once the pipe's last writer
  // closes it, so that many start at one moment (see Door::Started). Its
  // write end (`gate_writer`) is closed in the program's process: the end
  // of the pipe wakes every waiting reader at once, where bytes written
  // into it wake one reader after the other (each one the next), which
  // spread 256 starts over 25-50 ms before any of them ran.
  int gate = -1;
  int gate_writer = -1;
};

// The program's own start-up time, without the 12-tick pause between the
// line's opening and its set-up. The console shows its first screen just
// before the pause begins; the pause ends at the first pass after the
// twelfth change of the 18.2 Hz counter, whose changes fall at fixed times
// of the monotonic clock. What lies after that change until the title
// arrives is work again (the pause sleeps to the tick change itself).
inline double BesidesPause(double console_first, double title, double start) {
  double twelfth =
      (std::floor(console_first * brixo::kTicksPerSecond) + 12) / brixo::kTicksPerSecond;
  if (twelfth > title)
    twelfth -= 1 / brixo::kTicksPerSecond;  // the console was read a little late
  return (console_first - start) + (title - twelfth);
}

// One run of the program.
class Door {
 public:
  Door(const std::filesystem::path& binary, const std::filesystem::path& dir,
       DoorOptions options = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view var(*e);
      if (!var.starts_with("BRIXO_LINE=") && !var.starts_with("BRIXO_CONSOLE=") &&
          !var.starts_with("TERM="))
        env.emplace_back(var);
    }
    env.push_back("TERM=xterm");
    if (options.console && !options.local)
      env.push_back("BRIXO_CONSOLE=" + console_.slave_name);
    std::vector<char*> envp;
    for (std::string& var : env)
      envp.push_back(var.data());
    envp.push_back(nullptr);
    std::string path = binary.string();
    std::string drop = options.drop;
    char* argv[] = {path.data(), drop.data(), nullptr};
    const std::string cwd = dir.string();

    start_ = WallSeconds();
    pid_ = fork();
    if (pid_ < 0)
      Fail("fork");
    if (pid_ == 0) {
      setsid();
      const int null = open("/dev/null", O_WRONLY);
      if (dup2(caller_.slave, 0) < 0 || dup2(caller_.slave, 1) < 0 || null < 0 ||
          dup2(null, 2) < 0 || chdir(cwd.c_str()) != 0) {
        _exit(126);
      }
      if (options.gate >= 0) {
        if (options.gate_writer >= 0)
          close(options.gate_writer);
        char byte = 0;
        while (read(options.gate, &byte, 1) < 0 && errno == EINTR) {
        }
      }
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    caller_.CloseSlave();
    // Kept out of the programs started later, for many nodes at once.
    fcntl(console_.slave, F_SETFD, FD_CLOEXEC);
    // The console's slave stays open here: a pseudo-terminal nobody holds
    // reads as closed, and the program opens it only after its drop file.
  }
  ~Door() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  pid_t pid() const { return pid_; }
  // The moment a gated program was let go.
  void Started(double at) { start_ = at; }
  int caller_fd() const { return caller_.master; }
  double start() const { return start_; }
  const std::string& received() const { return received_; }
  // When the console's first byte arrived; negative before.
  double console_first() const { return console_first_; }
  // Bytes and reads that reached the console so far.
  size_t console_bytes() const { return console_bytes_; }
  size_t console_reads() const { return console_reads_; }
  // Offset and arrival time of every read from the caller's side.
  const std::vector<std::pair<size_t, double>>& reads() const { return reads_; }
  bool Running() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }
  // Waits for the program's end; its wait status.
  int Wait() {
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_)
      pid_ = -1;
    return status;
  }

  // Takes what both screens receive for `seconds`; false once the program
  // has ended.
  bool Pump(double seconds) {
    const double end = WallSeconds() + seconds;
    for (;;) {
      const double left = end - WallSeconds();
      if (left <= 0)
        return true;
      pollfd fds[2];
      Watch(fds);
      if (poll(fds, 2, static_cast<int>(left * 1000) + 1) <= 0)
        continue;
      if (!Take(fds))
        return false;
    }
  }

  // The two descriptors to poll, for a caller that waits on many programs.
  void Watch(pollfd (&fds)[2]) const {
    fds[0] = {caller_.master, POLLIN, 0};
    fds[1] = {console_.master, POLLIN, 0};
  }

  // Reads what poll found ready; false once the program has ended.
  bool Take(const pollfd (&fds)[2]) {
    char buf[65536];
    if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
      const ssize_t n = read(caller_.master, buf, sizeof buf);
      if (n > 0) {
        reads_.emplace_back(received_.size(), WallSeconds());
        received_.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        return false;
      }
    }
    if ((fds[1].revents & POLLIN) != 0) {
      const ssize_t n = read(console_.master, buf, sizeof buf);
      if (n > 0) {
        if (console_first_ < 0)
          console_first_ = WallSeconds();
        console_bytes_ += static_cast<size_t>(n);
        ++console_reads_;
      }
      if (n < 0 && errno != EINTR && errno != EAGAIN)
        return false;
    }
    return true;
  }

  // Pumps until the caller has received `text` after offset `from`; false
  // after `timeout` seconds.
  bool WaitFor(std::string_view text, double timeout, size_t from = 0) {
    const double end = WallSeconds() + timeout;
    while (received_.find(text, from) == std::string::npos) {
      if (WallSeconds() >= end)
        return false;
      if (!Pump(0.001) && received_.find(text, from) == std::string::npos)
        return false;
    }
    return true;
  }

  void Type(std::string_view keys) {
    if (write(caller_.master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      Fail("cannot type to the program");
  }

  // Arrival time, in seconds from the start, of the byte at `offset`.
  double ArrivalOf(size_t offset) const {
    for (auto it = reads_.rbegin(); it != reads_.rend(); ++it) {
      if (it->first <= offset)
        return it->second - start_;
    }
    Fail("no such byte");
  }

 private:
  PtyPair caller_;
  PtyPair console_;
  pid_t pid_ = -1;
  double start_ = 0;
  double console_first_ = -1;
  size_t console_bytes_ = 0;
  size_t console_reads_ = 0;
  std::string received_;
  std::vector<std::pair<size_t, double>> reads_;
};

// The last bytes of the title screen, which arrive when it has been shown.
inline std::string TitleEnd(const std::filesystem::path& data) {
  std::string last = ReadFile(data / "brixoin.ans");
  while (!last.empty() && (last.back() == '\r' || last.back() == '\n' || last.back() == '\x1a'))
    last.pop_back();
  return last.substr(last.size() > 16 ? last.size() - 16 : 0);
}

// Takes a remote visit through the title to the round 1 prompt.
inline void ReachMenu(Door& door, const std::filesystem::path& data) {
  if (!door.WaitFor(TitleEnd(data), 10))
    Fail("the title screen did not arrive");
  door.Type("\r");
  if (!door.WaitFor(kMenuPrompt, 10))
    Fail("the menu prompt did not arrive");
  door.Pump(0.5);  // the prompt's own output settles
}

}  // namespace brixo::bench
