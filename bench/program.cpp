// The built program as a BBS runs it: the caller on a pseudo-terminal, the
// sysop's console on a second one. Measures the start-up to the caller's
// first bytes and the CPU the program uses while it waits at the menu.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "bench/bench.h"
#include "bench/door.h"

namespace {

namespace fs = std::filesystem;
using brixo::bench::BesidesPause;
using brixo::bench::Door;
using brixo::bench::Fail;
using brixo::bench::Figure;
using brixo::bench::MakeDoorDirectory;
using brixo::bench::ReachMenu;
using brixo::bench::SchedCpuSeconds;
using brixo::bench::StatCpuSeconds;
using brixo::bench::WallSeconds;

// With an odd count the median is the time of one real run, and a single slow start does not move
// it.
constexpr int kStartRuns = 5;
// Long enough for the coarse counter: one 10 ms step over 10 s is 0.1 % of a core, a tenth of the
// 1 % target.
constexpr double kIdleSeconds = 10;

// The first 24 bytes of the title file serve as the needle that StartUp looks for in the caller's
// stream.
std::string TitleStart(const fs::path& data) {
  return brixo::bench::ReadFile(data / "brixoin.ans").substr(0, 24);
}

void StartUp(const fs::path& binary, const fs::path& data) {
  const std::string title = TitleStart(data);
  std::vector<double> first;
  std::vector<double> shown;
  std::vector<double> besides;
  std::vector<double> cpu;
  for (int run = 0; run < kStartRuns; ++run) {
    // A new directory and a new process for each run, so that no run finds files an earlier one
    // left.
    brixo::bench::ScratchDir dir("start");
    MakeDoorDirectory(data, dir.path());
    Door door(binary, dir.path());
    // Negative means not sampled yet; the loop takes the reading once, after the first pump that
    // leaves bytes received.
    double cpu_at_title = -1;
    while (door.received().find(title) == std::string::npos) {
      if (WallSeconds() - door.start() > 10)
        Fail("the title screen did not arrive within 10 s");
      // Short slices bring control back about every millisecond for the deadline, the search and
      // the CPU sample.
      door.Pump(0.001);
      if (cpu_at_title < 0 && !door.received().empty())
        cpu_at_title = SchedCpuSeconds(door.pid());
    }
    if (door.received()[0] != '\x1b')
      Fail("the caller's first byte is not an escape");
    // A negative time means no console output; it must be ruled out before BesidesPause takes it
    // as a time.
    if (door.console_first() < 0)
      Fail("the console showed nothing before the title");
    // ArrivalOf turns a byte offset into seconds since door.start(). A title at 0.7 s is shown as
    // 700 ms, while BesidesPause gets door.start() + 0.7, back on the WallSeconds clock.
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
         "ms", "below 50 ms; " + runs);
  Figure("start-up CPU to the title screen's first byte", Median(cpu), 1, "ms",
         "below 50 ms; " + runs);
}

void IdleAtMenu(const fs::path& binary, const fs::path& data) {
  brixo::bench::ScratchDir dir("idle");
  MakeDoorDirectory(data, dir.path());
  Door door(binary, dir.path());
  ReachMenu(door, data);
  // Both counters are running totals, so start-up and the way to the menu drop out by subtraction.
  const double cpu0 = StatCpuSeconds(door.pid());
  const double sched0 = SchedCpuSeconds(door.pid());
  const double wall0 = WallSeconds();
  door.Pump(kIdleSeconds);
  const double cpu = StatCpuSeconds(door.pid()) - cpu0;
  const double sched = SchedCpuSeconds(door.pid()) - sched0;
  // The measured time is the divisor, since the pump may last a little longer than asked.
  const double wall = WallSeconds() - wall0;
  int status = 0;
  // With WNOHANG, 0 means the child still runs; its pid or -1 fails the benchmark before any
  // figure is printed.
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
  // Absolute paths stay valid whatever directory the program is started in.
  const fs::path binary = fs::absolute(argv[1]);
  const fs::path data = fs::absolute(argv[2]);
  IdleAtMenu(binary, data);
  StartUp(binary, data);
}

int main(int argc, char** argv) {
  return brixo::bench::Run([&] { Measure(argc, argv); });
}
