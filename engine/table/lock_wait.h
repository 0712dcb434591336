// Waiting between lock attempts, and drawing read slots.
//
// The lock protocol never waits inside the operating system: a refused lock
// is retried after LockWait (3 ms for table locks, the session's LockWaitTime
// for record locks). Tests replace the sleep with a hook to count the waits
// or to act at a chosen attempt, so that bounded waits need no real time.
//
// Read slots come from a generator of their own, seeded from the clock (and
// the process id, so that processes started together draw apart).
//
// Thread rules: every function may be called from any thread. Install or
// remove the hook only while no other thread is locking.
#pragma once

#include <cstdint>
#include <functional>

namespace tarn {

// Sleeps the calling thread for `milliseconds`, or calls the hook instead.
void LockWait(std::uint32_t milliseconds);

using TLockWaitHook = std::function<void(std::uint32_t milliseconds)>;
// Installs the hook (an empty function restores sleeping).
void SetLockWaitHook(TLockWaitHook hook);

// Installs a hook for the lifetime of the object.
class TLockWaitScope {
 public:
  explicit TLockWaitScope(TLockWaitHook hook) { SetLockWaitHook(std::move(hook)); }
  ~TLockWaitScope() { SetLockWaitHook({}); }
  TLockWaitScope(const TLockWaitScope&) = delete;
  TLockWaitScope& operator=(const TLockWaitScope&) = delete;
};

// A read slot in 1..65535: a value in 0..65535 from the generator, 0
// replaced by 1.
std::uint16_t DrawReadSlot();

}  // namespace tarn
