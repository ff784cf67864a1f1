// Whole visits in-process with the fake clock: the input is the caller's key
// stream, behind a small header that varies the visit.
//
//   byte 0   flags: bits 0-1 minutes left (30, 1, 2, 5); 2 no ANSI in the drop
//            file; 3 local mode, keys on the local keyboard; 4 the caller hangs
//            up; 5 a returning caller; 6 the visit starts just before
//            midnight; 7 a second visit the next day with the same keys
//   byte 1   with flag 4: seconds until the hang-up, halved
//   96 bytes with flag 5: the caller's record in the player file (its name
//            is replaced by the caller's)
//   rest     keys; 0xFF n pauses n * 2 seconds before the keys that follow
//
// Every visit must end (the clock is bounded), release the line, send nothing
// in local mode and leave a player file of whole records.
#include <poll.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "game/money.h"
#include "platform/fake.h"
#include "players/core/record.h"
#include "session/session.h"

namespace {

namespace fs = std::filesystem;
using brixo::fuzz::Check;

constexpr const char* kCaller = "Fuzz Caller";
constexpr int kMinutes[] = {30, 1, 2, 5};

struct DataFile {
  const char* name;
  std::string bytes;
};
std::vector<DataFile>* data_files = nullptr;

// A fake clock that fails the run when a visit outlives its time allowance.
class BoundedClock : public brixo::FakeClock {
 public:
  BoundedClock(double time_of_day, std::string date, double limit)
      : FakeClock(time_of_day, std::move(date)), limit_(limit) {}
  int Sleep(std::span<pollfd> fds, int ms) override {
    const int ready = FakeClock::Sleep(fds, ms);
    if (Elapsed() > limit_)
      brixo::fuzz::Fail("the visit did not end");
    return ready;
  }

