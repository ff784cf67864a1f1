#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace brixo {
namespace {
volatile std::sig_atomic_t g_hangup = 0;
// The self-pipe: the handler writes a byte, the waits poll the read end.
int g_wake[2] = {-1, -1};

extern "C" void OnHangupSignal(int) {
  g_hangup = 1;
  if (g_wake[1] >= 0) {
    const int saved = errno;
    // Full already means a wake is pending: nothing is lost.
    (void)!::write(g_wake[1], "", 1);
    errno = saved;
  }
}

// Signals whose default would end the program where it stands, with nothing
// saved. A BBS or an operator sends them to stop a node; the visit then ends
// as a dropped carrier does.
constexpr int kHangupSignals[] = {
    SIGHUP,    SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGXCPU,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// A broken pipe shows as a write error, a file past the size limit as EFBIG.
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};
template <size_t N>
bool In(const int (&table)[N], int sig) {
  for (int s : table) {
    if (s == sig)
      return true;
  }
  return false;
}

}  // namespace

void MarkHangup() {
  g_hangup = 1;
}

bool HangupMarked() {
  return g_hangup != 0;
}

void ClearHangupForTest() {
  g_hangup = 0;
  DrainHangupWake();
}

int HangupWakeFd() {
  return g_wake[0];
}

void DrainHangupWake() {
  if (g_wake[0] < 0)
    return;
  char bytes[64];
  while (::read(g_wake[0], bytes, sizeof bytes) > 0) {
  }
}

SignalAction ActionFor(int sig) {
  if (In(kHangupSignals, sig) || (sig >= SIGRTMIN && sig <= SIGRTMAX))
    return SignalAction::kHangup;
  if (In(kIgnoredSignals, sig))
    return SignalAction::kIgnore;
  if (In(kCrashSignals, sig))
    return SignalAction::kCrash;
  return SignalAction::kDefault;
}

void InstallSignalHandlers() {
  if (g_wake[0] < 0 && ::pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0)
    g_wake[0] = g_wake[1] = -1;
  struct sigaction hangup {};
  hangup.sa_handler = OnHangupSignal;
  sigemptyset(&hangup.sa_mask);
  hangup.sa_flags = 0;  // no SA_RESTART: a sleeping poll() wakes at once
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    switch (ActionFor(sig)) {
      case SignalAction::kHangup:
        sigaction(sig, &hangup, nullptr);
        break;
      case SignalAction::kIgnore:
        sigaction(sig, &ignore, nullptr);
        break;
      case SignalAction::kCrash:
      case SignalAction::kDefault:
        break;
    }
  }
}

}  // namespace brixo
