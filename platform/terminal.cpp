#include "platform/terminal.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/signals.h"

namespace brixo {
namespace {

// Fixed slots, so that an exit or signal handler can walk them without
// allocating or locking. A slot is filled while free and then published.
struct Slot {
  std::atomic<int> live{0};
  int fd = -1;
  dev_t device = 0;
  termios saved{};
};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kSlots = 8;
Slot g_slots[kSlots];

// Faults: the terminal is restored, then the signal takes its previous action.
constexpr auto& kFatalSignals = kCrashSignals;
struct sigaction g_previous[std::size(kFatalSignals)];

extern "C" void OnFatalSignal(int sig, siginfo_t* info, void* /*context*/) {
  RestoreTerminalModes();
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == sig)
      sigaction(sig, &g_previous[i], nullptr);
  }
  // A fault recurs on return and meets the previous action; a signal sent by
  // kill() or raise() is sent again for it.
  if (info == nullptr || info->si_code <= 0)
    raise(sig);
}

extern "C" void RestoreAtExit() {
  RestoreTerminalModes();
}

void InstallHandlersOnce() {
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  std::atexit(RestoreAtExit);
  struct sigaction sa {};
  sa.sa_sigaction = OnFatalSignal;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &sa, &g_previous[i]);
  }
}

dev_t DeviceOf(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? st.st_rdev : 0;
}

// The slot of another live guard on the same terminal, or -1.
int LiveSlotFor(dev_t device) {
  for (int i = 0; i < kSlots; ++i) {
    if (g_slots[i].live.load(std::memory_order_acquire) != 0 && g_slots[i].device == device) {
      return i;
    }
  }
  return -1;
}

}  // namespace

termios RawTermios(termios t) {
  t.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return t;
}

TerminalMode::TerminalMode(int fd) : fd_(fd) {
  if (fd < 0 || isatty(fd) == 0 || tcgetattr(fd, &saved_) != 0)
    return;
  const dev_t device = DeviceOf(fd);
  // A terminal another guard already holds raw: what must come back is the
  // setting that guard saved, not the raw one in force now.
  if (int other = LiveSlotFor(device); other >= 0)
    saved_ = g_slots[other].saved;
  const termios raw = RawTermios(saved_);
  if (tcsetattr(fd, TCSANOW, &raw) != 0)
    return;
  active_ = true;
  InstallHandlersOnce();
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = g_slots[i];
    if (s.live.load(std::memory_order_acquire) != 0)
      continue;
    s.fd = fd;
    s.device = device;
    s.saved = saved_;
    s.live.store(1, std::memory_order_release);
    slot_ = i;
    break;
  }
}

TerminalMode::~TerminalMode() {
  Restore();
}

void TerminalMode::Restore() {
  if (!active_)
    return;
  active_ = false;
  if (slot_ >= 0)
    g_slots[slot_].live.store(0, std::memory_order_release);
  slot_ = -1;
  // The last guard of a terminal restores it; earlier ones leave it raw for the others.
  if (LiveSlotFor(DeviceOf(fd_)) < 0)
    tcsetattr(fd_, TCSANOW, &saved_);
}

void RestoreTerminalModes() noexcept {
  for (Slot& s : g_slots) {
    if (s.live.load(std::memory_order_acquire) == 0)
      continue;
    tcsetattr(s.fd, TCSANOW, &s.saved);
    s.live.store(0, std::memory_order_release);
  }
}

}  // namespace brixo
