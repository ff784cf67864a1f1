#include "platform/line_factory.h"

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/line_serial.h"
#include "platform/line_stdio.h"
#include "platform/telnet.h"

namespace brixo {

namespace {

// The descriptor of "fd:N" or "telnet:N" after its prefix.
std::optional<int> DescriptorAfter(std::string_view setting, std::string_view prefix) {
  if (!setting.starts_with(prefix))
    return std::nullopt;
  setting.remove_prefix(prefix.size());
  int fd = -1;
  const auto [end, err] = std::from_chars(setting.data(), setting.data() + setting.size(), fd);
  if (err != std::errc{} || end != setting.data() + setting.size() || fd < 0)
    return std::nullopt;
  return fd;
}

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A drop file's handle is taken only when it is an open socket or terminal:
// a package that runs its doors on standard input and output may still
// write the number of a socket the program never inherited. Standard output
// and standard error are never one: the caller on standard input and output
// is handle 0, and 1 or 2 (a port number, say) would make the sysop's own
// terminal the caller's line, the local screen included.
bool HandedOver(int comm_type, int comm_handle) {
  return (comm_type == 1 || comm_type == 2) && comm_handle >= 0 && comm_handle != STDOUT_FILENO &&
         comm_handle != STDERR_FILENO && (IsSocket(comm_handle) || isatty(comm_handle) != 0);
}

// The connection left open as descriptor fd; 0 stands for standard input and
// output together, as a BBS that hands over its standard input means it.
std::unique_ptr<Line> InheritedLine(int fd, bool telnet) {
  std::unique_ptr<Line> line =
      fd == 0 ? std::make_unique<StdioLine>(0, 1) : std::make_unique<StdioLine>(fd, fd);
  if (telnet && IsSocket(fd))
    line = std::make_unique<TelnetLine>(std::move(line));
  return line;
}

}  // namespace

bool LineHandedOver(int comm_type, int comm_handle) {
  return HandedOver(comm_type, comm_handle);
}

bool IsLineSetting(std::string_view kind) {
  return kind.empty() || kind == "stdio" || DescriptorAfter(kind, "fd:") ||
         DescriptorAfter(kind, "telnet:") || kind.starts_with('/');
}

bool LineIsStdio(std::string_view kind) {
  return kind.empty() || kind == "stdio" || DescriptorAfter(kind, "fd:") == 0 ||
         DescriptorAfter(kind, "telnet:") == 0;
}

bool LineIsStdio(std::string_view kind, int comm_type, int comm_handle) {
  if (HandedOver(comm_type, comm_handle))
    return comm_handle == 0;
  return LineIsStdio(kind);
}

bool SameChannel(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  if (a < 0 || b < 0 || fstat(a, &sa) != 0 || fstat(b, &sb) != 0)
    return false;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode))
    return sa.st_rdev == sb.st_rdev;
  const bool channels = (S_ISSOCK(sa.st_mode) && S_ISSOCK(sb.st_mode)) ||
                        (S_ISFIFO(sa.st_mode) && S_ISFIFO(sb.st_mode));
  return channels && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool ReachesCaller(int fd, std::string_view kind, bool local_mode, int comm_type, int comm_handle) {
  if (local_mode)
    return false;
  // The descriptor an inherited line is on, as MakeLine chooses it: a
  // handed-over connection first, then the setting.
  std::optional<int> inherited = DescriptorAfter(kind, "fd:");
  if (!inherited)
    inherited = DescriptorAfter(kind, "telnet:");
  if (kind.empty() || kind == "stdio")
    inherited = 0;
  if (HandedOver(comm_type, comm_handle))
    inherited = comm_handle;
  if (inherited)
    return *inherited == 0 ? SameChannel(fd, 0) || SameChannel(fd, 1) : SameChannel(fd, *inherited);
  if (!kind.starts_with('/'))
    return false;
  struct stat device {};
  struct stat st {};
  return stat(std::string(kind).c_str(), &device) == 0 && S_ISCHR(device.st_mode) &&
         fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device.st_rdev;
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

std::unique_ptr<Line> MakeLine(std::string_view kind, int /*port*/) {
  if (kind.empty() || kind == "stdio")
    return std::make_unique<StdioLine>(0, 1);
  if (const auto fd = DescriptorAfter(kind, "fd:"))
    return InheritedLine(*fd, false);
  if (const auto fd = DescriptorAfter(kind, "telnet:"))
    return InheritedLine(*fd, true);
  if (kind.starts_with('/'))
    return std::make_unique<SerialLine>(std::string(kind));
  return nullptr;
}

std::unique_ptr<Line> MakeLine(std::string_view kind, int port, bool local_mode) {
  if (local_mode)
    return std::make_unique<IdleLine>();
  return MakeLine(kind, port);
}

std::unique_ptr<Line> MakeLine(std::string_view kind, int port, bool local_mode, int comm_type,
                               int comm_handle) {
  if (!local_mode && HandedOver(comm_type, comm_handle))
    return InheritedLine(comm_handle, comm_type == 2);
  return MakeLine(kind, port, local_mode);
}

LocalConsole::~LocalConsole() = default;

std::unique_ptr<LocalConsole> LocalConsole::Open(bool local_mode, bool caller_on_stdio,
                                                 const std::string& device) {
  std::unique_ptr<LocalConsole> console(new LocalConsole);
  int in = -1;
  int out = -1;
  if (local_mode || !caller_on_stdio) {
    if (isatty(0) != 0)
      in = 0;
    if (isatty(1) != 0)
      out = 1;
  } else if (!device.empty()) {
    // Its own open file, so non-blocking for good: the mirror's writes need
    // no flag changes around them.
    console->device_.reset(open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (console->device_.ok())
      in = out = console->device_.get();
    else
      console->device_error_ = errno;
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
