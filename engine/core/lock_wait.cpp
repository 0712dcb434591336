/*
 * Supplies the pause taken between lock attempts and random read-slot numbers. LockWait sleeps for
 * the given time unless SetLockWaitHook installed a hook, which then receives the time instead.
 * The hook and the generator are function-local statics, each behind its own mutex.
 */
#include "engine/table/lock_wait.h"

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace tarn {
namespace {

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

TLockWaitHook& Hook() {
  static TLockWaitHook hook;
  return hook;
}

struct TSlotGenerator {
  std::mutex mutex;
  std::mt19937 engine{static_cast<std::mt19937::result_type>(
      std::chrono::system_clock::now().time_since_epoch().count() ^
      (static_cast<long long>(getpid()) << 16))};
};

TSlotGenerator& SlotGenerator() {
  static TSlotGenerator generator;
  return generator;
}

}  // namespace

void LockWait(std::uint32_t milliseconds) {
  // The hook is copied under the mutex and called after release, so a hook may call
  // SetLockWaitHook without deadlock.
  TLockWaitHook hook;
  {
    const std::lock_guard<std::mutex> lock(HookMutex());
    hook = Hook();
  }
  if (hook) {
    hook(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetLockWaitHook(TLockWaitHook hook) {
  const std::lock_guard<std::mutex> lock(HookMutex());
  Hook() = std::move(hook);
}

std::uint16_t DrawReadSlot() {
  TSlotGenerator& generator = SlotGenerator();
  std::uint16_t slot = 0;
  {
    const std::lock_guard<std::mutex> lock(generator.mutex);
    slot = static_cast<std::uint16_t>(generator.engine() & 0xFFFFu);
  }
  // A slot is never 0, so 1 comes up about twice as often.
  return slot == 0 ? 1 : slot;
}

}  // namespace tarn
