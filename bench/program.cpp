// The built program as a BBS runs it: the caller on a pseudo-terminal, the
// sysop's console on a second one. Measures the start-up to the caller's
// first bytes and the CPU the program uses while it waits at the menu.
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "bench/bench.h"
#include "door/status.h"
#include "platform/clock.h"
#include "platform/pty_pair.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using brixo::bench::Fail;
using brixo::bench::Figure;
using brixo::bench::WallSeconds;

constexpr const char* kCaller = "Jane Caller";
constexpr int kStartRuns = 5;
constexpr double kIdleSeconds = 10;

// A pseudo-terminal pair that the benchmark cannot do without; the master
// stays out of the program it starts.
struct PtyPair : brixo::ptytest::PtyPair {
  PtyPair() {
    if (!ok())
      Fail("cannot open a pseudo-terminal");
    fcntl(master, F_SETFD, FD_CLOEXEC);
  }
};

tm LocalDay(time_t when) {
  tm day{};
  localtime_r(&when, &day);
  return day;
}

// A door directory whose caller played yesterday, in this month's
// tournament: he is admitted with no question asked.
void MakeDoorDirectory(const fs::path& data, const fs::path& dir) {
  using namespace brixo;
  bench::CopyDoorFiles(data, dir);
  bench::WriteFile(dir / "door.sys", bench::DoorSys(kCaller));
  const tm today = LocalDay(time(nullptr));
  const char month[2] = {static_cast<char>(today.tm_mon + 1), 0};
  bench::WriteFile(dir / "brixo.dat", std::string_view(month, 2));
  const tm yesterday = LocalDay(time(nullptr) - 86400);
  bench::WriteFile(
      dir / "buser.dat",
      bench::RecordBytes(kCaller, PackDate(static_cast<int16_t>(yesterday.tm_mon + 1),
                                           static_cast<int16_t>(yesterday.tm_mday),
                                           static_cast<int16_t>(yesterday.tm_year + 1900))));
}

// CPU seconds of a process: utime and stime of /proc/<pid>/stat.
double StatCpuSeconds(pid_t pid) {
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

// Time on the CPU in nanoseconds, from the scheduler's own count.
double SchedCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  if (!(in >> ns))
    return -1;
  return static_cast<double>(ns) / 1e9;
}

