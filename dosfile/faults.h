// Fault injection for tests: every write, flush, rename, truncate, close and
// create of the file layer passes through here. Tests arm a fault ("the N-th
// write fails with ENOSPC", "the process is killed at the 3rd rename") and
// loop N = 1, 2, ... until Fired() stays false, that is, until the operation
// ran clean. The program never arms it; unarmed it costs one untaken branch.
#pragma once

#include <atomic>
#include <functional>

namespace brixo::faults {

enum class Call { kWrite, kFlush, kRename, kTruncate, kClose, kCreate, kAny };

// From now on counts calls; the nth call of `call` (1-based, kAny counts every
// kind together) fails with errno `err` without doing anything. With `torn`,
// a faulted write first writes half its bytes for real and reports them, and
// the write after it fails with `err` (a disk that fills up mid-write).
void Arm(Call call, int nth, int err, bool torn = false);
// The nth call of `call` kills the process with SIGKILL before it is made.
void ArmKill(Call call, int nth);
// Just before the nth call of `call` is made, runs `hook` (once): a test
// changes the files between two steps of an operation.
void ArmHook(Call call, int nth, std::function<void()> hook);
// Counts calls without failing any.
void CountOnly();
// Back to the unarmed state; counts are cleared.
void Disarm();
// Calls of `call` seen since the last Arm, ArmKill or CountOnly.
int Count(Call call);
// True once the armed fault has been injected.
bool Fired();

// Disarms when it goes out of scope.
struct Scope {
  Scope() = default;
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope() { Disarm(); }
};

namespace detail {
extern std::atomic<bool> active;
// -1 with errno set when the call must fail; 0 to make it; 1 for a torn write.
int Hit(Call call);
}  // namespace detail

// For the file layer: 0 to go on with the real call, otherwise see Hit.
inline int Check(Call call) {
  if (!detail::active.load(std::memory_order_relaxed)) [[likely]]
    return 0;
  return detail::Hit(call);
}

}  // namespace brixo::faults
