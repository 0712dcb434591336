// TDataCursor: record images and field values, record locks, the write
// bracket, and appending, modifying and deleting records with the upkeep of
// every index.
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "engine/cursor/cursor_internal.h"
#include "engine/lib/byte_order.h"
#include "engine/storage/btree.h"
#include "engine/storage/record_values.h"

namespace tarn {
namespace {

// Examples: 41 gives 42, while the largest int32 or any negative value gives 1.
std::int32_t FollowingAutoInc(std::int32_t last) {
  return last == std::numeric_limits<std::int32_t>::max() || last < 0 ? 1 : last + 1;
}

// Sets `flag` when the scope is left by an exception, and abandons the
// table's change.
class TFailureMark {
 public:
  TFailureMark(bool& flag, TDataTable& table)
      : flag_(flag), table_(table), exceptions_(std::uncaught_exceptions()) {}
  // Unwinding is detected by a rise in the uncaught-exception count since construction, so a mark
  // destroyed during an unrelated unwind that began earlier does nothing.
  ~TFailureMark() {
    if (std::uncaught_exceptions() <= exceptions_) return;
    flag_ = true;
    // Nothing of a change that failed part way may stay, on disk or cached.
    table_.AbandonChange();
  }
  TFailureMark(const TFailureMark&) = delete;
  TFailureMark& operator=(const TFailureMark&) = delete;

 private:
  bool& flag_;
  TDataTable& table_;
  int exceptions_;
};

// The trees whose duplicate-check descent an append keeps for its insert,
// by index slot; at most kCapacity of them. The places are raw storage until
// taken, so that setting this up costs nothing.
class TKeptPaths {
 public:
  static constexpr int kCapacity = 4;

  // Leaves `places_` unconstructed; only the first `count_` places hold live trees.
  TKeptPaths() noexcept {}
  ~TKeptPaths() { Release(); }
  TKeptPaths(const TKeptPaths&) = delete;
  TKeptPaths& operator=(const TKeptPaths&) = delete;

  // A new tree for `slot`, or null when all places are taken.
  TIndexTree* Add(int slot, TIndexFile& file, const TKeyOrder& order) {
    if (count_ == kCapacity) return nullptr;
    // `count_` rises only after the constructor returns, so a throwing construction leaves nothing
    // for Release to destroy.
    TIndexTree* tree = new (&places_[count_].tree) TIndexTree(file, slot, order, nullptr);
    slots_[count_++] = slot;
    return tree;
  }
  TIndexTree* Find(int slot) noexcept {
    for (int i = 0; i < count_; ++i) {
      if (slots_[i] == slot) return &places_[i].tree;
    }
    return nullptr;
  }
  // Ends the trees and the pins of their paths.
  void Release() noexcept {
    // Destroys the live trees and resets `count_`, so calling it again, as the destructor does, is
    // harmless.
    for (int i = 0; i < count_; ++i) places_[i].tree.~TIndexTree();
    count_ = 0;
  }
  // Releases them when a scope ends.
  struct TReleaser {
    TKeptPaths& paths;
    ~TReleaser() { paths.Release(); }
  };

