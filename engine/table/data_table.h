// TDataTable: one table (its data, index and blob files) as opened through
// one database directory. Every cursor of that directory on that table shares
// it. It owns the three file objects and their caches, the table's lock state
// and locked-record sets, and the table-level transaction state.
//
// Other processes, and other directory objects of this process, have table
// objects of their own on the same files; they coordinate only through the
// byte-range locks (lock_layout.h, docs/formats/locking.md) and the change
// counters in the first four bytes of each file header.
//
// Lifecycle: created closed by the directory -> open (first cursor,
// OpenForCursor or CreateFiles) -> open with n cursors -> closed (last
// CloseForCursor; unless a transaction holds it, then it stays open until the
// transaction ends) -> freed by the directory. Exclusive, in-memory and
// temporary are set (SetOpenSettings) while closed and fixed while open.
//
// Locks (all skipped, answering "unchanged", for an exclusive or no-locking
// table):
//   read lock      a random read slot (1..65535) in the index file, and in
//                  the blob file when the table has blobs; readers share;
//   write lock     the data write byte (unless the transaction lock holds
//                  it), the index write range, the blob write range;
//   transaction    the data write byte from start to end of a transaction;
//   record lock N  the data file byte 4294967294 - N.
// Table locks are tried up to 32767 times, 3 ms apart; record locks
// LockRetryCount + 1 times, LockWaitTime apart, with the read lock released
// while waiting. A process takes the locks of one table in this order only:
// read lock; record lock; write lock (data byte, index range, blob range); a
// record lock taken while the write lock is held (a transaction lock is taken
// before any write lock). A failed acquisition leaves no part of the lock
// held. A failed release releases every other part; a part that could not be
// released stays recorded as held, so the next release (at the latest the
// close) tries it again. The transaction lock is marked released in any case.
// Closing the last cursor releases every lock the object holds.
//
// Errors (ETarnEngineError with the table name and the directory path):
//   TARN_LOCKTIMEOUT    a read, write or transaction lock not obtained; a
//                       write or transaction unlock failed;
//   TARN_UNLOCKFAILED   a read unlock failed; a record unlock of a record not
//                       locked by this object, or of a number below 1;
//   TARN_RECLOCKFAILED  a record lock not obtained after the retries; a
//                       number below 1; a record held by another cursor of
//                       this object (LockRecordForCursor);
// plus the file layer's and the file objects' errors from opening, creating,
// reading headers and writing back.
//
// Thread rules: a table object is used by one thread at a time (its
// session's). The waits go through LockWait (lock_wait.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/lib/records_bitmap.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/storage/table_host.h"
#include "engine/storage/table_journal.h"
#include "engine/table/table_definition.h"

namespace tarn {

class TDataDirectory;
class TDataSession;

// The in-memory change counters of the three files (blob 0 without blobs).
struct TChangeCounters {
  std::int32_t data = 0;
  std::int32_t index = 0;
  std::int32_t blob = 0;
  bool operator==(const TChangeCounters&) const = default;
};

class TDataTable final : public TTableHost {
 public:
  // Record sets start with room for this many record numbers.
  static constexpr std::int32_t kInitialLockSetSize = 8192;

  // `name` is the table name without extension (trimmed here). The directory
  // outlives the table object.
  TDataTable(TDataDirectory& directory, std::string_view name);
  // Closes the files if they are still open (an exclusive table writes back
  // first; errors are swallowed), releasing every lock.
  ~TDataTable() override;
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  // ---- identity and state --------------------------------------------------
  TDataDirectory& Directory() const noexcept { return directory_; }
  TDataSession& Session() const noexcept;
  const std::string& Name() const noexcept { return name_; }
  // Directory path + name with `extension` (".DAT" in the name is replaced).
  std::string FileName(std::string_view extension) const;

  bool IsOpen() const noexcept { return open_; }
  bool Exclusive() const noexcept { return exclusive_; }
  // At least one file had to be opened read-only.
  bool ReadOnly() const noexcept { return read_only_; }
  // At least one file has no write permission: no locks, no change detection.
  bool NoLocking() const noexcept { return no_locking_; }
  bool InMemory() const noexcept { return in_memory_; }
  bool Temporary() const noexcept { return temporary_; }
  // The index file was missing at open and was created empty.
  bool IndexRecreated() const noexcept { return index_recreated_; }
  // Whether a file's header is marked changed but not written (the changes
  // of a transaction, or of an exclusive table, kept until they are written).
  bool HasUnwrittenChanges() const noexcept {
    return (data_.IsOpen() && data_.HeaderMarkedChanged()) ||
           (index_.IsOpen() && index_.IsHeaderChanged()) ||
           (blob_.IsOpen() && blob_.HeaderIsChanged());
  }
  // The data file header says the table has blob fields.
  bool HasBlobs() const noexcept;
  bool InTransactionState() const noexcept { return in_transaction_; }
  // Only while closed; ignored while open.
  void SetOpenSettings(bool exclusive, bool in_memory, bool temporary) noexcept;

