// The player file at the size of a big board: admission, the save, the
// listing and the monthly reset against 100,000 records, and admission, the
// listing and the reset against a sparse 2 GB file. Time and the resident
// memory high-water mark of each; every measured operation runs in a child
// process of its own, so its peak is its own and the parent stays small.
// With BRIXO_BENCH_HUGE=1 also admission, the listing and the reset against
// 10,000,000 real records (916 MiB, read from the page cache; about 2 GB of
// disk at the reset's peak and half a minute more).
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench.h"
#include "door/status.h"
#include "platform/fake.h"
#include "players/admission.h"
#include "players/highscores.h"
#include "players/core/record.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kHugeRecords = 10000000;
constexpr int kRuns = 5;
// Just under 2 GiB of whole records; all but the first and the last are holes.
constexpr int64_t kSparseRecords = 22369621;
constexpr const char* kLastCaller = "Last Caller";
constexpr const char* kDate = "06-15-2026";

struct WayOutTaken {};

// A visit's state just before admission: the line open, the caller known.
struct Admission {
  brixo::FakeClock clock{12 * 3600.0, kDate};
  brixo::NoKeyboard keyboard;
  std::unique_ptr<brixo::Context> ctx = std::make_unique<brixo::Context>();
  brixo::ScriptedLine* line = nullptr;

  explicit Admission(const std::string& name) {
    using namespace brixo;
    ctx->io.clock = &clock;
    ctx->io.keyboard = &keyboard;
    ctx->session.CallerName = name;
    ctx->session.AnsiEnabled = 1;
    ctx->session.MinutesLeft = 60;
    auto scripted = std::make_unique<ScriptedLine>(clock);
    scripted->Open();
    line = scripted.get();
    ctx->io.line = std::move(scripted);
    ctx->LineStatus = kStatusCarrier | kStatusHoldingEmpty | kStatusShiftEmpty;
    ctx->handlers.exit_to_bbs = [] { throw WayOutTaken{}; };
    ctx->handlers.leave_without_saving = [] { throw WayOutTaken{}; };
    ctx->handlers.critical_error_exit = [] { throw WayOutTaken{}; };
  }

  // Fails unless admission gives the record expected.
  void Admit(int32_t expected_record) {
    try {
      brixo::AdmitPlayer(*ctx);
    } catch (const WayOutTaken&) {
      brixo::bench::Fail("the caller was not admitted");
    }
    if (ctx->game.RecordNumber != expected_record)
      brixo::bench::Fail("admission found the wrong record");
  }
};

struct Sample {
  double ms = 0;
  double peak_mb = 0;  // resident high-water mark of the child
};

