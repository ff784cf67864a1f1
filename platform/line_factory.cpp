#include "platform/line_factory.h"

#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "platform/line_stdio.h"

namespace brixo {

bool LineIsStdio() {
  const char* kind = std::getenv("BRIXO_LINE");
  return kind == nullptr || *kind == '\0' || std::string_view(kind) == "stdio";
}

namespace {

// The port of a local session: opens, takes every byte and drops it, never
// receives, and reports no caller.
class IdleLine : public Line {
 public:
  bool Open() override { return true; }
  void Close() override {}
  uint16_t SetParameters(uint8_t, int32_t) override { return Status(); }
  void SetFlowControl(int) override {}
  uint16_t Status() override { return kStatusHoldingEmpty | kStatusShiftEmpty; }
  bool SendChar(uint8_t) override { return true; }
  int Peek() override { return -1; }
  int Receive() override { return -1; }
  void Pump() override {}
  int InputFd() const override { return -1; }
  int OutputFd() const override { return -1; }
  bool OutputPending() const override { return false; }
};

}  // namespace

std::unique_ptr<Line> MakeLine(int /*port*/) {
  if (LineIsStdio())
    return std::make_unique<StdioLine>(0, 1);
  return nullptr;
}

std::unique_ptr<Line> MakeLine(int port, bool local_mode) {
  if (local_mode)
    return std::make_unique<IdleLine>();
  return MakeLine(port);
}

LocalConsole::OwnedFd::~OwnedFd() {
  if (fd >= 0)
    close(fd);
}

LocalConsole::~LocalConsole() = default;

std::unique_ptr<LocalConsole> LocalConsole::Open(bool local_mode, bool caller_on_stdio) {
  std::unique_ptr<LocalConsole> console(new LocalConsole);
  int in = -1;
  int out = -1;
  if (local_mode || !caller_on_stdio) {
    if (isatty(0) != 0)
      in = 0;
    if (isatty(1) != 0)
      out = 1;
  } else if (const char* device = std::getenv("BRIXO_CONSOLE"); device != nullptr && *device) {
    console->device_.fd = open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (console->device_.fd >= 0)
      in = out = console->device_.fd;
  }
  if (in >= 0)
    console->mode_ = std::make_unique<TerminalMode>(in);
  if (out >= 0)
    console->mirror_ = std::make_unique<TerminalMirror>(out);
  if (in >= 0) {
    console->keyboard_ = std::make_unique<TerminalKeyboard>(in);
  } else {
    console->keyboard_ = std::make_unique<NoKeyboard>();
  }
  return console;
}

}  // namespace brixo