 private:
  // A union, so no TIndexTree is built until Add; its empty destructor leaves the destruction to
  // Release.
  union TPlace {
    TPlace() noexcept {}
    ~TPlace() {}
    TIndexTree tree;
  };
  std::array<TPlace, kCapacity> places_;
  std::array<int, kCapacity> slots_;
  int count_ = 0;
};

}  // namespace

// ---- images and fields -----------------------------------------------------------------

void TDataCursor::InitRecord(std::uint8_t* image) const {
  if (!open_) Raise(TARN_NOCURRREC);
  tarn::InitRecord(image, record_size_, fields_, locale_);
}

void TDataCursor::GetField(std::uint16_t field, const std::uint8_t* image, bool& is_null,
                           std::uint8_t* value) const {
  GetFieldValue(image, record_size_, FieldDescriptor(field), is_null, value);
}

void TDataCursor::PutField(std::uint16_t field, std::uint8_t* image,
                           const std::uint8_t* value) const {
  SetFieldValue(image, record_size_, FieldDescriptor(field), value, locale_);
}

void TDataCursor::CheckRecord(const std::uint8_t* image) const {
  if (!has_checks_) return;
  CheckRecordValidity(image, record_size_, fields_, locale_, table_name_,
                      directory_.DatabaseName());
}

// ---- record locks --------------------------------------------------------------------------

void TDataCursor::LockRecord(std::int32_t record) {
  if (!open_) Raise(TARN_NOCURRREC);
  if (exclusive_ || no_locking_) return;
  TAccess access(*this, false);
  Restartable([&] { access.Check(); });
  // A record of 0 means the current record. Locking the record already held returns at once,
  // without taking the lock again.
  const std::int32_t number = record != 0 ? record : CurrentRecordNumber();
  if (number != 0 && number == locked_record_) return;
  TRecordLockGuard lock(*table_, number);
  // The old lock is dropped only after the new one is taken, so a failed lock leaves the earlier
  // one held.
  if (locked_record_ != 0) UnlockRecord(locked_record_);
  // Keep stops the guard from releasing the lock at scope end; from here `locked_record_` owns it.
  lock.Keep();
  locked_record_ = number;
  // Taking the lock may have waited on another writer, so the cursor re-synchronises when the lock
  // or the table reports a change.
  if (lock.Changed() || ChangeTest()) Restartable([&] { Resync(); });
  access.Leave();
}

void TDataCursor::UnlockRecord(std::int32_t record) {
  if (!open_) Raise(TARN_NOCURRREC);
  // A record of 0 means the one held. Without locking, only the bookkeeping is cleared.
  const std::int32_t number = record != 0 ? record : locked_record_;
  if (exclusive_ || no_locking_) {
    if (number == locked_record_) locked_record_ = 0;
    return;
  }
  if (number == 0) return;
  if (number == locked_record_) locked_record_ = 0;
  table_->UnlockRecordForCursor(number);
}

void TDataCursor::ReleaseEditLock() noexcept {
  if (locked_record_ == 0 || table_ == nullptr) return;
  const std::int32_t number = locked_record_;
  // Cleared before the release is tried, so a failed release leaves no stale number in the cursor.
  locked_record_ = 0;
  if (exclusive_ || no_locking_) return;
  try {
    table_->UnlockRecordForCursor(number);
  } catch (const std::exception&) {
    // The table object retries the release at its close.
  }
}

// ---- reading with the edit lock ----------------------------------------------------------------

TErrorCode TDataCursor::GetCurRecord(std::uint8_t* buffer, bool lock) {
  if (!open_) Raise(TARN_NOCURRREC);
  TAccess access(*this, false);
  const bool pessimistic = table_->Settings().LockProtocol == TLockProtocol::lpPessimistic;
  // Only the pessimistic protocol takes an edit lock here; the optimistic one keeps a copy of the
  // image instead.
  const bool locking = lock && pessimistic && !exclusive_ && !no_locking_;
  std::optional<TRecordLockGuard> edit_lock;
  Restartable([&] {
    access.Check();
    landed_after_ = false;
    // Without the lock request, or at bof or eof, the body only refreshes the record when it
    // stands on one.
    if (!lock || bof_ || eof_) {
      if (!bof_ && !eof_) ReadCurrentRecord(true);
      return;
    }
    const std::int32_t number = CurrentRecordNumber();
    // The `!edit_lock` test keeps a restarted body from taking a second lock on the same record.
    if (locking && number != locked_record_ && !edit_lock) {
      edit_lock.emplace(*table_, number);
      if (edit_lock->Changed() || ChangeTest()) Resync();
    }
    ReadCurrentRecord(true);
    const bool same_record = CurrentRecordNumber() == number && !bof_ && !eof_;
    // The caller's image must still match the stored record it read. A changed or vanished record
    // raises TARN_KEYORRECDELETED, and the guard then frees any lock taken in this call.
    if (!exclusive_ && buffer != nullptr &&
        (!same_record || std::memcmp(record_.data(), buffer, record_size_) != 0)) {
      Raise(TARN_KEYORRECDELETED);  // the guard releases a lock taken here
    }
  });
  // The newly taken lock replaces any other record lock the cursor held.
  if (edit_lock) {
    if (locked_record_ != 0) UnlockRecord(locked_record_);
    edit_lock->Keep();
    locked_record_ = edit_lock->Record();
  }
  // Under the optimistic protocol this image is the baseline that ModifyRecord compares against at
  // post time.
  if (lock && !pessimistic && !exclusive_ && !bof_ && !eof_) {
    edit_image_ = record_;
    edit_record_ = CurrentRecordNumber();
  }
  access.Leave();
  const TErrorCode status = CrackStatus();
  // On a failing status the caller's buffer is zeroed and nothing is copied out.
  if (status != 0) {
    if (buffer != nullptr) std::memset(buffer, 0, record_size_);
    return status;
  }
  CopyOut(buffer);
  return 0;
}

// ---- the write bracket --------------------------------------------------------------------------

void TDataCursor::CheckWritable() const {
  if (!open_) Raise(TARN_NOCURRREC);
  if (read_only_) Raise(TARN_OSEACCES);
}

void TDataCursor::EnterWrite(TWriteBracket& bracket) {
  // Re-synchronises under the write bracket when the bracket, a pending flag or the table's change
  // test shows another change.
  if (bracket.Changed() || needs_resync_ || ChangeTest()) Restartable([&] { Resync(); });
}

std::int32_t TDataCursor::RequireCurrentRecord() const {
  const std::int32_t number = CurrentRecordNumber();
  if (number == 0 || bof_ || eof_) Raise(TARN_NOCURRREC);
  return number;
}

// An exclusive table only marks what changed; a shared one writes the changed parts back at once.
// In both cases the snapshot is taken afterwards.
void TDataCursor::CommitWrite(bool data_changed, bool index_changed, bool blob_changed) {
  if (exclusive_) {
    table_->MarkChanged(data_changed, index_changed, blob_changed);
  } else {
    table_->WriteBack(false, false, index_changed, blob_changed, data_changed);
  }
  TakeSnapshot();
}

// ---- append
// ---------------------------------------------------------------------------------------

void TDataCursor::AppendRecord(std::uint8_t* image, bool reposition) {
  // Validity and blob checks run before the write bracket is entered, so a bad image fails without
  // taking it.
  CheckWritable();
  CheckRecord(image);
  CheckBlobsForPost(image, 0);
  TWriteBracket bracket(*table_);
  EnterWrite(bracket);
  TDataFile& data = table_->DataFile();
  TIndexFile& file = table_->IndexFile();

  // The number the new record gets: the head of the deleted slots, or one
  // past the last slot (always so without a primary key).
  const bool reuse = data.FirstFreeRecord() != 0 && !file.PrimaryIndexAbsent();
  // Deleted slots are reused only when the primary index is present. For example, with a free head
  // of 7 the record becomes number 7; with none it gets NextRecordNumber.
  const std::int32_t number = reuse ? data.FirstFreeRecord() : data.NextRecordNumber();
  std::int32_t old_auto_inc = 0;
  if (reuse) {
    // A reused slot must be marked deleted. Its auto-inc is kept to rebuild the deleted-state key
    // that is replaced below.
    TRecordPin slot = data.GetRecord(nullptr, number);
    if (!slot->Deleted()) Raise(TARN_FILECORRUPT);
    old_auto_inc = slot->AutoInc();
  }
  TRecordLockGuard lock(*table_, number);

  // Unless suppressed, the image gets the value after LastAutoInc; either way the image's value is
  // the one stored.
  if (!suppress_auto_inc_) StoreI32(image + kAutoIncOffset, FollowingAutoInc(data.LastAutoInc()));
  const std::int32_t auto_inc = LoadI32(image + kAutoIncOffset);

  // Uniqueness, before anything is written. The check's descent into each
  // checked index stays pinned, and the insert below goes on from there:
  // nothing changes that index in between.
  // The first few such paths are kept (on the stack: an append is too
  // short for a heap block); further unique indexes are checked on their own.
  const std::vector<int> slots = MaintainedIndexes();
  TKeptPaths kept;
  for (const int slot : slots) {
    const TCursorIndex& index = IndexInfo(slot);
    std::uint8_t* key = new_keys_[slot].data();
    index.BuildKey(image, key);
    if (!ChecksDuplicates(index)) continue;
    TIndexTree* tree = kept.Add(slot, file, index.Order());
    if (tree == nullptr) {
      CheckDuplicate(index, key);
    } else if (tree->PrepareInsert(key)) {
      RaiseDuplicate(index);
    }
  }
  const TCursorIndex& live = IndexInfo(idx::kDeletedSlot);
  std::uint8_t* live_key = new_keys_[idx::kDeletedSlot].data();
  // The first argument is 0 for a live record and 1 for a deleted one, as the replacements here
  // and in DeleteRecord show.
  BuildLiveRecordKey(0, auto_inc, live_key);
  // Only a caller-supplied auto-inc can collide in the live-record index; a generated one follows
  // the last.
  if (suppress_auto_inc_) CheckDuplicate(live, live_key);

  bool blob_written = false;
  {
    TFailureMark failed(needs_resync_, *table_);
    // A failure drops the caches (above): the kept paths' pins go first.
    const TKeptPaths::TReleaser release_kept{kept};
    for (const int slot : slots) {
      const std::uint8_t* key = new_keys_[slot].data();
      if (TIndexTree* tree = kept.Find(slot)) {
        tree->InsertPrepared(key, number);
      } else {
        TIndexTree(file, slot, IndexInfo(slot).Order(), nullptr).InsertKey(key, number);
      }
    }
    // The kept paths end before the data file allocates, so no index page stays pinned across that
    // fetch.
    kept.Release();
    TRecordPin record = data.AllocateRecord(nullptr);
    // The allocated record must carry the number predicted above, because the index entries
    // already point at it.
    if (!record || record->Number() != number) Raise(TARN_FILECORRUPT);
    TIndexTree live_tree(file, idx::kDeletedSlot, live.Order(), nullptr);
    if (reuse) {
      std::uint8_t* old_live = old_keys_[idx::kDeletedSlot].data();
      BuildLiveRecordKey(1, old_auto_inc, old_live);
      // A reused slot's deleted-state entry becomes the live entry with the new auto-inc, rather
      // than a second entry being added.
      live_tree.ReplaceKey(old_live, live_key, number);
    } else {
      live_tree.InsertKey(live_key, number);
    }
    record->Clear(false);
    // A supplied value raises LastAutoInc and never lowers it; otherwise the counter advances past
    // the value just used.
    if (suppress_auto_inc_) {
      data.SetLastAutoInc(std::max(data.LastAutoInc(), auto_inc));
    } else {
      data.NextAutoInc();
    }
    // The new record's image becomes the record buffer.
    std::memcpy(record_.data(), image, record_size_);
    // The buffer's header takes byte 0 cleared and the record number from offset 1; only the part
    // after the header goes to the file record.
    record_[0] = 0;
    StoreI32(record_.data() + 1, number);
    // CommitBlobs works on `record_`, so the fields copied next include what it wrote there.
    if (!blobs_.empty()) blob_written = CommitBlobs(image, record_.data(), nullptr, number);
    record->CopyFields(record_.data() + kRecordHeaderSize);
    record->SetAutoInc(auto_inc);
    record.Release();
    file.IncRecordCount();
    if (natural_) record_number_ = number;
    CommitWrite(true, true, blob_written);
  }
  // Runs after the failure mark's scope, so a failure while settling does not abandon the stored
  // change; the record lock is held until it ends.
  SettleAfterWrite(number, reposition);
  lock.Unlock();
  bracket.Leave();
}

// Follows the written record, refreshes any active range, and when asked moves onto it: by record
// number in natural order, else by seeking its key in the current index.
void TDataCursor::SettleAfterWrite(std::int32_t number, bool reposition) {
  FollowWrittenRecord(number, record_.data());
  if (range_active_) RecomputeRangeBounds();
  if (reposition) {
    if (natural_) {
      SeekRecordNumber(number, true);
    } else {
      std::array<std::uint8_t, kMaxKeyBytes> key{};
      index_->BuildKey(record_.data(), key.data());
      SeekKey(key.data(), true, false);
    }
    ReadCurrentRecord(true);
  }
}

// ---- modify
// -----------------------------------------------------------------------------------------

void TDataCursor::ModifyRecord(std::uint8_t* image, bool unlock, bool reposition) {
  CheckWritable();
  CheckRecord(image);
  const std::int32_t before = RequireCurrentRecord();
  CheckBlobsForPost(image, before);
  const bool optimistic = table_->Settings().LockProtocol == TLockProtocol::lpOptimistic;
  // The stored record must still be the one the edit began with; without an
  // edit begun on this record, the one last read.
  std::vector<std::uint8_t> last_read;
  // The baseline is copied before EnterWrite, which may re-read `record_`. If the edit began on
  // this record, its kept image is used; otherwise the record as last read.
  if (optimistic) last_read = edit_record_ == before ? edit_image_ : record_;
  TWriteBracket bracket(*table_);
  EnterWrite(bracket);
  const std::int32_t number = CurrentRecordNumber();
  // Re-synchronising may have moved the cursor off the record, or found it gone.
  if (number != before || bof_ || eof_) Raise(TARN_KEYORRECDELETED);

  std::optional<TRecordLockGuard> post_lock;
  if (optimistic && !exclusive_) {
    // `changed_flag_` stays set once a conflict is seen, so a retried post fails again until
    // CancelRecord clears it.
    if (changed_flag_ || record_ != last_read) {
      changed_flag_ = true;
      Raise(TARN_KEYORRECDELETED);
    }
    post_lock.emplace(*table_, number);
  } else if (!optimistic && !exclusive_ && !no_locking_ && locked_record_ != number) {
    // A post without the edit lock still keeps other editors out meanwhile.
    post_lock.emplace(*table_, number);
  }

  const std::int32_t stored_auto_inc = LoadI32(record_.data() + kAutoIncOffset);
  // The stored auto-inc is kept unless the caller supplies one.
  if (!suppress_auto_inc_) StoreI32(image + kAutoIncOffset, stored_auto_inc);
  const std::int32_t auto_inc = LoadI32(image + kAutoIncOffset);

  // Uniqueness of the keys that change.
  const std::vector<int> slots = MaintainedIndexes();
  std::array<bool, idx::kSlotCount> differs{};
  for (const int slot : slots) {
    const TCursorIndex& index = IndexInfo(slot);
    index.BuildKey(image, new_keys_[slot].data());
    index.BuildKey(record_.data(), old_keys_[slot].data());
    // `differs` is indexed by slot; only keys that change are checked for duplicates and replaced
    // below.
    differs[slot] = index.Compare(new_keys_[slot].data(), old_keys_[slot].data()) != 0;
    if (differs[slot]) CheckDuplicate(index, new_keys_[slot].data());
  }
  const TCursorIndex& live = IndexInfo(idx::kDeletedSlot);
  // The live-record key holds the auto-inc, so it changes only when a supplied value differs from
  // the stored one.
  const bool live_differs = suppress_auto_inc_ && auto_inc != stored_auto_inc;
  if (live_differs) {
    BuildLiveRecordKey(0, auto_inc, new_keys_[idx::kDeletedSlot].data());
    BuildLiveRecordKey(0, stored_auto_inc, old_keys_[idx::kDeletedSlot].data());
    CheckDuplicate(live, new_keys_[idx::kDeletedSlot].data());
  }

  bool index_changed = false;
  bool blob_written = false;
  {
    TFailureMark failed(needs_resync_, *table_);
    TDataFile& data = table_->DataFile();
    TIndexFile& file = table_->IndexFile();
    if (suppress_auto_inc_) data.SetLastAutoInc(std::max(data.LastAutoInc(), auto_inc));
    for (const int slot : slots) {
      if (!differs[slot]) continue;
      TIndexTree(file, slot, IndexInfo(slot).Order(), nullptr)
          .ReplaceKey(old_keys_[slot].data(), new_keys_[slot].data(), number);
      index_changed = true;
    }
    if (live_differs) {
      TIndexTree(file, idx::kDeletedSlot, live.Order(), nullptr)
          .ReplaceKey(old_keys_[idx::kDeletedSlot].data(), new_keys_[idx::kDeletedSlot].data(),
                      number);
      index_changed = true;
    }
    // The stored image before the edit, which CommitBlobs needs as the old record.
    const std::vector<std::uint8_t> stored = record_;
    // The header of `record_` is kept; only the field bytes after it come from the caller's image,
    // and then the auto-inc is set.
    std::memcpy(record_.data() + kRecordHeaderSize, image + kRecordHeaderSize,
                record_size_ - kRecordHeaderSize);
    StoreI32(record_.data() + kAutoIncOffset, auto_inc);
    if (!blobs_.empty()) blob_written = CommitBlobs(image, record_.data(), stored.data(), number);
    TRecordPin record = data.GetRecord(nullptr, number);
    record->CopyFields(record_.data() + kRecordHeaderSize);
    record->SetAutoInc(auto_inc);
    record.Release();
    CommitWrite(true, index_changed, blob_written);
  }
  // Under pessimistic locking the edit lock is released when asked; under optimistic locking the
  // edit baseline is cleared after the post.
  if (!optimistic && unlock && locked_record_ == number) UnlockRecord(number);
  if (post_lock) post_lock->Unlock();
  if (optimistic) {
    edit_image_.clear();
    edit_record_ = 0;
  }
  SettleAfterWrite(number, reposition);
  bracket.Leave();
}

// ---- delete
// ---------------------------------------------------------------------------------------------

void TDataCursor::DeleteRecord(const std::uint8_t* image, bool reposition) {
  CheckWritable();
  const std::int32_t before = RequireCurrentRecord();
  TWriteBracket bracket(*table_);
  EnterWrite(bracket);
  const std::int32_t number = CurrentRecordNumber();
  if (number != before || bof_ || eof_) Raise(TARN_KEYORRECDELETED);

  // Releases the edit lock of the deleted record, in every case.
  struct TEditLockRelease {
    TDataCursor& cursor;
    std::int32_t number;
    bool armed = false;
    ~TEditLockRelease() {
      if (armed && cursor.locked_record_ == number) cursor.ReleaseEditLock();
    }
  } edit_release{*this, number};
  std::optional<TRecordLockGuard> delete_lock;
  // A record under a cursor lock may be deleted only by the cursor holding it. An unlocked one
  // must match the caller's image, except on an exclusive table, and is locked for the delete.
  if (!exclusive_ && !no_locking_ && table_->CursorLocks().Test(number)) {
    if (locked_record_ != number) Raise(TARN_RECLOCKFAILED);
    edit_release.armed = true;
    if (table_->HasBlobs()) FreeAllBlobs(true);
  } else {
    if (!exclusive_ &&
        (image == nullptr || std::memcmp(record_.data(), image, record_size_) != 0)) {
      Raise(TARN_KEYORRECDELETED);
    }
    delete_lock.emplace(*table_, number);
  }

  std::array<std::uint8_t, kMaxKeyBytes> current_key{};
  // The current index's key is built before the entries go, so a reposition can seek the spot
  // where the record stood.
  if (!natural_) index_->BuildKey(record_.data(), current_key.data());
  bool blob_written = false;
  {
    TFailureMark failed(needs_resync_, *table_);
    TDataFile& data = table_->DataFile();
    TIndexFile& file = table_->IndexFile();
    // Every maintained index loses the record's entry, and its live-record entry is flipped to the
    // deleted state under the same auto-inc.
    for (const int slot : MaintainedIndexes()) {
      const TCursorIndex& index = IndexInfo(slot);
      index.BuildKey(record_.data(), old_keys_[slot].data());
      TIndexTree(file, slot, index.Order(), nullptr).DeleteKey(old_keys_[slot].data());
    }
    const std::int32_t auto_inc = LoadI32(record_.data() + kAutoIncOffset);
    BuildLiveRecordKey(0, auto_inc, old_keys_[idx::kDeletedSlot].data());
    BuildLiveRecordKey(1, auto_inc, new_keys_[idx::kDeletedSlot].data());
    TIndexTree(file, idx::kDeletedSlot, IndexInfo(idx::kDeletedSlot).Order(), nullptr)
        .ReplaceKey(old_keys_[idx::kDeletedSlot].data(), new_keys_[idx::kDeletedSlot].data(),
                    number);
    file.DecRecordCount();
    if (table_->HasBlobs()) blob_written = ClearRecordBlobs(record_.data(), number);
    TRecordPin record = data.GetRecord(nullptr, number);
    record->CopyFields(record_.data() + kRecordHeaderSize);
    // The fields are copied into the record before it is freed, so the freed slot keeps the
    // deleted image.
    data.FreeRecord(*record);
    record.Release();
    CommitWrite(true, true, blob_written);
  }
  FollowDeletedRecord(number);
  // An optimistic baseline for the deleted record is dropped, so a later post cannot compare
  // against it.
  if (edit_record_ == number) {
    edit_image_.clear();
    edit_record_ = 0;
  }
  if (range_active_) RecomputeRangeBounds();
  if (reposition) {
    if (natural_) {
      SeekRecordNumber(number, true);
    } else {
      SeekKey(current_key.data(), true, true);
    }
    ReadCurrentRecord(true);
  } else {
    // The cursor still names the deleted record; its next operation finds
    // the record that followed it.
    needs_resync_ = true;
  }
  // The delete lock is held until the cursor has settled.
  if (delete_lock) delete_lock->Unlock();
  bracket.Leave();
}

void TDataCursor::CancelRecord() {
  if (!open_) Raise(TARN_NOCURRREC);
  // Clears the conflict flag, the optimistic baseline and any record lock held, so the next edit
  // starts fresh.
  changed_flag_ = false;
  edit_image_.clear();
  edit_record_ = 0;
  if (locked_record_ != 0) UnlockRecord(locked_record_);
}

}  // namespace tarn
