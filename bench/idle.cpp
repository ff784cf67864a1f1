// CPU that a prompt costs while nobody types: GetInput with the real clock
// and the caller on a pipe, answered by a key that comes ten seconds later.
#include <ctime>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench.h"
#include "door/status.h"
#include "platform/line_stdio.h"
#include "platform/pc_colour.h"
#include "term/fossil.h"
#include "term/input.h"

namespace {

constexpr time_t kIdleSeconds = 10;

}  // namespace

static void Measure() {
  using namespace brixo;
  int input[2];
  int output[2];
  if (pipe(input) != 0 || pipe(output) != 0)
    bench::Fail("pipe");

  RealClock clock;
  NoKeyboard keyboard;
  auto ctx = std::make_unique<Context>();
  ctx->io.clock = &clock;
  ctx->io.keyboard = &keyboard;
  ctx->session.CallerName = "Idle Caller";
  ctx->session.AnsiEnabled = 1;
  ctx->session.MinutesLeft = 60;
  StartSessionClock(*ctx);
  InstallStatusLine(*ctx);
  // The write end of the input stays open: a silent caller, not a hung-up one.
  ctx->io.line = std::make_unique<StdioLine>(input[0], output[1]);
  if (!ctx->io.line->Open())
    bench::Fail("the pipe line does not open");
  FossilStatus(*ctx);

  std::string keys = "x";
  const double wall0 = bench::WallSeconds();
  const double cpu0 = bench::CpuSeconds();
  // The caller is another process, so its sleep costs this one nothing.
  const pid_t caller = fork();
  if (caller == 0) {
    timespec pause{kIdleSeconds, 0};
    while (nanosleep(&pause, &pause) != 0) {
    }
    const char key = 'x';
    _exit(write(input[1], &key, 1) == 1 ? 0 : 1);
  }
  if (caller < 0)
    bench::Fail("fork");
  const int16_t abort = GetInput(*ctx, kWhite, kBlack, "Waiting:", keys, 60, 0);
  const double cpu = bench::CpuSeconds() - cpu0;
  const double wall = bench::WallSeconds() - wall0;
  waitpid(caller, nullptr, 0);
  if (abort != kAnswered || wall < static_cast<double>(kIdleSeconds))
    bench::Fail("GetInput did not wait for the late key");
  bench::Figure("idle CPU in GetInput on a pipe, real clock", 100.0 * cpu / wall, 3,
                "% of one core", "below 1 %");
  ctx->io.line->Close();
}

int main() {
  return brixo::bench::Run([&] { Measure(); });
}