  std::int32_t CursorCount() const noexcept { return cursor_count_; }
  std::int32_t OrdinaryCursorCount() const noexcept { return ordinary_cursor_count_; }
  void AddOrdinaryCursor() noexcept { ++ordinary_cursor_count_; }
  void RemoveOrdinaryCursor() noexcept {
    if (ordinary_cursor_count_ > 0) --ordinary_cursor_count_;
  }

  // ---- file objects (record, page and block access, header values) ---------
  TDataFile& DataFile() noexcept { return data_; }
  TIndexFile& IndexFile() noexcept { return index_; }
  // Used only when HasBlobs().
  TBlobFile& BlobFile() noexcept { return blob_; }
  const TDataFile& DataFile() const noexcept { return data_; }
  const TIndexFile& IndexFile() const noexcept { return index_; }
  const TBlobFile& BlobFile() const noexcept { return blob_; }

  // ---- opening, closing, creating ------------------------------------------
  // Adds a cursor; the first one opens the files: data file, index file (a
  // missing index file is created empty and IndexRecreated() is set when
  // the data file has no record slots; with records it is TARN_OSENOENT
  // naming the index file, since its index definitions are lost), blob
  // file when the table has blobs. On failure the cursor count is undone,
  // the files are closed again and the error propagates.
  void OpenForCursor();
  // Removes a cursor (not below 0). The last one, unless a transaction holds
  // the table: an exclusive, writable table writes back everything (or, with
  // `discard` on a temporary table, drops its buffers); then every record
  // lock and any read, query read or write lock is released and the files
  // are closed. When the write-back fails, the locks are released and the
  // files closed all the same before the error propagates.
  void CloseForCursor(bool discard);
  // Creates the files from the definition and opens the table for the
  // creating cursor (cursor count + 1). The headers reach the files at the
  // first write-back (for the creating, exclusive table: at close). On
  // failure the files created so far are closed and deleted, the cursor
  // count is undone and the error propagates.
  void CreateFiles(const TTableDefinition& definition);
  // Deletes the ".DAT" file and the ".IDX" and ".BLB" files that exist.
  // Raises TARN_OSEACCES when a file is open in this process or another one.
  void DeleteFiles();
  // Moves the existing files to `new_name` (".DAT", ".IDX", ".BLB"), or with
  // `backup` to the table's own name with ".DBK", ".IBK", ".BBK" (older
  // backups deleted first). A new name with a '/' or '\' is a path, as is
  // any name of an in-memory table; otherwise it goes into the directory.
  // Raises TARN_OSEACCES when a file is open in this process or another one,
  // and TARN_TABLEEXISTS (naming the new table) when, without `backup`, a
  // target file exists; in both cases nothing has moved.
  void RenameFiles(std::string_view new_name, bool backup);

  // ---- change detection and write-back -------------------------------------
  // Re-reads the headers after a lock: a changed index header drops every
  // in-file index page and re-reads the data header, dropping every record;
  // otherwise a changed data header drops every record; independently a
  // changed blob header drops every block. True when anything changed.
  // The file sizes the journal keeps between changes are forgotten then (and
  // when the check fails): unchanged counters mean no other writer.
  bool CheckForChanges();
  // Writes the changed buffers and headers, in this order: data records,
  // data header (also when `data_changed`), descriptors; index pages, index
  // header (also when `index_changed`); blob blocks, blob header (also when
  // `blob_changed`). After each file, when it wrote something and
  // `force_flush` or ForceBufferFlush is set, the file is flushed to the
  // device; with `trim` its cache is trimmed. Nothing for a read-only table;
  // inside a transaction MarkChanged instead.
  void WriteBack(bool trim, bool force_flush, bool index_changed, bool blob_changed,
                 bool data_changed);
  // Raises the in-memory change counter of each named file and marks its
  // header for writing (exclusive tables and transactions).
  void MarkChanged(bool data, bool index, bool blob);
  // Drops every cached record, in-file index page and blob block without
  // writing; optionally trims the caches and re-reads the three headers.
  void DiscardBuffers(bool trim, bool reread);
  // Shrinks the caches to the session's cache settings.
  void TrimBuffers();
  // A change failed part way (any error after its first modification): the
  // journal puts back what reached the files, and every cache is dropped and
  // the headers re-read, so that nothing of the change stays, on disk or in
  // memory. Inside a transaction nothing happens (its rollback does this).
  // Never raises; a failed re-read is repeated at the next lock.
  void AbandonChange() noexcept;
  // The rollback journal (docs/formats/journal.md); attached while the table
  // is open, unless it is in memory, temporary or read-only.
  TTableJournal& Journal() noexcept { return journal_; }
  TChangeCounters ChangeCounters() const noexcept;

