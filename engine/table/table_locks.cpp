// The lock part of TDataTable: read, query read, write, transaction and
// record locks on the lock bytes of lock_layout.h.
#include <algorithm>
#include <exception>

#include "engine/lib/engine_error.h"
#include "engine/storage/lock_layout.h"
#include "engine/table/data_table.h"
#include "engine/table/lock_wait.h"

namespace tarn {

// ---- primitives -----------------------------------------------------------------------

bool TDataTable::SlotLock(TFileHandler& file, std::uint16_t& slot) {
  // Each attempt draws a new slot, so a slot another reader holds is not asked for again. The
  // attempt count is TableLockAttempts, but at least 1. With 3 attempts there are three draws and
  // two waits, and no wait follows the last refusal.
  for (std::int32_t failed = 0;;) {
    slot = DrawReadSlot();
    if (file.LockRange(lck::ReadSlotOffset(slot), 1)) return true;
    if (++failed >= std::max(Settings().TableLockAttempts, 1)) {
      // Zero marks "no slot held", and ReleaseReadSlots skips a zero slot.
      slot = 0;
      return false;
    }
    LockWait(lck::kLockAttemptWaitMs);
  }
}

// The retry rule is the same as in SlotLock, applied to a fixed range.
bool TDataTable::RangeLock(TFileHandler& file, std::int64_t offset, std::int64_t length) {
  for (std::int32_t failed = 0;;) {
    if (file.LockRange(offset, length)) return true;
    if (++failed >= std::max(Settings().TableLockAttempts, 1)) return false;
    LockWait(lck::kLockAttemptWaitMs);
  }
}

bool TDataTable::TakeReadSlots(TReadSlots& slots) {
  // The index slot is taken first and the blob slot second, and only when the blob file is in use.
  if (!SlotLock(index_, slots.index_slot)) return false;
  if (BlobFileInUse() && !SlotLock(blob_, slots.blob_slot)) {
    // The index slot is cleared only if its unlock succeeds.
    if (index_.UnlockRange(lck::ReadSlotOffset(slots.index_slot), 1)) slots.index_slot = 0;
    // An index slot that cannot be released stays recorded for the next release.
    slots.held = slots.index_slot != 0;
    return false;
  }
  return true;
}

bool TDataTable::ReleaseReadSlots(TReadSlots& slots) noexcept {
  // Each slot is zeroed only when its own unlock succeeds. A slot that stays locked keeps `held`
  // true, so a later release tries it again. Returns true only when both slots are zero.
  if (slots.blob_slot != 0 && blob_.UnlockRange(lck::ReadSlotOffset(slots.blob_slot), 1)) {
    slots.blob_slot = 0;
  }
  if (slots.index_slot != 0 && index_.UnlockRange(lck::ReadSlotOffset(slots.index_slot), 1)) {
    slots.index_slot = 0;
  }
  slots.held = slots.index_slot != 0 || slots.blob_slot != 0;
  return !slots.held;
}

bool TDataTable::ReleaseWriteParts() noexcept {
  // The same rule as ReleaseReadSlots applies to the three parts, released in the reverse of the
  // order WriteLock takes them.
  if (write_blob_range_ && blob_.UnlockRange(lck::kWriteRangeOffset, lck::kWriteRangeLength)) {
    write_blob_range_ = false;
  }
  if (write_index_range_ && index_.UnlockRange(lck::kWriteRangeOffset, lck::kWriteRangeLength)) {
    write_index_range_ = false;
  }
  if (write_data_byte_ && data_.UnlockRange(lck::kDataWriteByte, 1)) write_data_byte_ = false;
  write_lock_held_ = write_blob_range_ || write_index_range_ || write_data_byte_;
  return !write_lock_held_;
}

template <class Release>
bool TDataTable::CheckAfterLock(Release&& release) {
  try {
    // If the change check throws, the lock just taken is released before the exception goes on, so
    // it is not left held.
    return CheckForChanges();
  } catch (...) {
    release();
    throw;
  }
}

// ---- read locks -------------------------------------------------------------------------

bool TDataTable::ReadLock() {
  // A failed write of an exclusive table outside a change (a cache flush
  // while reading) rolled the files back; the caches must follow.
  if (journal_.TakeRolledBack()) AbandonChange();
  // Returns false without taking slots when any lock this object holds already covers reading, so
  // a nested call takes nothing.
  if (LockingOff() || AnyReadLockHeld() || write_lock_held_ || transaction_lock_held_) {
    return false;
  }
  if (!TakeReadSlots(read_)) Raise(TARN_LOCKTIMEOUT);
  // `held` is set only once both slots are taken, so ReadUnlock and CheckAfterLock's release know
  // there are slots to free.
  read_.held = true;
  return CheckAfterLock([this] { ReleaseReadSlots(read_); });
}

void TDataTable::ReadUnlock() {
  if (!read_.held) return;
  // On failure `held` stays true with the stuck slots recorded, so the next ReadUnlock retries
  // them.
  if (!ReleaseReadSlots(read_)) Raise(TARN_UNLOCKFAILED);
}

bool TDataTable::QueryReadLock() {
  if (LockingOff() || AnyReadLockHeld() || write_lock_held_ || transaction_lock_held_) {
    return false;
  }
  if (!TakeReadSlots(query_read_)) Raise(TARN_LOCKTIMEOUT);
  query_read_.held = true;
  return CheckAfterLock([this] { ReleaseReadSlots(query_read_); });
}

void TDataTable::QueryReadUnlock() {
  if (!query_read_.held) return;
  if (!ReleaseReadSlots(query_read_)) Raise(TARN_UNLOCKFAILED);
}

// ---- write lock ---------------------------------------------------------------------------

bool TDataTable::WriteLock() {
  if (journal_.TakeRolledBack()) AbandonChange();
  if (write_lock_held_ || LockingOff()) return false;
  // The write range covers this object's own read slot.
  ReadUnlock();
  QueryReadUnlock();
  // Inside a transaction the data write byte is already held by TransactionLock.
  // `write_data_byte_` then stays false, so ReleaseWriteParts leaves the transaction's byte
  // locked.
  if (!transaction_lock_held_) {
    if (!RangeLock(data_, lck::kDataWriteByte, 1)) Raise(TARN_LOCKTIMEOUT);
    write_data_byte_ = true;
  }
  // The flag is set before the ranges are taken; on failure, ReleaseWriteParts recomputes it from
  // the parts actually taken.
  write_lock_held_ = true;
  if (!RangeLock(index_, lck::kWriteRangeOffset, lck::kWriteRangeLength)) {
    ReleaseWriteParts();
    Raise(TARN_LOCKTIMEOUT);
  }
  write_index_range_ = true;
  if (BlobFileInUse()) {
    if (!RangeLock(blob_, lck::kWriteRangeOffset, lck::kWriteRangeLength)) {
      ReleaseWriteParts();
      Raise(TARN_LOCKTIMEOUT);
    }
    write_blob_range_ = true;
  }
  // Inside a transaction the call returns false without checking for changes.
  if (transaction_lock_held_) return false;
  return CheckAfterLock([this] { ReleaseWriteParts(); });
}

void TDataTable::WriteUnlock() {
  if (!write_lock_held_) return;
  if (!ReleaseWriteParts()) Raise(TARN_LOCKTIMEOUT);
}

// ---- transaction lock ---------------------------------------------------------------------

void TDataTable::TransactionLock() {
  if (transaction_lock_held_ || no_locking_) return;
  // An exclusive table locks no byte; only the flag is set.
  if (!exclusive_ && !RangeLock(data_, lck::kDataWriteByte, 1)) Raise(TARN_LOCKTIMEOUT);
  transaction_lock_held_ = true;
  if (exclusive_) return;
  CheckAfterLock([this] {
    // The flag is cleared only if the byte was really unlocked.
    if (data_.UnlockRange(lck::kDataWriteByte, 1)) transaction_lock_held_ = false;
  });
}

void TDataTable::TransactionUnlock() {
  if (!transaction_lock_held_) return;
  // Both the byte and the deferred record unlocks are attempted before either failure is raised;
  // the byte's failure is reported first.
  const bool byte_released = exclusive_ || data_.UnlockRange(lck::kDataWriteByte, 1);
  transaction_lock_held_ = false;
  const bool records_released = exclusive_ || UnlockRecordSet(true);
  if (!byte_released) Raise(TARN_LOCKTIMEOUT);
  if (!records_released) Raise(TARN_UNLOCKFAILED);
}

// ---- record locks ------------------------------------------------------------------------

void TDataTable::EnsureLockSetSizes() {
  // The extra bit lets bitmap index equal record number. RecordCount 10 gives size 11, which uses
  // bits 1..10 and leaves bit 0 unused.
  const std::int32_t size = data_.RecordCount() + 1;
  for (TRecordsBitmap* set : {&record_locks_, &cursor_locks_, &transaction_locks_}) {
    if (set->Size() < size) set->Resize(size);
  }
}

bool TDataTable::RecordLock(std::int32_t record) {
  if (LockingOff()) return false;
  if (record < 1) Raise(TARN_RECLOCKFAILED);
  EnsureLockSetSizes();
  // Inside a transaction, a record already in `record_locks_` (possibly with its unlock deferred)
  // is not locked again.
  if (in_transaction_ && record_locks_.Test(record)) return false;
  const TSessionSettings& settings = Settings();
  bool changed = false;
  if (!settings.StrictChangeDetection) changed = ReadLock();
  // There are LockRetryCount + 1 attempts. With 2 there are three tries and two waits of
  // LockWaitTime; with 0 a single refusal raises.
  for (std::int32_t failed = 0;;) {
    if (data_.LockRange(lck::RecordLockOffset(record), 1)) {
      record_locks_.Set(record);
      // This cancels a deferred unlock left by RecordUnlock inside a transaction.
      transaction_locks_.Clear(record);
      return changed;
    }
    // Let the holder of the record write meanwhile.
    ReadUnlock();
    if (++failed > settings.LockRetryCount) break;
    LockWait(settings.LockWaitTime);
    // Once `changed` is true it stays true, and the read lock is not taken again.
    if (!changed) changed = ReadLock();
  }
  Raise(TARN_RECLOCKFAILED);
}

void TDataTable::RecordUnlock(std::int32_t record) {
  if (LockingOff()) return;
  if (record < 1) Raise(TARN_UNLOCKFAILED);
  EnsureLockSetSizes();
  if (in_transaction_) {
    // Inside a transaction only a mark is set, and the record stays locked. TransactionUnlock
    // later frees the marked records through UnlockRecordSet(true).
    transaction_locks_.Set(record);
    return;
  }
  if (!record_locks_.Test(record)) Raise(TARN_UNLOCKFAILED);
  if (!data_.UnlockRange(lck::RecordLockOffset(record), 1)) Raise(TARN_UNLOCKFAILED);
  record_locks_.Clear(record);
}

bool TDataTable::UnlockRecordSet(bool deferred_only) noexcept {
  bool all_released = true;
  // Next returns 0 past the last set bit. Clearing the current bit does not stop iteration from
  // it. Records whose unlock fails stay in `record_locks_`.
  for (std::int32_t record = record_locks_.Next(0); record != 0;
       record = record_locks_.Next(record)) {
    if (deferred_only && !transaction_locks_.Test(record)) continue;
    if (data_.UnlockRange(lck::RecordLockOffset(record), 1)) {
      record_locks_.Clear(record);
      transaction_locks_.Clear(record);
    } else {
      all_released = false;
    }
  }
  // A full release drops every deferral mark, including the marks of records that stayed locked.
  if (!deferred_only) transaction_locks_.ClearAll();
  return all_released;
}

void TDataTable::ReleaseRecordLocks(bool deferred_only) {
  if (!UnlockRecordSet(deferred_only)) Raise(TARN_UNLOCKFAILED);
}

bool TDataTable::LockRecordForCursor(std::int32_t record) {
  if (LockingOff()) return false;
  // A record the cursor already holds raises here. A record below 1 reaches RecordLock, which
  // raises.
  if (record >= 1 && cursor_locks_.Test(record)) Raise(TARN_RECLOCKFAILED);
  const bool changed = RecordLock(record);
  // This line is reached only when RecordLock did not raise.
  cursor_locks_.Set(record);
  return changed;
}

void TDataTable::UnlockRecordForCursor(std::int32_t record) {
  if (LockingOff()) return;
  // The cursor mark is dropped before RecordUnlock, so it is gone even if the unlock raises.
  cursor_locks_.Clear(record);
  RecordUnlock(record);
}

// ---- everything at close ------------------------------------------------------------------

void TDataTable::ReleaseAllLocks() noexcept {
  // Every unlock result is ignored and all flags and slots are then reset. After the call, the
  // object records no lock held even where an unlock failed.
  UnlockRecordSet(false);
  cursor_locks_.ClearAll();
  ReleaseReadSlots(read_);
  ReleaseReadSlots(query_read_);
  ReleaseWriteParts();
  // The byte is unlocked only when not exclusive, matching TransactionLock, which locks none for
  // an exclusive table.
  if (transaction_lock_held_ && !exclusive_) data_.UnlockRange(lck::kDataWriteByte, 1);
  transaction_lock_held_ = false;
  read_ = {};
  query_read_ = {};
  write_data_byte_ = write_index_range_ = write_blob_range_ = write_lock_held_ = false;
}

}  // namespace tarn
