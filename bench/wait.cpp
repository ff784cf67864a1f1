// How the built program waits: the delay from a key to its echo, a flood of
// stray bytes at the menu, and what an idle menu prompt costs in system
// calls, wake-ups, CPU and bytes sent to the sysop's terminal.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench.h"
#include "bench/door.h"

namespace {

namespace fs = std::filesystem;
using namespace brixo::bench;

constexpr int kEchoSamples = 100;
constexpr size_t kFloodBytes = 64 * 1024;
// How long the flood may take before the measurement gives up on it.
constexpr double kFloodLimit = 30;
constexpr double kIdleSeconds = 8;
// With no console shown a node wakes only when something falls due: its
// wake-ups are counted over a minute.
constexpr double kQuietSeconds = 60;

std::string Ms(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ms", 1000.0 * seconds);
  return text;
}

// Keys typed into the percentage entry of a hand, each once the echo of the
// one before has come back: a digit echoes as itself, a Backspace as "\b \b".
void KeyToEcho(const fs::path& binary, const fs::path& data) {
  ScratchDir dir("echo");
  MakeDoorDirectory(data, dir.path());
  Door door(binary, dir.path());
  ReachMenu(door, data);
  door.Type("b");
  if (!door.WaitFor("Select a card", 5))
    Fail("the card question did not arrive");
  door.Type("1");
  if (!door.WaitFor("Enter Your Percentage Bet", 5))
    Fail("the percentage question did not arrive");
  door.Pump(0.3);
  std::vector<double> delays;
  for (int i = 0; i < kEchoSamples; ++i) {
    const bool digit = i % 2 == 0;
    const size_t from = door.received().size();
    const double typed = WallSeconds();
    door.Type(digit ? "5" : "\b");
    if (!door.WaitFor(digit ? "5" : "\b \b", 5, from))
      Fail("a key's echo did not arrive within 5 s");
    delays.push_back(WallSeconds() - typed);
  }
  Figure("key to echo in the percentage entry, median", 1000.0 * Median(delays), 2, "ms",
         "below 2 ms; " + std::to_string(kEchoSamples) + " keys, worst " +
             Ms(*std::max_element(delays.begin(), delays.end())));
}

// 64 KiB of bytes that are no menu key at the round 1 prompt, then "R": the
// time from the last byte written to the start of the redraw (its clear
// screen), which includes the prompt's 12-tick pause before erasing.
void Flood(const fs::path& binary, const fs::path& data) {
  ScratchDir dir("flood");
  MakeDoorDirectory(data, dir.path());
  Door door(binary, dir.path());
  ReachMenu(door, data);
  std::string bytes(kFloodBytes, 'x');
  bytes += 'R';
  const int fd = door.caller_fd();
  size_t done = 0;
  const double start = WallSeconds();
  double last_written = 0;
  while (done < bytes.size()) {
    if (WallSeconds() - start > kFloodLimit) {
      Figure("64 KiB flood at the menu then R: redraw after the last byte", -1, 0, "s",
             "within 1 s; not measured: after " + std::to_string(static_cast<int>(kFloodLimit)) +
                 " s the program had taken only " + std::to_string(done) + " of " +
                 std::to_string(bytes.size()) + " bytes");
      return;
    }
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 1) > 0) {
      const ssize_t n = write(fd, bytes.data() + done, std::min<size_t>(4096, bytes.size() - done));
      if (n > 0)
        done += static_cast<size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR)
        Fail("cannot write the flood");
    }
    last_written = WallSeconds();
    door.Pump(0);
  }
  const size_t from = door.received().size();
  if (!door.WaitFor("\x1b[2J", kFloodLimit, from)) {
    Figure("64 KiB flood at the menu then R: redraw after the last byte", -1, 0, "s",
           "within 1 s; not measured: no redraw within " +
               std::to_string(static_cast<int>(kFloodLimit)) + " s of the last byte");
    return;
  }
  const size_t at = door.received().find("\x1b[2J", from);
  Figure("64 KiB flood at the menu then R: redraw after the last byte",
         door.ArrivalOf(at) + door.start() - last_written, 3, "s",
         "within 1 s, the 12-tick pause before erasing included; the flood took " +
             Ms(last_written - start));
}

// System calls of a process over `seconds`, counted by strace; -1 without it.
struct SyscallCount {
  long long calls = -1;
  long long writes = 0;
};