  // ---- locks ---------------------------------------------------------------
  // Read lock: nothing (false) when a read, query read, write or transaction
  // lock is held. Otherwise takes the slots and answers CheckForChanges().
  bool ReadLock();
  void ReadUnlock();
  // The same kind of lock for SQL statements, with its own flag and slots.
  bool QueryReadLock();
  void QueryReadUnlock();
  // Write lock: nothing (false) when held. A read or query read lock of this
  // object is released first (the write range covers its slot, so it would
  // wait for itself). Answers CheckForChanges() unless the transaction lock
  // is held.
  bool WriteLock();
  void WriteUnlock();
  // The data write byte for a transaction; then CheckForChanges().
  void TransactionLock();
  // Releases the data write byte and the record locks released during the
  // transaction.
  void TransactionUnlock();
  // Locks record `record` in the data file. Unless StrictChangeDetection is
  // on it first takes the read lock (and leaves it held for the caller's
  // read bracket to release). Answers whether a change was found.
  bool RecordLock(std::int32_t record);
  // Inside a transaction the lock is kept until the transaction ends.
  void RecordUnlock(std::int32_t record);
  // Unlocks every record of the record-lock set in ascending order, or with
  // `deferred_only` those also in the transaction-lock set.
  void ReleaseRecordLocks(bool deferred_only);
  // A cursor's record lock: TARN_RECLOCKFAILED at once when some cursor of
  // this object holds it, else RecordLock and the cursor-lock set. Nothing
  // (false) for an exclusive or no-locking table.
  bool LockRecordForCursor(std::int32_t record);
  void UnlockRecordForCursor(std::int32_t record);

  bool ReadLockHeld() const noexcept { return read_.held; }
  bool QueryReadLockHeld() const noexcept { return query_read_.held; }
  bool WriteLockHeld() const noexcept { return write_lock_held_; }
  bool TransactionLockHeld() const noexcept { return transaction_lock_held_; }
  std::uint16_t ReadSlotIndex() const noexcept { return read_.index_slot; }
  std::uint16_t ReadSlotBlob() const noexcept { return read_.blob_slot; }
  const TRecordsBitmap& RecordLocks() const noexcept { return record_locks_; }
  const TRecordsBitmap& CursorLocks() const noexcept { return cursor_locks_; }
  const TRecordsBitmap& TransactionLocks() const noexcept { return transaction_locks_; }

  // ---- transaction steps (driven by the directory) -------------------------
  void StartTransaction();
  void RollbackTransaction();
  void CommitWriteLock();
  void CommitWriteBack(bool trim, bool force_flush);
  // Releases the write lock and the transaction lock and leaves the
  // transaction; every step runs even when an earlier one raised.
  void EndTransaction();

  // ---- TTableHost ----------------------------------------------------------
  const TSessionSettings& Settings() const override;
  std::string ScratchDirectory() const override;
  const std::string& TableName() const override { return name_; }
  const std::string& DatabaseName() const override;
  bool InTransaction() const override { return in_transaction_; }
  bool Written() const override { return written_; }
  void MarkWritten() override { written_ = true; }
  bool Encrypted() const override;
  bool PrimaryIndexAbsent() const override;

 private:
  struct TReadSlots {
    bool held = false;
    std::uint16_t index_slot = 0;
    std::uint16_t blob_slot = 0;
  };

