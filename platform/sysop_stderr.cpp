#include "platform/sysop_stderr.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/posix/fd.h"

namespace brixo {

namespace {

enum class StderrState { kOpen, kHeld, kCallersLine, kPerhapsCallers };

// A text as it was given: a TellStderr line is the one kind that may name
// the sysop's paths.
struct HeldText {
  std::string text;
  bool told_line;
  bool journal_if_lost;
};

// Standard error is the process's, so the decision is too.
StderrState g_stderr_state = StderrState::kOpen;
std::vector<HeldText> g_stderr_held;
bool g_pointed_to_journal = false;
JournalSetting g_journal;
// Standard error was closed at the start and holds /dev/null since.
bool g_stderr_lost = false;

// Whether all of it was written: a closed or failing standard error takes
// nothing.
bool WriteOut(std::string_view text) {
  if (text.empty())
    return true;
  if (g_stderr_lost || ::fcntl(STDERR_FILENO, F_GETFD) < 0)
    return false;
  const bool whole = std::fwrite(text.data(), 1, text.size(), stderr) == text.size();
  return std::fflush(stderr) == 0 && whole;
}

void SendToSocket(const std::string& path, const std::string& line) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path))
    return;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const posix::Fd sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!sock.ok())
    return;
  // As syslog(3) frames it: user facility, error priority.
  const std::string framed = "<" + std::to_string(LOG_USER | LOG_ERR) + ">" + g_journal.ident +
                             "[" + std::to_string(::getpid()) + "]: " + line;
  (void)::sendto(sock.get(), framed.data(), framed.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
}

// Each line of `text`, with the place before it, to the journal.
void Journal(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view one = text.substr(begin, end - begin);
    begin = end + 1;
    // The journal gives the program's name itself.
    for (const std::string& name : {std::string(program_invocation_short_name), g_journal.ident})
      if (one.starts_with(name + ": ")) {
        one.remove_prefix(name.size() + 2);
        break;
      }
    if (one.find_first_not_of(' ') == std::string_view::npos)
      continue;
    const std::string line =
        g_journal.place.empty() ? std::string(one) : g_journal.place + ": " + std::string(one);
    if (!g_journal.socket.empty()) {
      SendToSocket(g_journal.socket, line);
    } else {
      ::openlog(g_journal.ident.c_str(), LOG_PID, LOG_USER);
      ::syslog(LOG_ERR, "%s", line.c_str());
      ::closelog();
    }
  }
}

void Deliver(std::string_view text, bool told_line, bool journal_if_lost) {
  bool reached = false;
  switch (g_stderr_state) {
    case StderrState::kOpen:
      reached = WriteOut(text);
      break;
    case StderrState::kHeld:
      g_stderr_held.push_back({std::string(text), told_line, journal_if_lost});
      return;
    case StderrState::kCallersLine:
      break;
    case StderrState::kPerhapsCallers:
      if (!told_line || g_journal.use == SyslogUse::kNever) {
        reached = WriteOut(text);
      } else if (!g_pointed_to_journal) {
        g_pointed_to_journal = true;
        WriteOut(std::string(program_invocation_short_name) +
                 ": the reason is in the system journal (journalctl -t " + g_journal.ident + ")\n");
      }
      break;
  }
  if (g_journal.use == SyslogUse::kAlways ||
      (g_journal.use == SyslogUse::kAuto && !reached && journal_if_lost))
    Journal(text);
}

}  // namespace

void WriteSysopStderr(std::string_view text, bool journal_if_lost) {
  Deliver(text, /*told_line=*/false, journal_if_lost);
}

void HoldSysopStderr() {
  if (g_stderr_state == StderrState::kOpen)
    g_stderr_state = StderrState::kHeld;
}

void SetSysopStderr(SysopStderr decision) {
  switch (decision) {
    case SysopStderr::kReachesSysop:
      g_stderr_state = StderrState::kOpen;
      break;
    case SysopStderr::kCallersLine:
      g_stderr_state = StderrState::kCallersLine;
      break;
    case SysopStderr::kPerhapsCallers:
      g_stderr_state = StderrState::kPerhapsCallers;
      break;
  }
  std::vector<HeldText> held;
  held.swap(g_stderr_held);
  for (const HeldText& h : held)
    Deliver(h.text, h.told_line, h.journal_if_lost);
}

void GuardStderr() {
  g_stderr_lost = ::fcntl(STDERR_FILENO, F_GETFD) < 0;
  if (!g_stderr_lost)
    return;
  const int null = ::open("/dev/null", O_WRONLY | O_NOCTTY);
  if (null >= 0 && null != STDERR_FILENO) {
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
}

void SetJournal(JournalSetting setting) {
  g_journal = std::move(setting);
}

void TellStderr(std::string_view text) {
  // The program's own name: the door and the sysop's program share this.
  std::string line = program_invocation_short_name;
  line += ": ";
  line += text;
  line += '\n';
  Deliver(line, /*told_line=*/true, /*journal_if_lost=*/true);
}

std::string FileErrorText(std::string_view file, int err) {
  std::string text(file);
  text += ": ";
  text += err != 0 ? std::strerror(err) : "cannot be opened";
  return text;
}

}  // namespace brixo
