// How the caller's output leaves the program: write() calls and bytes for a
// screen of coloured lines and for the first board of a visit, each write
// seen as one packet of a SOCK_SEQPACKET socket. Both run on the fake clock.
#include <filesystem>
#include <functional>
#include <span>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "bench/bench.h"
#include "platform/fake.h"
#include "platform/line_stdio.h"
#include "platform/pc_colour.h"
#include "session/session.h"
#include "term/fossil.h"
#include "term/output.h"

namespace {

using brixo::bench::Figure;

struct Capture {
  std::string bytes;
  std::vector<std::pair<size_t, size_t>> writes;  // offset and length of each
};

// Writes that carry at least one byte of [begin, end).
size_t WritesOver(const Capture& capture, size_t begin, size_t end) {
  size_t n = 0;
  for (const auto& [offset, length] : capture.writes) {
    if (offset < end && offset + length > begin)
      ++n;
  }
  return n;
}

void Report(std::string_view what, size_t writes, std::string_view wire, std::string_view minimal) {
  Figure(std::string(what) + ", write() calls", static_cast<double>(writes), 0, "writes", "a few");
  std::string unit = "bytes, ";
  if (wire == minimal) {
    unit += "identical to the minimal stream";
  } else {
    const auto diff = std::mismatch(wire.begin(), wire.end(), minimal.begin(), minimal.end());
    unit +=
        "differing from the minimal stream at byte " + std::to_string(diff.first - wire.begin());
  }
  Figure(std::string(what) + ", bytes", static_cast<double>(wire.size()), 0, unit,
         "no more than the minimal stream of " + std::to_string(minimal.size()) + " bytes");
}

// 24 lines of 79 characters, so each ends in CR LF. The colours cycle so that
// every kind of change occurs: first colours, bright, same pair, blink, a
// reset, a background change. Each pair comes with the escape that must bring
// the terminal to it from the pair before.
struct Shade {
  int16_t fg;
  int16_t bg;
  const char* escape;
};
// The first pair's escape follows the last pair; the first line instead names
// both colours.
constexpr Shade kCycle[] = {
    {brixo::kLightGrey, brixo::kBlack, "\x1b[0;37;40m"},
    {brixo::kYellow, brixo::kBlack, "\x1b[1;33m"},
    {brixo::kYellow, brixo::kBlack, ""},
    {brixo::Blinking(brixo::kYellow), brixo::kBlack, "\x1b[5;33m"},
    {brixo::kLightCyan, brixo::kBlack, "\x1b[0;1;36;40m"},
    {brixo::kLightGrey, brixo::kBlue, "\x1b[0;37;44m"},
    {brixo::kWhite, brixo::kBlue, "\x1b[1;37m"},
    {brixo::kLightGreen, brixo::kBlack, "\x1b[32;40m"},
};
constexpr int kScreenLines = 24;

void ScreenOfLines() {
  using namespace brixo;
  bench::PacketPair packets;
  int input[2];
  if (pipe(input) != 0)
    bench::Fail("pipe");
  FakeClock clock;
  NoKeyboard keyboard;
  auto ctx = std::make_unique<Context>();
  ctx->io.clock = &clock;
  ctx->io.keyboard = &keyboard;
  ctx->session.AnsiEnabled = 1;
  ctx->io.line = std::make_unique<StdioLine>(input[0], packets.sender());
  if (!ctx->io.line->Open())
    bench::Fail("the packet line does not open");
  FossilStatus(*ctx);

  std::string minimal;
  for (int i = 0; i < kScreenLines; ++i) {
    const Shade& shade = kCycle[i % std::size(kCycle)];
    std::string text = "Line " + std::to_string(i + 1) + " \xC4\xC4 ";
    while (text.size() < 79)
      text += (text.size() % 2 != 0) ? 'o' : '\xFE';
    DualPrint(*ctx, shade.fg, shade.bg, text, true);
    minimal += i == 0 ? "\x1b[37;40m" : shade.escape;
    minimal += text + "\r\n";
  }
  // The pass of a waiting loop that follows the output.
  ctx->io.Wait(0);

  Capture capture;
  std::string packet;
  while (packets.Next(packet, false)) {
    capture.writes.emplace_back(capture.bytes.size(), packet.size());
    capture.bytes += packet;
  }
  Report("screen of 24 coloured lines", capture.writes.size(), capture.bytes, minimal);
  ctx->io.line->Close();
  close(input[0]);
  close(input[1]);
}

// The board's bytes: from DrawBoard's first escape (the blank in 31 on 7
// before the clear) to the menu prompt's cursor move.
std::pair<size_t, size_t> BoardRange(const std::string& stream) {
  const size_t clear = stream.find(" \x1b[0;37;40m\x1b[2J\x1b[H\x1b[2;28H");
  if (clear == std::string::npos)
    brixo::bench::Fail("no board in the visit's output");
  const size_t begin = stream.rfind("\x1b[", clear);
  const size_t end = stream.find("\x1b[21;1H", clear);
  if (begin == std::string::npos || end == std::string::npos)
    brixo::bench::Fail("the board's limits are not in the visit's output");
  return {begin, end};
}

// Passes everything to the line it holds and keeps what the program handed
// to it: the stream the program itself produced, before any buffering. After
// each pump of the line it runs `caller`, the other side of the line, in the
// program's own thread: with the fake clock, the caller's answer is there
// before the program's next look at the line, however loaded the machine.
class RecordingLine : public brixo::Line {
 public:
  RecordingLine(std::unique_ptr<brixo::Line> inner, std::string& handed,
                std::function<void()> caller)
      : inner_(std::move(inner)), handed_(handed), caller_(std::move(caller)) {}
  bool Open() override { return inner_->Open(); }
  void Close() override { inner_->Close(); }
  uint16_t SetParameters(uint8_t params, int32_t real_rate) override {
    return inner_->SetParameters(params, real_rate);
  }
  void SetFlowControl(int mask) override { inner_->SetFlowControl(mask); }
  uint16_t Status() override { return inner_->Status(); }
  bool SendChar(uint8_t ch) override {
    const bool taken = inner_->SendChar(ch);
    if (taken)
      handed_.push_back(static_cast<char>(ch));
    return taken;
  }
  int Peek() override { return inner_->Peek(); }
  int Receive() override { return inner_->Receive(); }
  void Pump() override {
    inner_->Pump();
    caller_();
  }
  int InputFd() const override { return inner_->InputFd(); }
  int OutputFd() const override { return inner_->OutputFd(); }
  bool OutputPending() const override { return inner_->OutputPending(); }