 private:
  double limit_;
};

struct Plan {
  int minutes = 30;
  bool ansi = true;
  bool local = false;
  double hang_up_after = -1;
  bool returning = false;
  std::string record;  // 96 bytes when returning
  double time_of_day = 12 * 3600.0;
  bool twice = false;
  std::vector<std::pair<double, std::string>> keys;  // arrival time, bytes
};

Plan Parse(std::string_view in) {
  Plan p;
  const auto flags = in.empty() ? uint8_t{0} : static_cast<uint8_t>(in[0]);
  const auto hang = in.size() < 2 ? uint8_t{0} : static_cast<uint8_t>(in[1]);
  in.remove_prefix(std::min<size_t>(in.size(), 2));
  p.minutes = kMinutes[flags & 3];
  p.ansi = (flags & 4) == 0;
  p.local = (flags & 8) != 0;
  if (flags & 16)
    p.hang_up_after = hang * 2.0;
  if ((flags & 32) && in.size() >= brixo::kRecordSize) {
    p.returning = true;
    p.record = std::string(in.substr(0, brixo::kRecordSize));
    p.record.replace(0, brixo::kNameWidth, brixo::PadField(kCaller, brixo::kNameWidth));
    in.remove_prefix(brixo::kRecordSize);
  }
  if (flags & 64)
    p.time_of_day = 86400.0 - 90;
  p.twice = (flags & 128) != 0;
  double at = 0;
  std::string chunk;
  for (size_t i = 0; i < in.size(); ++i) {
    if (static_cast<uint8_t>(in[i]) == 0xFF && i + 1 < in.size()) {
      p.keys.emplace_back(at, std::exchange(chunk, {}));
      at += static_cast<uint8_t>(in[++i]) * 2.0;
    } else {
      chunk += in[i];
    }
  }
  p.keys.emplace_back(at, chunk);
  return p;
}

std::string DoorSys(const Plan& p) {
  // Lines 1-3 port, rate and data bits; 10 the name; 19 minutes; 20 graphics.
  return std::string(p.local ? "COM0:" : "COM1:") +
         "\r\n2400\r\n8\r\n1\r\nY\r\nY\r\nY\r\nY\r\nHere\r\n" + kCaller +
         "\r\nHere\r\n1\r\n1\r\n\r\n10\r\n1\r\n01-01-2026\r\n3600\r\n" + std::to_string(p.minutes) +
         "\r\n" + (p.ansi ? "GR" : "NG") + "\r\n";
}

void RunOne(const Plan& p, const std::string& date) {
  brixo::fuzz::WriteFile("door.sys", DoorSys(p));
  // The time allowance ends every visit; the slack covers the listing and
  // the prompts that follow the last key.
  const double pauses = p.keys.back().first;
  BoundedClock clock(p.time_of_day, date, p.minutes * 60.0 + pauses + 900);
  brixo::ScriptedKeyboard keyboard(clock);
  brixo::ScriptedLine line(clock);
  for (const auto& [at, bytes] : p.keys) {
    if (p.local)
      keyboard.Press(bytes, at);
    else
      line.Type(bytes, at);
  }
  if (p.hang_up_after >= 0)
    line.HangUp(p.hang_up_after);

  auto ctx = std::make_unique<brixo::Context>();
  ctx->io.clock = &clock;
  ctx->io.keyboard = &keyboard;
  ctx->command_tail = "door.sys";
  ctx->handlers.open_line = [&line](int) -> std::unique_ptr<brixo::Line> {
    return std::make_unique<brixo::BorrowedLine>(line);
  };
  const int status = brixo::RunVisit(*ctx);
  // For reading a failing input back: what the caller was sent.
  if (std::getenv("BRIXO_FUZZ_SHOW") != nullptr) {
    std::fprintf(stderr, "--- visit on %s, status %d, %.0f s:\n%s\n", date.c_str(), status,
                 clock.Elapsed(), line.Sent().c_str());
  }
  Check(status == 0, "exit status", std::to_string(status));
  Check(!line.IsOpen(), "line released");
  Check(!p.local || line.Sent().empty(), "sent to the port in local mode", line.Sent());
  const brixo::Console& console = ctx->io.console;
  Check(console.Row() >= 1 && console.Row() <= brixo::kRows && console.Col() >= 1 &&
            console.Col() <= brixo::kColumns,
        "local cursor");

  const std::string file = brixo::fuzz::ReadFile("buser.dat");
  Check(file.size() % brixo::kRecordSize == 0, "player file of whole records");
  Check(file.size() <= brixo::kRecordSize, "one caller, at most one record");
  if (file.empty())
    return;
  const brixo::PlayerRecord r = brixo::DecodeRecord(file);
  Check(r.Name == kCaller, "record name", r.Name);
  if (!p.returning)
    Check(r.Plays >= 0 && r.Plays <= 2, "visit count of a new caller", std::to_string(r.Plays));
  // Amounts the file gave are taken as they are; only sound ones must stay sound.
  bool trusted = true;
  if (p.returning) {
    const brixo::PlayerRecord given = brixo::DecodeRecord(p.record);
    trusted = brixo::IsValidAmount(given.Money) && brixo::IsValidAmount(given.Best);
  }
  if (trusted) {
    Check(brixo::IsValidAmount(r.Money), "saved money", r.Money);
    Check(brixo::IsValidAmount(r.Best), "saved best", r.Best);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  data_files = new std::vector<DataFile>;
  for (const char* name : {"brixoin.ans", "brixoin.asc", "brplayer.doc"}) {
    std::string bytes = brixo::fuzz::ReadFile(fs::path(BRIXO_SOURCE_DIR) / "data" / name);
    Check(!bytes.empty(), "shipped data file", name);
    data_files->push_back({name, std::move(bytes)});
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Plan plan = Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string dir = (brixo::fuzz::ScratchDir() / "visit-XXXXXX").string();
  Check(::mkdtemp(dir.data()) != nullptr, "visit directory");
  {
    const brixo::fuzz::InDirectory in(dir);
    for (const DataFile& f : *data_files)
      brixo::fuzz::WriteFile(f.name, f.bytes);
    if (plan.returning)
      brixo::fuzz::WriteFile("buser.dat", plan.record);
    RunOne(plan, "06-15-2026");
    if (plan.twice)
      RunOne(plan, "06-16-2026");
  }
  fs::remove_all(dir);
  return 0;
}
