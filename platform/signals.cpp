#include <csignal>

#include "platform/line.h"

namespace brixo {
namespace {
volatile std::sig_atomic_t g_hangup = 0;

extern "C" void OnHangupSignal(int) {
  g_hangup = 1;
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
}

void InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnHangupSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a sleeping poll() wakes at once
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaction(sig, &sa, nullptr);
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, nullptr);
}

}  // namespace brixo
