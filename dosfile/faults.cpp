/*
 * Keeps one process-wide plan, guarded by a mutex, for which file call to disturb and how. Arming
 * clears the old plan and raises the atomic flag that Check tests first; from then on Hit counts
 * the calls and picks the one to fail, tear, hook or kill at. A plan fires once, but counting goes
 * on until the next arming or Disarm.
 */
#include "dosfile/faults.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>

namespace brixo::faults {

std::atomic<bool> detail::active{false};

namespace {

// kAny must stay the last enumerator: its value, 6, is the number of real kinds and also the index
// of the extra slot that holds the total.
constexpr size_t kKinds = static_cast<size_t>(Call::kAny);

struct State {
  std::mutex mu;
  std::array<int, kKinds + 1> counts{};
  Call call = Call::kAny;
  int nth = 0;  // 0: nothing armed
  int err = 0;
  bool kill = false;
  bool torn = false;
  bool fired = false;
  bool fail_next_write = false;
  std::function<void()> hook;
};

State& S() {
  static State s;
  return s;
}

// The caller holds s.mu.
void Reset(State& s) {
  s.counts.fill(0);
  s.call = Call::kAny;
  s.nth = 0;
  s.err = 0;
  s.kill = false;
  s.torn = false;
  s.fired = false;
  s.fail_next_write = false;
  s.hook = nullptr;
}

void Set(Call call, int nth, int err, bool torn, bool kill) {
  State& s = S();
  std::lock_guard lock(s.mu);
  Reset(s);
  s.call = call;
  s.nth = nth;
  s.err = err;
  s.torn = torn;
  s.kill = kill;
  detail::active = true;
}

}  // namespace

void Arm(Call call, int nth, int err, bool torn) {
  Set(call, nth, err, torn, false);
}

void ArmKill(Call call, int nth) {
  Set(call, nth, 0, false, true);
}

void ArmHook(Call call, int nth, std::function<void()> hook) {
  Set(call, nth, 0, false, false);
  State& s = S();
  std::lock_guard lock(s.mu);
  s.hook = std::move(hook);
}

void CountOnly() {
  State& s = S();
  std::lock_guard lock(s.mu);
  Reset(s);
  detail::active = true;
}

void Disarm() {
  State& s = S();
  std::lock_guard lock(s.mu);
  Reset(s);
  detail::active = false;
}

int Count(Call call) {
  State& s = S();
  std::lock_guard lock(s.mu);
  return s.counts[static_cast<size_t>(call)];
}

bool Fired() {
  State& s = S();
  std::lock_guard lock(s.mu);
  return s.fired;
}

int detail::Hit(Call call) {
  State& s = S();
  std::unique_lock lock(s.mu);
  ++s.counts[static_cast<size_t>(call)];
  ++s.counts[kKinds];
  // Tested before `fired`, which the torn write has already set.
  if (call == Call::kWrite && s.fail_next_write) {
    s.fail_next_write = false;
    errno = s.err;
    return -1;
  }
  if (s.nth == 0 || s.fired)
    return 0;
  // With Arm(kRename, 2), the calls write, rename, write, rename fire at the fourth; with kAny, at
  // the second.
  const int seen = s.counts[static_cast<size_t>(s.call)];
  if ((s.call != Call::kAny && s.call != call) || seen != s.nth)
    return 0;
  s.fired = true;
  if (s.hook) {
    // Run unlocked: the hook's own file calls pass through here.
    const std::function<void()> hook = std::move(s.hook);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    s.hook = nullptr;
    lock.unlock();
    hook();
    return 0;
  }
  if (s.kill)
    ::kill(::getpid(), SIGKILL);
  // For a kind other than kWrite, `torn` has no effect and the call simply fails.
  if (s.torn && call == Call::kWrite) {
    s.fail_next_write = true;
    return 1;
  }
  errno = s.err;
  return -1;
}

}  // namespace brixo::faults
