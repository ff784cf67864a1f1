// The maintenance program's readers on a player file of 100,000 records: wall
// time and peak resident memory of the built brixo-sysop, median of 5 runs.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench.h"
#include "door/status.h"
#include "players/player_record.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kRuns = 5;

struct Measured {
  double ms = 0;
  double peak_mib = 0;
};

std::string PlayerFile() {
  using namespace brixo;
  std::string bytes;
  bytes.reserve(static_cast<size_t>(kRecords) * kRecordSize);
  for (int i = 1; i <= kRecords; ++i) {
    PlayerRecord r;
    r.Name = "Player " + std::to_string(i);
    r.AnsiFlag = 1;
    r.Plays = static_cast<int16_t>(i % 30);
    r.Money = std::to_string((i * 7919) % 100000) + (i % 3 == 0 ? ".5" : "");
    r.Best = std::to_string(100000 + i);
    r.LastDate = PackDate(6, static_cast<int16_t>(1 + i % 28), 2026);
    const auto record = EncodeRecord(r);
    bytes.append(record.data(), record.size());
  }
  return bytes;
}

// One run of the program with its output thrown away.
Measured RunOnce(const std::string& program, const std::string& dir,
                 const std::vector<std::string>& args) {
  std::vector<std::string> argv_s = {program, "-d", dir};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_s)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const double start = brixo::bench::WallSeconds();
  const pid_t pid = fork();
  if (pid < 0)
    brixo::bench::Fail("fork failed");
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    brixo::bench::Fail("brixo-sysop " + args[0] + " failed");
  return {(brixo::bench::WallSeconds() - start) * 1000.0,
          static_cast<double>(usage.ru_maxrss) / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
  return brixo::bench::Run([&] {
    if (argc < 2)
      brixo::bench::Fail("usage: bench_sysop PATH-OF-BRIXO-SYSOP");
    const std::string program = argv[1];
    brixo::bench::ScratchDir dir("sysop");
    brixo::bench::WriteFile(dir.path() / "buser.dat", PlayerFile());
    brixo::bench::WriteFile(dir.path() / "brixo.dat", std::string("\x06\x00", 2));
    const std::vector<std::vector<std::string>> commands = {
        {"list"}, {"list", "--json"}, {"check"}, {"bulletin", "--ansi"}};
    for (const auto& command : commands) {
      std::vector<double> ms, mib;
      for (int i = 0; i < kRuns; ++i) {
        const Measured m = RunOnce(program, dir.path().string(), command);
        ms.push_back(m.ms);
        mib.push_back(m.peak_mib);
      }
      std::string name = "brixo-sysop";
      for (const std::string& a : command)
        name += " " + a;
      brixo::bench::Figure(name + " of 100000 records", brixo::bench::Median(ms), 0, "ms",
                           "well below 1000 ms");
      brixo::bench::Figure(name + " of 100000 records: peak resident memory",
                           brixo::bench::Median(mib), 1, "MiB", "bounded; the file is 9.2 MiB");
    }
  });
}