SyscallCount CountSyscalls(Door& door, double seconds) {
  const fs::path out =
      fs::temp_directory_path() / ("brixo-bench-strace-" + std::to_string(getpid()));
  const pid_t tracer = fork();
  if (tracer < 0)
    Fail("fork");
  if (tracer == 0) {
    const std::string pid = std::to_string(door.pid());
    const std::string file = out.string();
    execlp("strace", "strace", "-q", "-c", "-f", "-o", file.c_str(), "-p", pid.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  door.Pump(0.3);  // strace attaches
  door.Pump(seconds);
  kill(tracer, SIGINT);
  int status = 0;
  waitpid(tracer, &status, 0);
  SyscallCount count;
  std::ifstream in(out);
  // A quiet process leaves strace's table empty, with no total line.
  if (in)
    count.calls = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;)
      words.push_back(w);
    // "% time seconds usecs/call calls [errors] syscall"
    if (words.size() < 5)
      continue;
    const std::string& name = words.back();
    long long calls = 0;
    try {
      calls = std::stoll(words[3]);
    } catch (...) {
      continue;
    }
    if (name == "total")
      count.calls = calls;
    if (name == "write")
      count.writes = calls;
  }
  std::error_code ignored;
  fs::remove(out, ignored);
  return count;
}

bool HaveStrace() {
  return std::system("command -v strace >/dev/null 2>&1") == 0;
}

void IdleCosts(const fs::path& binary, const fs::path& data, const char* name,
               DoorOptions options) {
  ScratchDir dir("idle");
  MakeDoorDirectory(data, dir.path(), options.local);
  Door door(binary, dir.path(), options);
  if (options.local) {
    // The local screen is the mirror on the program's own terminal.
    if (!door.WaitFor("Press", 10))
      Fail("the local title screen did not arrive");
    door.Pump(0.5);
    door.Type("\r");
    if (!door.WaitFor("Enter your choice", 10, 0))
      Fail("the local menu prompt did not arrive");
    door.Pump(1.0);
  } else {
    ReachMenu(door, data);
  }
  const long long switches0 = ContextSwitches(door.pid());
  const double cpu0 = SchedCpuSeconds(door.pid());
  const size_t console0 = options.local ? door.received().size() : door.console_bytes();
  const size_t reads0 = options.local ? door.reads().size() : door.console_reads();
  const bool shown = options.local || options.console;
  const double idle = shown ? kIdleSeconds : kQuietSeconds;
  const double wall0 = WallSeconds();
  door.Pump(idle);
  const double wall = WallSeconds() - wall0;
  const double switches = static_cast<double>(ContextSwitches(door.pid()) - switches0) / wall;
  const double cpu = (SchedCpuSeconds(door.pid()) - cpu0) / wall;
  const size_t console = (options.local ? door.received().size() : door.console_bytes()) - console0;
  const size_t reads = (options.local ? door.reads().size() : door.console_reads()) - reads0;
  if (!door.Running())
    Fail("the program left the menu prompt");

  const std::string where = std::string(" at the menu prompt, ") + name;
  char screen[96];
  std::snprintf(screen, sizeof screen, "; to the sysop's terminal %.0f bytes/s in %.1f reads/s",
                static_cast<double>(console) / wall, static_cast<double>(reads) / wall);
  if (HaveStrace()) {
    const SyscallCount count = CountSyscalls(door, idle);
    if (count.calls < 0)
      Fail("strace counted nothing (no permission to trace?)");
    char writes[48];
    std::snprintf(writes, sizeof writes, "; write() %.1f/s",
                  static_cast<double>(count.writes) / idle);
    Figure("system calls per second" + where, static_cast<double>(count.calls) / idle,
           shown ? 1 : 2, "/s",
           std::string("at most 10; strace -c -f over ") + std::to_string(static_cast<int>(idle)) +
               " s" + writes + (shown ? screen : ""));
  } else {
    std::fprintf(stderr, "bench: strace is missing; system calls%s not counted\n", where.c_str());
  }
  Figure("wake-ups per second" + where, switches, shown ? 1 : 3, "/s",
         std::string(shown ? "at most 10" : "at most 0.1") +
             "; context switches from /proc/<pid>/status over " +
             std::to_string(static_cast<int>(idle)) + " s" +
             std::string(shown && !HaveStrace() ? screen : ""));
  Figure("idle CPU" + where, 100.0 * cpu, 3, "% of one core",
         "below 0.1 %; the scheduler's nanosecond count");
}

}  // namespace

static void Measure(int argc, char** argv) {
  if (argc != 3)
    Fail("usage: bench_wait BRIXO_BINARY DATA_DIR");
  const fs::path binary = fs::absolute(argv[1]);
  const fs::path data = fs::absolute(argv[2]);
  const std::string only = std::getenv("BRIXO_BENCH_ONLY") ? std::getenv("BRIXO_BENCH_ONLY") : "";
  if (only.empty() || only == "echo")
    KeyToEcho(binary, data);
  if (only.empty() || only == "flood")
    Flood(binary, data);
  if (!only.empty() && only != "idle")
    return;
  IdleCosts(binary, data, "stdio with a mirror", {.console = true, .local = false});
  IdleCosts(binary, data, "stdio without a mirror", {.console = false, .local = false});
  IdleCosts(binary, data, "local", {.console = false, .local = true});
}

int main(int argc, char** argv) {
  return brixo::bench::Run([&] { Measure(argc, argv); });
}
