/*
 * Pins the action that ActionFor gives for each signal number, then installs the real handlers in
 * the test process and raises signals at it. Signal dispositions belong to the whole process, so
 * the second test saves them first and puts them back last; otherwise later tests would run with
 * these handlers still in place.
 */
#include "platform/signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>

namespace brixo {
namespace {

TEST(Signals, EverySignalThatWouldEndTheProgramIsTakenAsAHangUp) {
  // signal(7): every signal whose default action ends the process.
  const std::map<int, SignalAction> table = {
      {SIGHUP, SignalAction::kHangup},    {SIGINT, SignalAction::kHangup},
      {SIGQUIT, SignalAction::kHangup},   {SIGTERM, SignalAction::kHangup},
      {SIGUSR1, SignalAction::kHangup},   {SIGUSR2, SignalAction::kHangup},
      {SIGALRM, SignalAction::kHangup},   {SIGVTALRM, SignalAction::kHangup},
      {SIGPROF, SignalAction::kHangup},   {SIGIO, SignalAction::kHangup},
      {SIGPWR, SignalAction::kHangup},    {SIGXCPU, SignalAction::kHangup},
      {SIGSTKFLT, SignalAction::kHangup}, {SIGPIPE, SignalAction::kIgnore},
      {SIGXFSZ, SignalAction::kIgnore},   {SIGSEGV, SignalAction::kCrash},
      {SIGBUS, SignalAction::kCrash},     {SIGFPE, SignalAction::kCrash},
      {SIGILL, SignalAction::kCrash},     {SIGABRT, SignalAction::kCrash},
      {SIGTRAP, SignalAction::kCrash},    {SIGSYS, SignalAction::kCrash},
      {SIGKILL, SignalAction::kDefault},  {SIGSTOP, SignalAction::kDefault},
      {SIGCHLD, SignalAction::kDefault},  {SIGCONT, SignalAction::kDefault},
      {SIGTSTP, SignalAction::kDefault},  {SIGTTIN, SignalAction::kDefault},
      {SIGTTOU, SignalAction::kDefault},  {SIGURG, SignalAction::kDefault},
      {SIGWINCH, SignalAction::kDefault},
  };
  // A number missing from the table takes its expectation from its place: below SIGRTMIN it is
  // kDefault, from SIGRTMIN up to SIGRTMAX it is kHangup.
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    const auto row = table.find(sig);
    const SignalAction want =
        row != table.end() ? row->second
                           : (sig >= SIGRTMIN ? SignalAction::kHangup : SignalAction::kDefault);
    EXPECT_EQ(ActionFor(sig), want) << sig;
  }
}

TEST(Signals, InstalledHangUpSignalsOnlyMarkTheHangUp) {
  struct sigaction saved[65];
  for (int sig = 1; sig <= SIGRTMAX && sig < 65; ++sig)
    sigaction(sig, nullptr, &saved[sig]);
  InstallSignalHandlers();
  for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGRTMIN + 2}) {
    // Cleared each time so that the mark can only come from this signal; raise returns after the
    // handler has run, so the mark can be checked at once.
    ClearHangupForTest();
    raise(sig);
    EXPECT_TRUE(HangupMarked()) << sig;
  }
  ClearHangupForTest();
  for (int sig : {SIGPIPE, SIGXFSZ}) {
    raise(sig);
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << sig;
  }
  EXPECT_FALSE(HangupMarked());
  for (int sig = 1; sig <= SIGRTMAX && sig < 65; ++sig) {
    // The kernel refuses a new action for these two.
    if (sig != SIGKILL && sig != SIGSTOP)
      sigaction(sig, &saved[sig], nullptr);
  }
}

}  // namespace
}  // namespace brixo