// One run of the program with a caller and a console pseudo-terminal.
class Door {
 public:
  Door(const fs::path& binary, const fs::path& dir) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view var(*e);
      if (!var.starts_with("BRIXO_LINE=") && !var.starts_with("BRIXO_CONSOLE=") &&
          !var.starts_with("TERM="))
        env.emplace_back(var);
    }
    env.push_back("TERM=xterm");
    env.push_back("BRIXO_CONSOLE=" + console_.slave_name);
    std::vector<char*> envp;
    for (std::string& var : env)
      envp.push_back(var.data());
    envp.push_back(nullptr);
    std::string path = binary.string();
    std::string drop = "door.sys";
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
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    caller_.CloseSlave();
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
  double start() const { return start_; }
  const std::string& received() const { return received_; }
  // When the console's first byte arrived; negative before.
  double console_first() const { return console_first_; }
  // Offset and arrival time of every read from the caller's side.
  const std::vector<std::pair<size_t, double>>& reads() const { return reads_; }

  // Takes what both screens receive for `seconds`.
  void Pump(double seconds) {
    const double end = WallSeconds() + seconds;
    for (;;) {
      const double left = end - WallSeconds();
      if (left <= 0)
        return;
      pollfd fds[2] = {{caller_.master, POLLIN, 0}, {console_.master, POLLIN, 0}};
      if (poll(fds, 2, static_cast<int>(left * 1000) + 1) <= 0)
        continue;
      char buf[65536];
      if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
        const ssize_t n = read(caller_.master, buf, sizeof buf);
        if (n > 0) {
          reads_.emplace_back(received_.size(), WallSeconds());
          received_.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          return;  // the program ended
        }
      }
      if ((fds[1].revents & POLLIN) != 0) {
        const ssize_t n = read(console_.master, buf, sizeof buf);
        if (n > 0 && console_first_ < 0)
          console_first_ = WallSeconds();
        if (n < 0 && errno != EINTR && errno != EAGAIN)
          return;
      }
    }
  }

  // Pumps until the caller has received `text`; false after `timeout` seconds.
  bool WaitFor(std::string_view text, double timeout) {
    const double end = WallSeconds() + timeout;
    while (received_.find(text) == std::string::npos) {
      if (WallSeconds() >= end)
        return false;
      Pump(0.01);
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
  std::string received_;
  std::vector<std::pair<size_t, double>> reads_;
};

std::string TitleStart(const fs::path& data) {
  return brixo::bench::ReadFile(data / "brixoin.ans").substr(0, 24);
}

// The program's own start-up time, without the 12-tick pause between the
// line's opening and its set-up. The console shows its first screen just
// before the pause begins; the pause ends at the first pass after the
// twelfth change of the 18.2 Hz counter, whose changes fall at fixed times
// of the monotonic clock. What lies after that change until the title
// arrives is work again (with the pause's polling lag of up to 28 ms).
double BesidesPause(double console_first, double title, double start) {
  double twelfth =
      (std::floor(console_first * brixo::kTicksPerSecond) + 12) / brixo::kTicksPerSecond;
  if (twelfth > title)
    twelfth -= 1 / brixo::kTicksPerSecond;  // the console was read a little late
  return (console_first - start) + (title - twelfth);
}

void StartUp(const fs::path& binary, const fs::path& data) {
  const std::string title = TitleStart(data);
  std::vector<double> first;
  std::vector<double> shown;
  std::vector<double> besides;
  std::vector<double> cpu;
  for (int run = 0; run < kStartRuns; ++run) {
    brixo::bench::ScratchDir dir("start");
    MakeDoorDirectory(data, dir.path());
    Door door(binary, dir.path());
    double cpu_at_title = -1;
    while (door.received().find(title) == std::string::npos) {
      if (WallSeconds() - door.start() > 10)
        Fail("the title screen did not arrive within 10 s");
      door.Pump(0.001);
      if (cpu_at_title < 0 && !door.received().empty())
        cpu_at_title = SchedCpuSeconds(door.pid());
    }
    if (door.received()[0] != '\x1b')
      Fail("the caller's first byte is not an escape");
    if (door.console_first() < 0)
      Fail("the console showed nothing before the title");
    const double title_at = door.ArrivalOf(door.received().find(title));
    first.push_back(1000.0 * door.ArrivalOf(0));
    shown.push_back(1000.0 * title_at);
    besides.push_back(1000.0 *
                      BesidesPause(door.console_first(), door.start() + title_at, door.start()));
    cpu.push_back(1000.0 * cpu_at_title);
  }
  const std::string runs = "median of " + std::to_string(kStartRuns) + " runs";
  const std::string with_pause =
      "below 50 ms besides the mandated 12-tick pause of 604-659 ms; " + runs;
  using brixo::bench::Median;
  Figure("start-up to the caller's first byte, the ClearScreen escape", Median(first), 1, "ms",
         with_pause);
  Figure("start-up to the title screen's first byte", Median(shown), 1, "ms", with_pause);
  Figure("start-up to the title screen's first byte besides the 12-tick pause", Median(besides), 1,
         "ms", "below 50 ms; the pause's polling lag of up to 28 ms included; " + runs);
  Figure("start-up CPU to the title screen's first byte", Median(cpu), 1, "ms",
         "below 50 ms; " + runs);
}

void IdleAtMenu(const fs::path& binary, const fs::path& data) {
  brixo::bench::ScratchDir dir("idle");
  MakeDoorDirectory(data, dir.path());
  Door door(binary, dir.path());
  std::string last = brixo::bench::ReadFile(data / "brixoin.ans");
  while (!last.empty() && (last.back() == '\r' || last.back() == '\n' || last.back() == '\x1a'))
    last.pop_back();
  if (!door.WaitFor(last.substr(last.size() > 16 ? last.size() - 16 : 0), 10))
    Fail("the title screen did not arrive");
  door.Type("\r");
  if (!door.WaitFor("Round 1 (Payback is 1:1), Enter your choice:", 10))
    Fail("the menu prompt did not arrive");
  door.Pump(0.5);  // the prompt's own output settles
  const double cpu0 = StatCpuSeconds(door.pid());
  const double sched0 = SchedCpuSeconds(door.pid());
  const double wall0 = WallSeconds();
  door.Pump(kIdleSeconds);
  const double cpu = StatCpuSeconds(door.pid()) - cpu0;
  const double sched = SchedCpuSeconds(door.pid()) - sched0;
  const double wall = WallSeconds() - wall0;
  int status = 0;
  if (waitpid(door.pid(), &status, WNOHANG) != 0)
    Fail("the program left the menu prompt");
  char precise[32];
  std::snprintf(precise, sizeof precise, "%.3f", 100.0 * sched / wall);
  Figure("idle CPU of the program at the menu prompt", 100.0 * cpu / wall, 2, "% of one core",
         std::string("below 1 %; /proc utime+stime in 10 ms steps; the scheduler's own count: ") +
             precise + " %");
}

}  // namespace

static void Measure(int argc, char** argv) {
  if (argc != 3)
    Fail("usage: bench_program BRIXO_BINARY DATA_DIR");
  const fs::path binary = fs::absolute(argv[1]);
  const fs::path data = fs::absolute(argv[2]);
  IdleAtMenu(binary, data);
  StartUp(binary, data);
}

int main(int argc, char** argv) {
  return brixo::bench::Run([&] { Measure(argc, argv); });
}