  bool DetectChanges();
  void ForgetFileSizes() noexcept;
  bool LockingOff() const noexcept { return exclusive_ || no_locking_; }
  bool BlobFileInUse() const noexcept;
  void SetFileNames();
  void OpenIndexFile();
  void OpenFiles();
  // Before the files are opened: when a journal is left, waits for the write
  // lock through handlers of its own and rolls the journal back. True when
  // it rolled something back.
  bool RecoverClosedTable();
  // Deletes the table's journal file when there is one.
  void DeleteJournal();
  // After the files are opened: attaches the journal and rolls back one that
  // is hot (under the write lock when the table is shared).
  void AttachJournal();
  // Under a lock that keeps writers out: rolls back a hot journal, drops the
  // caches and re-reads the headers. True when it did.
  bool RecoverHotJournal();
  // A table whose files this process cannot write never rolls a hot journal
  // back: it reads the files through the journal's original bytes (the file
  // handlers' read overlays) for as long as the journal stays hot.
  // After the files are opened: looks at the journal (under the read lock
  // when the table is shared).
  void AttachReadOnlyView();
  // Under a lock that keeps writers out: lays the hot journal over the reads,
  // or drops an overlay whose journal has been rolled back or replaced; then
  // drops the caches and re-reads the headers. True when the view changed.
  bool RefreshReadOnlyView();
  // CheckForChanges of a read-only table.
  bool CheckReadOnlyView();
  // The header comparison of CheckForChanges.
  bool CompareHeaders();
  // Closes the three files and clears the open state; never raises.
  void CloseFiles() noexcept;
  // Releases record, read, query read and write locks; never raises.
  void ReleaseAllLocks() noexcept;
  void EnsureLockSetSizes();
  [[noreturn]] void Raise(TErrorCode code) const;
  // Probes that nobody (here or in another process) has the file open.
  void CheckNotOpenAnywhere(const std::string& path);

  // Lock primitives (table_locks.cpp).
  bool SlotLock(TFileHandler& file, std::uint16_t& slot);
  bool RangeLock(TFileHandler& file, std::int64_t offset, std::int64_t length);
  bool TakeReadSlots(TReadSlots& slots);
  // Releases the slots that are held; a slot whose unlock fails stays held
  // (and `slots.held` with it). False when one failed.
  bool ReleaseReadSlots(TReadSlots& slots) noexcept;
  bool AnyReadLockHeld() const noexcept { return read_.held || query_read_.held; }
  // Runs CheckForChanges; releases `release` and rethrows when it raises.
  template <class Release>
  bool CheckAfterLock(Release&& release);
  // Releases the write lock's parts that are held; false when one failed
  // (it stays held).
  bool ReleaseWriteParts() noexcept;
  // Unlocks the records of the record-lock set (with `deferred_only` those
  // also in the transaction-lock set) directly, also inside a transaction;
  // a record whose unlock fails stays in the set. False when one failed.
  bool UnlockRecordSet(bool deferred_only) noexcept;

  TDataDirectory& directory_;
  std::string name_;
  TDataFile data_;
  TIndexFile index_;
  TBlobFile blob_;
  TTableJournal journal_;
  // A change failed and its re-read of the headers too: repeated at the
  // next lock.
  bool reload_needed_ = false;
  // WriteBack was asked to flush: the journal flushes too.
  bool flush_change_ = false;
  // Read-only table: the header of the hot journal laid over the reads.
  std::optional<TJournalHeader> overlay_header_;
  // Read-only table: the journal is to be looked at at the next lock.
  bool overlay_check_pending_ = false;

  std::int32_t cursor_count_ = 0;
  std::int32_t ordinary_cursor_count_ = 0;
  bool open_ = false;
  bool exclusive_ = false;
  bool read_only_ = false;
  bool no_locking_ = false;
  bool in_memory_ = false;
  bool temporary_ = false;
  bool index_recreated_ = false;
  bool in_transaction_ = false;
  bool written_ = false;

  // Invariants: read_ and query_read_ are never both held, and neither is
  // held together with the write lock; no lock is held while the table is
  // closed, exclusive or no-locking; record_locks_ holds exactly the record
  // bytes this object has locked in the data file.
  TReadSlots read_;
  TReadSlots query_read_;
  // The write lock's parts; write_lock_held_ while any of them is held.
  bool write_data_byte_ = false;
  bool write_index_range_ = false;
  bool write_blob_range_ = false;
  bool write_lock_held_ = false;
  bool transaction_lock_held_ = false;
  TRecordsBitmap record_locks_{kInitialLockSetSize};
  TRecordsBitmap cursor_locks_{kInitialLockSetSize};
  TRecordsBitmap transaction_locks_{kInitialLockSetSize};
};

}  // namespace tarn
