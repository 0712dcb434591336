// Settings of an engine session that steer locking, change detection and
// buffering. The storage layer reads them through its table object.
#pragma once

#include <cstdint>
#include <string>

#include "engine/lib/engine_settings.h"
#include "engine/storage/lock_layout.h"

namespace tarn {

enum class TLockProtocol : std::uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

struct TSessionSettings {
  std::uint8_t LockRetryCount = 15;  // record-lock retries after the first try
  std::uint16_t LockWaitTime = 100;  // milliseconds between record-lock tries
  TLockProtocol LockProtocol = TLockProtocol::lpPessimistic;
  bool StrictChangeDetection = false;  // take the read lock around every cursor operation
  bool ForceBufferFlush = false;       // fdatasync after writing changed buffers
  std::uint16_t ProgressSteps = 20;    // progress callbacks per long operation
  // Attempts of a read slot, write range, data write byte or transaction
  // lock (lck::kLockAttemptWaitMs apart) before TARN_LOCKTIMEOUT. The
  // default bounds a wait at about 98 seconds; a command-line tool that must
  // answer sooner sets fewer.
  std::int32_t TableLockAttempts = lck::kMaxLockAttempts;

  // Cache limits of the buffer managers.
  std::int32_t RecordCacheBytes =
      16384;  // records per data file: bytes div R; pages per index: div 8192
  std::int32_t RecordCacheLimit = 8192;
  std::int32_t IndexCacheBytes = 16384;  // kept; not used by the storage layer
  std::int32_t BlobCacheBytes = 32768;   // blocks per blob file: bytes div B
  std::int32_t BlobCacheLimit = 8192;
};

// Sets the five cache limits of `settings` to `sizes`.
inline void ApplyCacheSizes(TSessionSettings& settings, const TCacheSizes& sizes) noexcept {
  settings.RecordCacheBytes = sizes.record_cache_bytes;
  settings.RecordCacheLimit = sizes.record_cache_limit;
  settings.IndexCacheBytes = sizes.index_cache_bytes;
  settings.BlobCacheBytes = sizes.blob_cache_bytes;
  settings.BlobCacheLimit = sizes.blob_cache_limit;
}

}  // namespace tarn