 private:
  std::unique_ptr<brixo::Line> inner_;
  std::string& handed_;
  std::function<void()> caller_;
};

// The caller's side of a short visit: each key is typed once its prompt has
// reached him, as a person would. A new caller agrees, dismisses the title
// once it has arrived, quits at once and dismisses the pause before leaving.
struct Answer {
  std::string seen;
  char key;
};

std::vector<Answer> ShortVisit(const std::string& title) {
  // The title has arrived when its last line has.
  std::string last = title;
  while (!last.empty() && (last.back() == '\r' || last.back() == '\n' || last.back() == '\x1a'))
    last.pop_back();
  last = last.substr(last.size() > 16 ? last.size() - 16 : 0);
  return {{"Do you wish to continue? (Y/n)", 'y'},
          {last, '\r'},
          {"Round 1 (Payback is 1:1), Enter your choice:", 'q'},
          {"Are you sure that you want to Quit (Y/n):", '\r'},
          {"Press space or enter.....", ' '}};
}

// The fake clock, but a sleep that finds a descriptor ready ends at once, as a
// real one would: the caller's key is read before a prompt's time-out passes.
class ReadyClock : public brixo::FakeClock {
 public:
  int Sleep(std::span<pollfd> fds, int ms) override {
    const int ready = fds.empty() ? 0 : poll(fds.data(), fds.size(), 0);
    if (ready == 0)
      return FakeClock::Sleep(fds, ms);
    Advance(0.001);
    return ready;
  }
};

// The visit runs on the fake clock: its pauses and time-outs pass in no time,
// and none of them can run out while the machine is busy, because the caller
// answers within the program's own pass (see RecordingLine).
void FirstBoard(const std::filesystem::path& data) {
  using namespace brixo;
  bench::ScratchDir dir("board");
  bench::CopyDoorFiles(data, dir.path());
  bench::WriteFile(dir.path() / "door.sys", bench::DoorSys("Board Caller"));
  bench::InDirectory here(dir.path());

  bench::PacketPair packets;
  int input[2];
  if (pipe(input) != 0)
    bench::Fail("pipe");
  const std::vector<Answer> answers = ShortVisit(bench::ReadFile("brixoin.ans"));
  Capture capture;
  size_t next = 0;
  size_t searched = 0;
  const auto take = [&] {
    std::string packet;
    while (packets.Next(packet, false)) {
      capture.writes.emplace_back(capture.bytes.size(), packet.size());
      capture.bytes += packet;
    }
  };
  const auto caller = [&] {
    take();
    while (next < answers.size()) {
      const size_t at = capture.bytes.find(answers[next].seen, searched);
      if (at == std::string::npos)
        break;
      searched = at + answers[next].seen.size();
      if (write(input[1], &answers[next].key, 1) != 1)
        bench::Fail("the caller's key was not written");
      ++next;
    }
  };

  ReadyClock clock;
  NoKeyboard keyboard;
  auto ctx = std::make_unique<Context>();
  ctx->io.clock = &clock;
  ctx->io.keyboard = &keyboard;
  ctx->command_tail = "door.sys";
  std::string handed;
  ctx->handlers.open_line = [&](int) -> std::unique_ptr<Line> {
    return std::make_unique<RecordingLine>(std::make_unique<StdioLine>(input[0], packets.sender()),
                                           handed, caller);
  };
  RunVisit(*ctx);
  packets.CloseSender();
  take();
  close(input[0]);
  close(input[1]);
  if (next < answers.size())
    bench::Fail("the short visit ended before its caller saw \"" + answers[next].seen + "\": " +
                capture.bytes.substr(capture.bytes.size() > 300 ? capture.bytes.size() - 300 : 0));
  if (ctx->game.RecordNumber != 1)
    bench::Fail("the short visit did not admit its caller");

  const auto [ref_begin, ref_end] = BoardRange(handed);
  const auto [begin, end] = BoardRange(capture.bytes);
  Report("first board of a visit", WritesOver(capture, begin, end),
         std::string_view(capture.bytes).substr(begin, end - begin),
         std::string_view(handed).substr(ref_begin, ref_end - ref_begin));
}

}  // namespace

static void Measure(int argc, char** argv) {
  if (argc != 2)
    brixo::bench::Fail("usage: bench_output DATA_DIR");
  ScreenOfLines();
  FirstBoard(std::filesystem::absolute(argv[1]));
}

int main(int argc, char** argv) {
  return brixo::bench::Run([&] { Measure(argc, argv); });
}
