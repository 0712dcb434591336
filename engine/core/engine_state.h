// The process-wide engine state: the initialised flag, the default engine
// session and the current engine session.
//
// InitializeEngine creates the default engine session (not server-side) and
// makes it current; ShutdownEngine frees it. Both do nothing when the engine
// already is in that state. The file registry and the collation caches are
// process-wide objects of the storage layer that live as long as the process.
//
// Thread rules: the functions are safe to call from any thread; the
// component layer additionally serialises activation on its engine lock.
#pragma once

#include "engine/table/data_session.h"

namespace tarn {

void InitializeEngine();
void ShutdownEngine();
bool EngineInitialized() noexcept;

// The default engine session. Raises TARN_NOTINITIALIZED when the engine is
// not initialised.
TDataSession& DefaultEngineSession();

// The session most recently made current (the default session after
// InitializeEngine); null when the engine is not initialised.
TDataSession* CurrentEngineSession() noexcept;
void SetCurrentEngineSession(TDataSession* session) noexcept;

}  // namespace tarn