// Runs `body` in a child process and returns its time and resident peak; a
// body that throws or dies fails the benchmark. The parent holds no file
// contents, so the child's peak is what the operation itself needed.
Sample InChild(const std::function<void()>& body) {
  int report[2];
  if (pipe(report) != 0)
    brixo::bench::Fail("pipe");
  const pid_t pid = fork();
  if (pid < 0)
    brixo::bench::Fail("fork");
  if (pid == 0) {
    close(report[0]);
    // The peak so far is the parent's; start counting from what is resident now.
    if (const int fd = open("/proc/self/clear_refs", O_WRONLY); fd >= 0) {
      (void)!write(fd, "5", 1);
      close(fd);
    }
    double ms = -1;
    try {
      const double start = brixo::bench::WallSeconds();
      body();
      ms = 1000.0 * (brixo::bench::WallSeconds() - start);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "benchmark failed: the operation ended the visit\n");
    }
    const bool sent = write(report[1], &ms, sizeof ms) == static_cast<ssize_t>(sizeof ms);
    _exit(ms >= 0 && sent ? 0 : 1);
  }
  close(report[1]);
  double ms = -1;
  const bool got = read(report[0], &ms, sizeof ms) == static_cast<ssize_t>(sizeof ms);
  close(report[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      !got) {
    brixo::bench::Fail("the measured operation failed or died");
  }
  return {ms, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

Sample MedianOf(int runs, const std::function<void()>& before, const std::function<void()>& body) {
  std::vector<double> ms;
  std::vector<double> peak;
  for (int i = 0; i < runs; ++i) {
    if (before)
      before();
    const Sample s = InChild(body);
    ms.push_back(s.ms);
    peak.push_back(s.peak_mb);
  }
  return {brixo::bench::Median(ms), brixo::bench::Median(peak)};
}

void Report(const std::string& what, const Sample& s, int decimals, const std::string& target) {
  brixo::bench::Figure(what, s.ms, decimals, "ms", target);
  brixo::bench::Figure(what + ", resident peak", s.peak_mb, 1, "MB", "below 8 MB");
}

// Written record by record, so that the parent never holds the file.
void WritePlayerFile(const std::string& last, int records = kRecords) {
  using namespace brixo;
  const int fd = open(kPlayerFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    bench::Fail("cannot create the player file");
  std::string block;
  for (int i = 1; i < records; ++i) {
    const auto day = static_cast<int16_t>(1 + i % 28);
    std::string record = bench::RecordBytes("Player " + std::to_string(i), PackDate(5, day, 2026));
    // Money in every record, so that the listing compares amounts throughout.
    record.replace(44, 8, std::to_string(10000000 + i));
    block += record;
    if (block.size() >= (size_t{1} << 20) || i + 1 == records) {
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
        bench::Fail("cannot write the player file");
      block.clear();
    }
  }
  if (write(fd, last.data(), last.size()) != static_cast<ssize_t>(last.size()))
    bench::Fail("cannot write the player file");
  close(fd);
}

// Reads the whole file once, so that what follows reads from the page cache.
void WarmCache() {
  const int fd = open(brixo::kPlayerFile, O_RDONLY);
  std::string block(size_t{1} << 20, '\0');
  while (fd >= 0 && read(fd, block.data(), block.size()) > 0) {
  }
  if (fd >= 0)
    close(fd);
}

// A 2 GB file of holes with one caller at the start and one at the end.
void WriteSparseFile(const std::string& last) {
  using namespace brixo;
  const int fd = open(kPlayerFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string first = bench::RecordBytes("First Caller", PackDate(5, 2, 2026));
  const auto end = static_cast<off_t>(kSparseRecords * static_cast<int64_t>(kRecordSize));
  if (fd < 0 || pwrite(fd, first.data(), first.size(), 0) != static_cast<ssize_t>(first.size()) ||
      pwrite(fd, last.data(), last.size(), end - static_cast<off_t>(kRecordSize)) !=
          static_cast<ssize_t>(last.size())) {
    bench::Fail("cannot write the sparse player file");
  }
  close(fd);
}

void RestoreTail(const std::string& last) {
  const int fd = open(brixo::kPlayerFile, O_WRONLY);
  const off_t size = fd >= 0 ? lseek(fd, 0, SEEK_END) : -1;
  const bool done =
      size >= static_cast<off_t>(brixo::kRecordSize) &&
      pwrite(fd, last.data(), last.size(), size - static_cast<off_t>(brixo::kRecordSize)) ==
          static_cast<ssize_t>(last.size());
  if (fd >= 0)
    close(fd);
  if (!done)
    brixo::bench::Fail("cannot restore the last record");
}

off_t FileLength() {
  struct stat st {};
  if (stat(brixo::kPlayerFile, &st) != 0)
    brixo::bench::Fail("no player file");
  return st.st_size;
}

std::string LastRecord() {
  std::string bytes(brixo::kRecordSize, '\0');
  const int fd = open(brixo::kPlayerFile, O_RDONLY);
  const off_t at = FileLength() - static_cast<off_t>(brixo::kRecordSize);
  const bool done =
      fd >= 0 && pread(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
  if (fd >= 0)
    close(fd);
  if (!done)
    brixo::bench::Fail("cannot read the last record");
  return bytes;
}

void ShowListing() {
  Admission visit(kLastCaller);
  brixo::ShowHighScores(*visit.ctx);
  if (visit.ctx->io.console.RowText(9).find("1.") == std::string::npos &&
      visit.ctx->io.console.RowText(9).find("None today") == std::string::npos) {
    brixo::bench::Fail("the listing shows no leaders");
  }
}

void Reset() {
  Admission visit(kLastCaller);
  if (!brixo::MonthlyReset(*visit.ctx))
    brixo::bench::Fail("the monthly reset failed");
}

}  // namespace

static void Measure() {
  using namespace brixo;
  bench::ScratchDir dir("players");
  bench::InDirectory here(dir.path());
  // Played yesterday, so admitted without a question.
  const std::string last = bench::RecordBytes(kLastCaller, PackDate(6, 14, 2026));
  WritePlayerFile(last);
  const off_t length = FileLength();
  const std::string records = std::to_string(kRecords);

  const Sample admit = MedianOf(kRuns, nullptr, [] {
    Admission visit(kLastCaller);
    visit.Admit(kRecords);
  });
  Report("admission of the last caller of " + records + " records", admit, 2, "below 50 ms");

  // The save dates the record today; yesterday's visit again for the next run.
  std::vector<double> saves;
  for (int i = 0; i < kRuns; ++i) {
    Admission visit(kLastCaller);
    visit.Admit(kRecords);
    const double start = bench::WallSeconds();
    if (SavePlayer(*visit.ctx) != SaveResult::kSaved)
      bench::Fail("the save failed");
    saves.push_back(1000.0 * (bench::WallSeconds() - start));
    RestoreTail(last);
  }
  bench::Figure("save of the record at " + records, bench::Median(saves), 3, "ms", "none set");

  const Sample admit_new = MedianOf(
      kRuns,
      [&] {
        if (truncate(kPlayerFile, length) != 0)
          bench::Fail("truncate");
      },
      [&] {
        Admission visit("Brand New Caller");
        visit.line->Type("y");
        visit.Admit(kRecords + 1);
      });
  if (truncate(kPlayerFile, length) != 0)
    bench::Fail("truncate");
  Report("admission of a new caller after " + records + " records", admit_new, 2,
         "below 50 ms; his one question answered at once");

  Report("listing of " + records + " records", MedianOf(kRuns, nullptr, ShowListing), 2,
         "grows linearly with the file");
  Report("monthly reset of " + records + " records", MedianOf(3, nullptr, Reset), 1,
         "below 1000 ms");
  if (FileLength() != length || DecodeRecord(LastRecord()).Money != "0")
    bench::Fail("the monthly reset did not clear the file");

  // The sparse 2 GB file: each operation once (the reset writes 2 GB).
  WriteSparseFile(last);
  const std::string sparse = "a sparse 2 GB file";
  Report("admission of the last caller of " + sparse, InChild([] {
           Admission visit(kLastCaller);
           visit.Admit(static_cast<int32_t>(kSparseRecords));
         }),
         0, "grows linearly with the file");
  Report("listing of " + sparse, InChild(ShowListing), 0, "grows linearly with the file");
  Report("monthly reset of " + sparse, InChild(Reset), 0, "grows linearly with the file");
  if (FileLength() != static_cast<off_t>(kSparseRecords * static_cast<int64_t>(kRecordSize)))
    bench::Fail("the monthly reset changed the file's length");

  const char* huge = std::getenv("BRIXO_BENCH_HUGE");
  if (huge == nullptr || *huge != '1')
    return;
  WritePlayerFile(last, kHugeRecords);
  WarmCache();
  const std::string big = std::to_string(kHugeRecords) + " records";
  Report("admission of the last caller of " + big + ", from the page cache",
         MedianOf(3, nullptr,
                  [] {
                    Admission visit(kLastCaller);
                    visit.Admit(kHugeRecords);
                  }),
         0, "below 1000 ms");
  Report("listing of " + big, InChild(ShowListing), 0, "grows linearly with the file");
  Report("monthly reset of " + big, InChild(Reset), 0, "grows linearly with the file");
  if (FileLength() != static_cast<off_t>(kHugeRecords * static_cast<int64_t>(kRecordSize)) ||
      DecodeRecord(LastRecord()).Money != "0")
    bench::Fail("the monthly reset did not clear the file");
}

int main() {
  return brixo::bench::Run([&] { Measure(); });
}
