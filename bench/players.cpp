// The player file at the size of a big board: admission, the save and the
// monthly reset against 100,000 records.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench/bench.h"
#include "door/status.h"
#include "platform/fake.h"
#include "players/admission.h"
#include "players/player_record.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kRuns = 5;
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

  // Milliseconds of one admission; fails unless it gives the record expected.
  double Admit(int32_t expected_record) {
    const double start = brixo::bench::WallSeconds();
    try {
      brixo::AdmitPlayer(*ctx);
    } catch (const WayOutTaken&) {
      brixo::bench::Fail("the caller was not admitted");
    }
    const double ms = 1000.0 * (brixo::bench::WallSeconds() - start);
    if (ctx->game.RecordNumber != expected_record)
      brixo::bench::Fail("admission found the wrong record");
    return ms;
  }
};

std::string PlayerFile() {
  using namespace brixo;
  std::string bytes;
  bytes.reserve(static_cast<size_t>(kRecords) * kRecordSize);
  for (int i = 1; i < kRecords; ++i) {
    const auto day = static_cast<int16_t>(1 + i % 28);
    bytes += bench::RecordBytes("Player " + std::to_string(i), PackDate(5, day, 2026));
  }
  // Played yesterday, so admitted without a question.
  bytes += bench::RecordBytes(kLastCaller, PackDate(6, 14, 2026));
  return bytes;
}

void RestoreTail(const std::string& file) {
  const int fd = open(brixo::kPlayerFile, O_WRONLY);
  const size_t at = file.size() - brixo::kRecordSize;
  const bool done =
      fd >= 0 && pwrite(fd, file.data() + at, brixo::kRecordSize, static_cast<off_t>(at)) ==
                     static_cast<ssize_t>(brixo::kRecordSize);
  if (fd >= 0)
    close(fd);
  if (!done)
    brixo::bench::Fail("cannot restore the last record");
}

}  // namespace

static void Measure() {
  using namespace brixo;
  bench::ScratchDir dir("players");
  bench::InDirectory here(dir.path());
  const std::string file = PlayerFile();
  bench::WriteFile(kPlayerFile, file);
  const std::string records = std::to_string(kRecords);

  std::vector<double> admit;
  std::vector<double> save;
  for (int i = 0; i < kRuns; ++i) {
    Admission visit(kLastCaller);
    admit.push_back(visit.Admit(kRecords));
    const double start = bench::WallSeconds();
    if (!SavePlayer(*visit.ctx))
      bench::Fail("the save failed");
    save.push_back(1000.0 * (bench::WallSeconds() - start));
    // The save dated the record today; yesterday's visit again for the next run.
    RestoreTail(file);
  }
  bench::Figure("admission of the last caller of " + records + " records", bench::Median(admit), 2,
                "ms", "below 50 ms");
  bench::Figure("save of the record at " + records, bench::Median(save), 3, "ms", "none set");

  std::vector<double> admit_new;
  for (int i = 0; i < kRuns; ++i) {
    Admission visit("Brand New Caller");
    visit.line->Type("y");
    admit_new.push_back(visit.Admit(kRecords + 1));
    // Back to the same file for the next run.
    if (truncate(kPlayerFile, static_cast<off_t>(file.size())) != 0)
      bench::Fail("truncate");
  }
  bench::Figure("admission of a new caller after " + records + " records", bench::Median(admit_new),
                2, "ms", "below 50 ms; his one question answered at once");

  std::vector<double> reset;
  for (int i = 0; i < 3; ++i) {
    Admission visit(kLastCaller);
    const double start = bench::WallSeconds();
    if (!MonthlyReset(*visit.ctx))
      bench::Fail("the monthly reset failed");
    reset.push_back(1000.0 * (bench::WallSeconds() - start));
  }
  const std::string after = bench::ReadFile(kPlayerFile);
  if (after.size() != file.size() ||
      DecodeRecord(std::string_view(after).substr(after.size() - kRecordSize)).Money != "0") {
    bench::Fail("the monthly reset did not clear the file");
  }
  bench::Figure("monthly reset of " + records + " records", bench::Median(reset), 1, "ms",
                "below 1000 ms");
}

int main() {
  return brixo::bench::Run([&] { Measure(); });
}
