// The maintenance program's readers on a player file of 100,000 records: wall
// time and peak resident memory of the built brixo-sysop, median of 5 runs;
// then list and check on 1,000,000 records, whose memory must stay the same.
// With BRIXO_BENCH_HUGE=1, every command once on 1,000,000 and on 10,000,000
// records (a 916 MiB file of real records; about 3 GB of disk at the reset's
// peak, and a few minutes): each within 10 s, with the same peak at both sizes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "door/status.h"
#include "players/core/days.h"
#include "players/core/record.h"

namespace {

struct Measured {
  double ms = 0;
  double peak_mib = 0;
};

// The caller of the last record of the big runs, who played today, so that
// allow has a record to change.
constexpr const char* kLastCaller = "Last Caller";

uint16_t PackedToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return brixo::PackDate(static_cast<int16_t>(local.tm_mon + 1),
                         static_cast<int16_t>(local.tm_mday),
                         static_cast<int16_t>(local.tm_year + 1900));
}

// Written a block at a time, so that the parent never holds the file; with
// `last` the final record is that caller's.
void WritePlayerFile(const std::filesystem::path& path, int records, bool last) {
  using namespace brixo;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string bytes;
  for (int i = 1; i <= records; ++i) {
    PlayerRecord r;
    r.Name = "Player " + std::to_string(i);
    r.AnsiFlag = 1;
    r.Plays = static_cast<int16_t>(i % 30);
    r.Money = std::to_string((int64_t{i} * 7919) % 100000) + (i % 3 == 0 ? ".5" : "");
    r.Best = std::to_string(100000 + i);
    r.LastDate = PackDate(6, static_cast<int16_t>(1 + i % 28), 2026);
    if (last && i == records) {
      r.Name = kLastCaller;
      r.LastDate = PackedToday();
    }
    const auto record = EncodeRecord(r);
    bytes.append(record.data(), record.size());
    if (bytes.size() >= (size_t{1} << 20) || i == records) {
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.clear();
    }
  }
  out.close();
  // On the disk before the first run, so that no run pays for the writeback
  // of the benchmark's own gigabyte.
  const int fd = open(path.c_str(), O_RDONLY);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0)
    close(fd);
  if (!out || !synced)
    brixo::bench::Fail("cannot write " + path.string());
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
    struct Size {
      int records;
      int runs;
      std::vector<std::vector<std::string>> commands;
      bool huge = false;  // every command, against the 10 s target
    };
    std::vector<Size> sizes = {
        {100000, 5, {{"list"}, {"list", "--json"}, {"check"}, {"bulletin", "--ansi"}}},
        {1000000, 3, {{"list"}, {"check"}}},
    };
    if (const char* huge = std::getenv("BRIXO_BENCH_HUGE"); huge != nullptr && *huge == '1') {
      // Readers first; the writers after them, each leaving a sound file of
      // the same records for the next (remove, the last, takes the last record).
      const std::vector<std::vector<std::string>> every = {
          {"list"},
          {"list", "--json"},
          {"list", "--csv"},
          {"list", "--sort", "name"},
          {"list", "--sort", "plays"},
          {"list", "--sort", "best"},
          {"list", "--sort", "date"},
          {"check"},
          {"show", kLastCaller},
          {"bulletin", "--ansi"},
          {"bulletin", "--html"},
          {"repair"},
          {"set", kLastCaller, "money", "5"},
          {"allow", kLastCaller},
          {"reset", "--yes"},
          {"remove", kLastCaller, "--yes"},
      };
      sizes.push_back({1000000, 1, every, true});
      sizes.push_back({10000000, 1, every, true});
    }
    for (const Size& size : sizes) {
      brixo::bench::ScratchDir dir("sysop");
      WritePlayerFile(dir.path() / "buser.dat", size.records, size.huge);
      brixo::bench::WriteFile(dir.path() / "brixo.dat", std::string("\x06\x00", 2));
      const std::string records = std::to_string(size.records);
      char file_mib[32];
      std::snprintf(file_mib, sizeof file_mib, "%.1f",
                    static_cast<double>(size.records) * brixo::kRecordSize / (1024.0 * 1024.0));
      for (const auto& command : size.commands) {
        std::vector<double> ms, mib;
        for (int i = 0; i < size.runs; ++i) {
          const Measured m = RunOnce(program, dir.path().string(), command);
          ms.push_back(m.ms);
          mib.push_back(m.peak_mib);
        }
        std::string name = "brixo-sysop";
        for (const std::string& a : command)
          name += " " + a;
        brixo::bench::Figure(name + " of " + records + " records", brixo::bench::Median(ms), 0,
                             "ms",
                             size.huge                ? "below 10000 ms"
                             : size.records <= 100000 ? "well below 1000 ms"
                                                      : "about ten times the 100000 records");
        brixo::bench::Figure(
            name + " of " + records + " records: peak resident memory", brixo::bench::Median(mib),
            1, "MiB",
            std::string("bounded, the same at any size; the file is ") + file_mib + " MiB");
      }
    }
  });
}
