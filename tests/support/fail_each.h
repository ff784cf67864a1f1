// The fault runs: an operation is made to fail (or is killed) at its first
// file call, then at its second, and so on, until a run in which the armed
// call was never reached, that is, until the operation ran clean.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "dosfile/faults.h"

namespace brixo::test {

// The error a faulted call gives; with `torn` a faulted write first writes
// half its bytes (a disk that fills up in the middle of a write).
struct Fault {
  int err;
  bool torn = false;
};

// A loop that has not run clean by this call has lost its way.
inline constexpr int kMostCalls = 100;

// One run of FailEach: its call (of any kind) is the one that fails.
class FaultRun {
 public:
  FaultRun(int call, const Fault& fault) : call_(call), fault_(fault) {}
  int call() const { return call_; }
  // Calls are counted from here on.
  void Arm() const { faults::Arm(faults::Call::kAny, call_, fault_.err, fault_.torn); }
  // Ends the faults, before the run looks at what the operation left; true
  // when the armed call was never reached: the operation ran clean.
  bool Stop() {
    clean_ = !faults::Fired();
    faults::Disarm();
    stopped_ = true;
    return clean_;
  }
  bool clean() { return stopped_ ? clean_ : Stop(); }

 private:
  int call_;
  Fault fault_;
  bool clean_ = false;
  bool stopped_ = false;
};

// Calls run(FaultRun&) for call 1, 2, ... until a clean run; each run sets
// up, arms, runs the operation, stops and checks. Returns the clean run's
// call. A fatal failure in a run ends the loop, as it ends a test.
template <typename Run>
int FailEach(const Fault& fault, Run&& run, int most_calls = kMostCalls) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + ", errno " + std::to_string(fault.err));
    if (n >= most_calls) {
      ADD_FAILURE() << "still not clean at call " << n;
      return n;
    }
    faults::Scope disarm;
    FaultRun r(n, fault);
    run(r);
    if (r.clean() || ::testing::Test::HasFatalFailure())
      return n;
  }
}

// The same with the process killed (SIGKILL) at the n-th call: prepare()
// in the test's process, then op() in a child that is killed at its n-th
// call, op's value being the child's exit status; check(status) looks at
// each wait status. Ends with the child that was not killed, which must have
// exited with 0, and returns its call.
template <typename Prepare, typename Op, typename Check>
int KillEach(Prepare&& prepare, Op&& op, Check&& check, int most_calls = kMostCalls) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed at call " + std::to_string(n));
    if (n >= most_calls) {
      ADD_FAILURE() << "still killed at call " << n;
      return n;
    }
    prepare();
    const pid_t child = fork();
    if (child < 0) {
      ADD_FAILURE() << "fork failed";
      return n;
    }
    if (child == 0) {
      faults::ArmKill(faults::Call::kAny, n);
      _exit(op());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
      ADD_FAILURE() << "waitpid failed";
      return n;
    }
    check(status);
    if (!WIFSIGNALED(status)) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the clean run";
      return n;
    }
    if (::testing::Test::HasFatalFailure())
      return n;
  }
}

}  // namespace brixo::test
