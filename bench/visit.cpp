// CPU for a whole visit of eight rounds, in-process on the fake clock: its
// pauses and waits cost nothing, so what remains is the program's own work.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "platform/fake.h"
#include "session/session.h"

namespace {

constexpr int kVisits = 20;

// A new caller agrees and dismisses the title, then bets on one card per
// round within each round's limits, and dismisses the pause before leaving.
std::string EightRounds() {
  std::string keys = "y\r";
  const char* percents[] = {"3", "6", "9", "12", "15", "18", "21", "30"};
  for (int round = 0; round < 8; ++round) {
    keys += 'b';
    keys += static_cast<char>('1' + round);
    keys += percents[round];
    keys += "\r\r";
  }
  return keys + " ";
}

}  // namespace

static void Measure(int argc, char** argv) {
  using namespace brixo;
  if (argc != 2)
    bench::Fail("usage: bench_visit DATA_DIR");
  bench::ScratchDir dir("visit");
  bench::CopyDoorFiles(std::filesystem::absolute(argv[1]), dir.path());
  bench::WriteFile(dir.path() / "door.sys", bench::DoorSys("Eight Rounds"));
  bench::InDirectory here(dir.path());
  const std::string keys = EightRounds();

  std::vector<double> cpu;
  for (int i = 0; i < kVisits; ++i) {
    // Each visit is the caller's first: the player file starts empty.
    std::filesystem::remove("buser.dat");
    FakeClock clock;
    NoKeyboard keyboard;
    ScriptedLine line(clock);
    line.Type(keys);
    auto ctx = std::make_unique<Context>();
    ctx->io.clock = &clock;
    ctx->io.keyboard = &keyboard;
    ctx->command_tail = "door.sys";
    ctx->handlers.open_line = [&](int) { return std::make_unique<BorrowedLine>(line); };
    const double cpu0 = bench::CpuSeconds();
    RunVisit(*ctx);
    cpu.push_back(bench::CpuSeconds() - cpu0);
    if (ctx->game.Round != 8 ||
        line.Sent().find("Saving your information and returning to BBS!") == std::string::npos) {
      bench::Fail("the scripted visit did not play eight rounds");
    }
  }
  bench::Figure("CPU for a scripted eight-round visit, fake clock", 1000.0 * bench::Median(cpu), 2,
                "ms", "none set; median of 20 visits");
}

int main(int argc, char** argv) {
  return brixo::bench::Run([&] { Measure(argc, argv); });
}
