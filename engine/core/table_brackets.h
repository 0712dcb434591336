// Scope guards for the table locks, so that no exit path - normal return or
// exception - leaves a lock behind.
//
//   TReadBracket     a cursor operation's read-lock bracket. With `lock_now`
//                    (strict change detection) it takes the read lock at once.
//                    At its end it releases the read lock if the table holds
//                    one that it did not hold when the bracket began - also
//                    one taken lazily during the operation (a disk read's
//                    EnsureTableCurrent, a record lock).
//   TWriteBracket    the write-lock bracket of AppendRecord, ModifyRecord and
//                    DeleteRecord; releases the write lock it took.
//   TRecordLockGuard a cursor's record lock (TDataTable::LockRecordForCursor);
//                    unlocks it at the end unless Keep() handed it over (a
//                    pessimistic edit holds its record until Post or Cancel).
//
// Every guard answers Changed(): whether taking its lock found the table
// changed by someone else (the caller then re-synchronises).
//
// Ending: Leave() / Unlock() end the guard early and raise the unlock error
// (TARN_UNLOCKFAILED, TARN_LOCKTIMEOUT). The destructor ends it silently, for
// the paths where an exception is already on its way; a part that could not
// be released stays recorded in the table object and is retried by its next
// release or at its close.
//
// Nesting: a bracket that finds its lock already held does nothing at its end.
// Thread rules: those of the table object.
#pragma once

#include <cstdint>
#include <exception>

#include "engine/table/data_table.h"

namespace tarn {

class TReadBracket {
 public:
  TReadBracket(TDataTable& table, bool lock_now)
      : table_(&table), held_at_entry_(table.ReadLockHeld()) {
    if (lock_now) changed_ = table.ReadLock();
  }
  ~TReadBracket() {
    try {
      Leave();
    } catch (const std::exception&) {
      // Retried by the table's next release; see above.
    }
  }
  TReadBracket(const TReadBracket&) = delete;
  TReadBracket& operator=(const TReadBracket&) = delete;

  bool Changed() const noexcept { return changed_; }
  void Leave() {
    TDataTable* table = table_;
    table_ = nullptr;
    if (table != nullptr && !held_at_entry_ && table->ReadLockHeld()) table->ReadUnlock();
  }

 private:
  TDataTable* table_;
  bool held_at_entry_;
  bool changed_ = false;
};

class TWriteBracket {
 public:
  explicit TWriteBracket(TDataTable& table)
      : table_(&table), held_at_entry_(table.WriteLockHeld()) {
    changed_ = table.WriteLock();
  }
  ~TWriteBracket() {
    try {
      Leave();
    } catch (const std::exception&) {
      // Retried by the table's next release; see above.
    }
  }
  TWriteBracket(const TWriteBracket&) = delete;
  TWriteBracket& operator=(const TWriteBracket&) = delete;

  bool Changed() const noexcept { return changed_; }
  void Leave() {
    TDataTable* table = table_;
    table_ = nullptr;
    if (table != nullptr && !held_at_entry_ && table->WriteLockHeld()) table->WriteUnlock();
  }

 private:
  TDataTable* table_;
  bool held_at_entry_;
  bool changed_ = false;
};

class TRecordLockGuard {
 public:
  TRecordLockGuard(TDataTable& table, std::int32_t record) : table_(&table), record_(record) {
    changed_ = table.LockRecordForCursor(record);
  }
  ~TRecordLockGuard() {
    try {
      Unlock();
    } catch (const std::exception&) {
      // Retried by the table's next release; see above.
    }
  }
  TRecordLockGuard(const TRecordLockGuard&) = delete;
  TRecordLockGuard& operator=(const TRecordLockGuard&) = delete;

  bool Changed() const noexcept { return changed_; }
  std::int32_t Record() const noexcept { return record_; }
  // The lock stays held; the caller releases it with UnlockRecordForCursor.
  void Keep() noexcept { table_ = nullptr; }
  void Unlock() {
    TDataTable* table = table_;
    table_ = nullptr;
    if (table != nullptr) table->UnlockRecordForCursor(record_);
  }

 private:
  TDataTable* table_;
  std::int32_t record_;
  bool changed_ = false;
};

}  // namespace tarn
