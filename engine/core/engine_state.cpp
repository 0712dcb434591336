/*
 * Holds the process-wide engine flag, the default session and the current-session pointer in one
 * lazily built object, with every access taken under its mutex. Initialisation and shutdown change
 * all three together; the current-session pointer may be set to any session in between.
 */
#include "engine/table/engine_state.h"

#include <memory>
#include <mutex>

#include "engine/lib/engine_error.h"
#include "engine/lib/file_list.h"

namespace tarn {
namespace {

struct TEngineState {
  // The file registry is created first, so that it outlives the default
  // session when the process ends without shutting the engine down.
  TEngineState() { FileList(); }

  std::mutex mutex;
  bool initialized = false;
  std::unique_ptr<TDataSession> default_session;
  TDataSession* current_session = nullptr;
};

TEngineState& State() {
  // Built on first use; C++ makes this local static's construction thread-safe.
  static TEngineState state;
  return state;
}

}  // namespace

void InitializeEngine() {
  TEngineState& state = State();
  const std::lock_guard<std::mutex> lock(state.mutex);
  // A second initialisation keeps the existing session.
  if (state.initialized) return;
  state.default_session = std::make_unique<TDataSession>(false);
  state.current_session = state.default_session.get();
  state.initialized = true;
}

void ShutdownEngine() {
  TEngineState& state = State();
  std::unique_ptr<TDataSession> session;
  {
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.initialized) return;
    // The session is moved out under the lock and destroyed after it is released, so other threads
    // already see the engine as shut down.
    session = std::move(state.default_session);
    state.current_session = nullptr;
    state.initialized = false;
  }
  session.reset();  // outside the lock: closing tables may take a while
}

bool EngineInitialized() noexcept {
  TEngineState& state = State();
  const std::lock_guard<std::mutex> lock(state.mutex);
  return state.initialized;
}

TDataSession& DefaultEngineSession() {
  TEngineState& state = State();
  {
    const std::lock_guard<std::mutex> lock(state.mutex);
    // The reference outlives the lock and stays valid only until ShutdownEngine.
    if (state.initialized) return *state.default_session;
  }
  RaiseEngineError(TARN_NOTINITIALIZED);
}

TDataSession* CurrentEngineSession() noexcept {
  TEngineState& state = State();
  const std::lock_guard<std::mutex> lock(state.mutex);
  return state.current_session;
}

void SetCurrentEngineSession(TDataSession* session) noexcept {
  TEngineState& state = State();
  const std::lock_guard<std::mutex> lock(state.mutex);
  // No check is made that the session is non-null or is the default one.
  state.current_session = session;
}

}  // namespace tarn
