// TDataCursor: one independent view of one table. It has its own current
// index, its own position in that index, its own record buffer, its own key
// range and blob buffers, while the table files and their caches are shared
// through the directory's TDataTable.
//
// Lifecycle: created closed on a directory -> settings (table name,
// exclusive, read-only, in memory) -> OpenCursor -> open: navigate, read and
// change records -> CloseCursor (also at destruction and after a failed
// open). A closed cursor with its settings made can also CreateTable.
//
// Orders: the current index is the primary index (number 0), a secondary
// index (1..30, selected by name with SetIndexName) or natural order. The
// cursor works in natural order when the table has no primary key (the
// index file marks the primary index absent); then the position is a record
// number and the order is ascending record number over the live records.
//
// Position: on a record, or a crack: BOF (before the first record), EOF
// (after the last), or both (no current record: an empty table). Walking off
// an end never raises; the navigation calls answer TARN_BOF, TARN_EOF,
// TARN_NOCURRREC or TARN_RECNOTFOUND as status codes instead.
//
// Logical position and record number: GetRecNo is the 1-based ordinal of the
// current key in the whole index (relative to an active range), or in
// natural order the rank of the current record among the visitable ones.
// A position record (bookmark) is the current key (KeyLength() bytes) in
// index order, or the 4-byte record number in natural order.
//
// Change detection: every operation compares the table's change counters
// with the cursor's snapshot; when another cursor or process changed the
// table, the cursor re-synchronises: it re-reads the headers, rebuilds its
// bitmaps and finds its place again by its position record (a record that
// is gone is replaced by the one that followed it). With the session's
// StrictChangeDetection the table's read lock is taken around every
// operation; otherwise only when a page or record must be read from disk.
//
// Ranges and key search: SetRange restricts the current index to the keys
// between two bounds (both inclusive; a bound given by fewer fields than the
// key has covers every key with that prefix), ResetRange removes it, Find
// searches the current index for a full or partial key. All three do
// nothing in natural order (Find answers false).
//
// Filters: AddFilter adds an expression filter (filter_expression.h) or a
// callback filter (cursor_filter.h); active filters hide the records they do
// not keep. While a filter is active (and always in natural order) the
// cursor works in bitmap mode: it stops only on records of its navigation
// bitmap, the live records in the range that pass every active filter.
// Filters are evaluated through the table's indexes where an index can
// answer a condition, otherwise record by record (filter_optimizer.h); the
// bitmaps follow this cursor's own changes and are rebuilt when other
// cursors or processes change the table.
//
// Changes: AppendRecord, ModifyRecord and DeleteRecord run inside the
// table's write lock, check validity and uniqueness before anything is
// written, maintain every index and the live-record index, write the blob
// values opened in this cursor, and commit (shared tables write every
// changed buffer and header at once; exclusive tables mark them). Editing
// protects a record with the record lock under the pessimistic protocol
// (GetCurRecord with the lock flag until ModifyRecord or CancelRecord) or
// compares the record image at post under the optimistic protocol.
//
// Record images are RecordSize() bytes as the data file stores them (see
// record_values.h); callers pass buffers of that size. Keys are KeyLength()
// bytes of the current index.
//
// Errors: ETarnEngineError with the code and the table name (and directory
// path): TARN_TABLEOPEN (a setting changed while open), TARN_INVALIDINDEXNAME,
// TARN_NOTSUFFTABLERIGHTS, TARN_INVALIDFILTER, TARN_INTERNALLIMIT (a 65th
// filter), TARN_NOSUCHFILTER, TARN_OSEACCES (writing through a read-only
// cursor), TARN_REQDERR / TARN_MINVALERR / TARN_MAXVALERR (validity, field
// named), TARN_KEYVIOL (duplicate key, index named), TARN_RECLOCKFAILED,
// TARN_KEYORRECDELETED, TARN_NOCURRREC (changing without a current record),
// the blob errors listed at the blob calls, the lock errors of the table
// object and the storage layer's corruption and file errors. Whatever
// fails, locks and brackets taken by the call are released and the index
// selection is kept; validity and uniqueness failures change nothing.
//
// Thread rules: a cursor is used by one thread at a time (its session's).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/cursor_filter.h"
#include "engine/filter/filter_expression.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_descriptor.h"
#include "engine/lib/records_bitmap.h"
#include "engine/storage/field_collation.h"
#include "engine/storage/index_descriptor.h"
#include "engine/storage/page.h"
#include "engine/storage/table_host.h"
#include "engine/storage/text_index_params.h"
#include "engine/table/data_table.h"
#include "engine/table/directory_client.h"
#include "engine/table/table_brackets.h"

namespace tarn {

class TBlobBuffer;
class TCursorIndex;
class TDataDirectory;
class TRecordPin;
class TWriteBracket;

enum class TBlobOpenMode : std::uint8_t { kRead, kWrite, kReadWrite };

// Everything CreateTable needs, in the order of its arguments.
struct TCreateTableRequest {
  std::uint16_t language_id = 0;
  std::uint16_t sort_id = 0;
  bool replace = false;  // an existing table of that name may be replaced
  // Character sets of the full-text word index; an empty (all-zero) set
  // keeps the default.
  TCharSet space_chars{};
  TCharSet include_chars{};
  // Stop words of the word index; none keeps the default list.
  std::optional<std::vector<std::string>> stop_words;
  bool primary_may_be_empty = true;  // a table without a primary key is allowed
  std::int32_t unused1 = 32;         // passed by the table component, not read
  std::int32_t unused2 = 1023;
  TIndexDesc primary;                 // no key fields: no primary key
  std::vector<TIndexDesc> secondary;  // at most 30
  std::optional<TIndexDesc> text_index;
  std::vector<TFieldDesc> fields;  // numbered 1..n; the layout is completed here
  std::uint16_t blob_block_size = 512;
  std::string description;
  std::string password;
  bool encrypted = false;
  std::uint16_t user_minor = 0;
  std::uint16_t user_major = 1;
};

// What a dataset needs to know of the current index, without reaching into
// the index file: all zero (and an empty name) in natural order.
struct TCurrentIndexInfo {
  int field_count = 0;
  bool case_insensitive = false;
  std::array<std::uint16_t, idx::kMaxKeyFields> fields{};  // field numbers, key order
  int key_size = 0;                                        // KeyLength()
  std::string name;                                        // "" for the primary index
};

class TDataCursor final : public TCursorLink, public TDirectoryClient {
 public:
  static constexpr std::size_t kMaxOpenBlobs = 128;
  static constexpr std::size_t kMaxFilters = 64;
  static constexpr std::size_t kMaxKeyBytes = idx::kMaxKeyLength;
  // Answers whether the caller supplied a password to the session (true:
  // look again) or gave up (false).
  using TPasswordCallback = std::function<bool()>;

  // CreateCursor: a closed cursor on `directory`. The cursor registers with
  // the directory; a directory that is freed first (its session closed it)
  // closes the cursor and leaves it orphaned: it stays a valid object that
  // can be destroyed at any time, and OpenCursor / CreateTable on it raise
  // TARN_NOTINITIALIZED.
  explicit TDataCursor(TDataDirectory& directory);
  // CloseCursor(true); errors are swallowed.
  ~TDataCursor() override;
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;

  // ---- settings (only while closed, else TARN_TABLEOPEN) -------------------
  // Keeps the file-name part; a trailing ".DAT" (any case) is removed.
  void SetTableName(std::string_view name);
  void SetExclusive(bool value);
  void SetReadOnly(bool value);
  void SetInMemory(bool value);
  // Asked while the session does not know an encrypted table's password.
  void SetPasswordCallback(TPasswordCallback callback);
  // Appended and modified records keep the auto-increment value the caller
  // supplies (may change at any time).
  void SuppressAutoInc(bool value) noexcept { suppress_auto_inc_ = value; }

  // The directory; only while not Orphaned().
  TDataDirectory& Directory() const noexcept { return directory_; }
  bool Orphaned() const noexcept { return orphaned_; }
  // Called by the directory as it is freed: closes the cursor (releasing its
  // table object) and stops every later use of the directory.
  void OrphanFromDirectory() noexcept override;
  const std::string& TableName() const noexcept { return table_name_; }
  bool Exclusive() const noexcept { return exclusive_; }
  bool SharesExclusive() const noexcept { return shares_exclusive_; }
  // Forced on at open when a file is read-only or the table is no-locking.
  bool ReadOnly() const noexcept { return read_only_; }
  bool NoLocking() const noexcept { return no_locking_; }
  bool InMemory() const noexcept { return in_memory_; }
  bool AutoIncSuppressed() const noexcept { return suppress_auto_inc_; }

  // ---- opening, closing, cloning, creating ----------------------------------
  // Opens the table (shared through the directory) and stands before the
  // first record of the primary index (or natural order). The first cursor
  // of the process verifies the files; an encrypted table needs its
  // password known to the session; a table whose index file had to be
  // recreated gets its live-record index rebuilt and opens in natural order.
  // Nothing when already open. A failure leaves the cursor closed.
  void OpenCursor();
  // Releases blobs, an edit lock, bitmaps and buffers, and the table
  // (`discard` drops a temporary table's changes). Nothing when closed.
  void CloseCursor(bool discard = true);
  // A new open cursor on the same table with the same settings (exclusive
  // becomes shares-exclusive), index, range and position.
  std::unique_ptr<TDataCursor> CloneCursor();
  // Creates the table named by the settings (exclusive must be set, else
  // TARN_NEEDEXCLACCESS; not read-only, else TARN_OSEACCES), checks the
  // definition first (TARN_INVALIDPASSWORD, TARN_CANNOTLOADLDDRV,
  // TARN_FLDLIMIT, TARN_INDEXLIMIT, TARN_BLOBLIMIT, the field checks, the
  // index checks TARN_INDEXNAMEREQUIRED, TARN_INVALIDINDEXNAME,
  // TARN_INDEXEXISTS, TARN_INVALIDIDXDESC, TARN_SEARCHCOLREQD,
  // TARN_INVALIDKEY), refuses an existing table without `replace`
  // (TARN_TABLEEXISTS), writes the files and closes again. The cursor must
  // be closed (TARN_TABLEOPEN).
  void CreateTable(const TCreateTableRequest& request);

  bool IsOpen() const noexcept { return open_; }
  // The shared table object; only while open.
  TDataTable& Table() const noexcept { return *table_; }

  // ---- table structure (while open) -------------------------------------------
  std::uint16_t FieldCount() const noexcept { return static_cast<std::uint16_t>(fields_.size()); }
  std::uint16_t RecordSize() const noexcept { return record_size_; }
  const std::vector<TFieldDesc>& FieldDescs() const noexcept { return fields_; }
  // Field `number` (1-based); TARN_OUTOFRANGE outside 1..FieldCount().
  const TFieldDesc& FieldDescriptor(std::uint16_t number) const;
  TTableLocale Locale() const noexcept { return locale_; }
  bool HasValidityChecks() const noexcept { return has_checks_; }
  bool HasDefaults() const noexcept { return has_defaults_; }
  bool HasAutoInc() const noexcept { return has_auto_inc_; }

  // ---- index selection ----------------------------------------------------------
  // Makes the index of that name (ignoring case; "" is the primary index)
  // current and keeps the current record (a crack stays a crack). Removes an
  // active range first. Unknown name: TARN_INVALIDINDEXNAME, index and
  // position unchanged.
  void SetIndexName(std::string_view name);
  // The current index's slot: 0 primary, 1..30 secondary. A table without
  // a primary key answers 0 and works in natural order.
  int IndexNumber() const noexcept { return index_number_; }
  const std::string& IndexName() const noexcept { return index_name_; }
  bool NaturalOrder() const noexcept { return natural_; }
  // The current index's key fields, case flag and key size.
  TCurrentIndexInfo CurrentIndexInfo() const;
  // Key length of the current index; 0 in natural order.
  std::uint16_t KeyLength() const noexcept;
  // Bytes of a position record: KeyLength(), or 4 in natural order.
  std::size_t BookmarkSize() const noexcept;

  // ---- navigation -------------------------------------------------------------
  // BOF / EOF crack; the record buffer then holds the first / last record.
  void SetToBegin();
  void SetToEnd();
  // 0 and the next (prior) record copied into `buffer` (may be null), or
  // TARN_EOF (TARN_BOF) with `buffer` zero-filled.
  TErrorCode GetNextRecord(std::uint8_t* buffer);
  TErrorCode GetPriorRecord(std::uint8_t* buffer);
  // The current record into `buffer` (may be null): 0, or TARN_BOF,
  // TARN_EOF, TARN_NOCURRREC with `buffer` zero-filled. With `lock` the
  // caller starts an edit, and `buffer` holds the image it last read:
  // pessimistic protocol - the record is locked (TARN_RECLOCKFAILED) and
  // must still equal that image, else it is unlocked again and
  // TARN_KEYORRECDELETED raised; optimistic - only the comparison, and the
  // image is kept for the post to compare the stored record with.
  TErrorCode GetCurRecord(std::uint8_t* buffer, bool lock = false);
  // Block read: up to `capacity` following records into `buffer`
  // (capacity x RecordSize() bytes), as GetNextRecord would return them one
  // by one; `count` records were read. 0 when the block is full, TARN_EOF
  // when the records ended first (the cursor then stands at EOF).
  TErrorCode GetNextRecords(std::uint8_t* buffer, std::int32_t capacity, std::int32_t& count);
  // One fetch as the dataset layer makes it: GetPriorRecord (direction -1),
  // GetCurRecord without lock (0) or GetNextRecord (1) into `buffer`, and on
  // status 0 the record's GetRecNo and its position record (BookmarkSize()
  // bytes into `bookmark`) as they stand right after that read, without a
  // second look at the table.
  TErrorCode FetchRecord(int direction, std::uint8_t* buffer, std::int32_t& record_number,
                         std::uint8_t* bookmark);
  // Read-ahead hint: how many records the caller is about to read in a row.
  // A positive hint caps how many records a miss reads from the data file
  // beyond the one asked for; 0 (the default) leaves it to the data file.
  void SetReadAheadHint(std::int32_t records) noexcept {
    read_ahead_hint_ = records < 0 ? 0 : records;
  }
  std::int32_t ReadAheadHint() const noexcept { return read_ahead_hint_; }
  // The bytes of records the first miss of a walk reads in one run at most
  // (a look-up's run); later misses read runs as long as the walk so far.
  static constexpr std::int32_t kFirstRunBytes = 8192;
  // Visitable records: in index order those of the range.
  std::int32_t GetRecordCount();
  // 1-based logical position relative to the range; 0 without a record.
  std::int32_t GetRecNo();
  // Moves to record number `n` (logical position); true when GetRecNo is
  // then n. Below the first: BOF; beyond the last: EOF.
  bool SetToRecNo(std::int32_t n);
  // The position record into `buffer` (BookmarkSize() bytes).
  void GetBookmark(std::uint8_t* buffer);
  // Moves to a position record. With `nearest` a missing record is
  // replaced by the following one and the answer is true; without it the
  // answer is whether exactly that record was found. A miss without
  // `nearest` leaves the position unchanged in index order; in natural order
  // the next visitable record (or else the previous one) becomes current.
  // `inside_bracket`: the caller already runs an operation bracket.
  bool SetToBookmark(const std::uint8_t* bookmark, bool nearest, bool inside_bracket = false);
  // Order of two position records: -1, 0, 1.
  int CompareBookmarks(const std::uint8_t* a, const std::uint8_t* b) const;
  // Moves to the record current in `other` (a cursor on the same table):
  // 0, or TARN_RECNOTFOUND when it is not visitable here (in natural order
  // the cursor then stands on the next visitable record).
  TErrorCode SetToCursor(TDataCursor& other);
  // Re-synchronises with the files now (taking the read lock).
  void Refresh();

  bool AtBOF() const noexcept { return bof_; }
  bool AtEOF() const noexcept { return eof_; }
  // The record number of the current position (also on a crack); 0 none.
  std::int32_t CurrentRecordNumber() const noexcept;
  // The record buffer: the image of the current record as last read.
  const std::vector<std::uint8_t>& RecordBuffer() const noexcept { return record_; }

  // ---- keys of the current index ---------------------------------------------------
  // The key of `image` (KeyLength() bytes) into `key`.
  void BuildKey(const std::uint8_t* image, std::uint8_t* key) const;
  // Key order of the current index over the key length: -1, 0, 1.
  int CompareKeys(const std::uint8_t* a, const std::uint8_t* b) const;
  // Index maintenance on the current index; the caller holds the write
  // lock. DeleteKey and ReplaceKey raise TARN_INDEXCORRUPT naming the index
  // when the key to remove is missing.
  bool KeyExists(const std::uint8_t* key);
  void InsertKey(const std::uint8_t* key, std::int32_t record);
  void DeleteKey(const std::uint8_t* key);
  void ReplaceKey(const std::uint8_t* old_key, const std::uint8_t* new_key, std::int32_t record);

  // ---- records ----------------------------------------------------------------------
  // A blank image with the fields' default values.
  void InitRecord(std::uint8_t* image) const;
  // Field get and set (record_values.h rules, the table's locale for case).
  void GetField(std::uint16_t field, const std::uint8_t* image, bool& is_null,
                std::uint8_t* value) const;
  void PutField(std::uint16_t field, std::uint8_t* image, const std::uint8_t* value) const;
  // The required / minimum / maximum check of an image.
  void CheckRecord(const std::uint8_t* image) const;

  // The edit lock: `record` 0 means the current record (LockRecord) or the
  // record this cursor holds locked (UnlockRecord). Nothing for an exclusive
  // or no-locking cursor. TARN_RECLOCKFAILED when another cursor of the
  // process or another process holds it (after the lock retries).
  void LockRecord(std::int32_t record = 0);
  void UnlockRecord(std::int32_t record = 0);
  // The record this cursor holds locked; 0 none.
  std::int32_t LockedRecord() const noexcept { return locked_record_; }

  // Adds `image` as a new record. Unless auto-increment is suppressed, the
  // record's auto-increment value is assigned and written into `image`.
  // With `reposition` the new record becomes current.
  void AppendRecord(std::uint8_t* image, bool reposition = true);
  // Replaces the current record by `image` (its auto-increment value is
  // kept unless suppressed). `unlock` ends a pessimistic edit. With
  // `reposition` the record stays current under its new key.
  // TARN_NOCURRREC without a current record.
  void ModifyRecord(std::uint8_t* image, bool unlock = true, bool reposition = true);
  // Deletes the current record, which must still equal `image` unless this
  // cursor holds it locked. With `reposition` the following record (or the
  // one now last) becomes current.
  void DeleteRecord(const std::uint8_t* image, bool reposition = true);
  // Ends an edit: releases the pessimistic lock, forgets an optimistic
  // conflict and the image the optimistic edit began with.
  void CancelRecord();
  // A copy of the current record into `image` for a new record: non-null
  // fields, blob values copied into new blob buffers, the auto-increment
  // value only when suppressed. 0 or TARN_NOCURRREC.
  TErrorCode CloneCurRecord(std::uint8_t* image);

  // ---- blobs ------------------------------------------------------------------------
  // Blob values are edited in blob buffers owned by the cursor; while one is
  // open, the image's blob field names it (a negative value). At post the
  // written buffers are stored and their references written into the record.
  //
  // Opens field `field` of `image` (reusing a buffer the field already
  // names) and answers the value's size. TARN_NOTABLOB (not a blob field),
  // TARN_INVALIDBLOBOFFSET (a negative value naming no buffer of this
  // cursor), TARN_OPENBLOBLIMIT (128 open), the blob file's read errors.
  std::uint32_t OpenBlob(std::uint16_t field, std::uint8_t* image, TBlobOpenMode mode);
  // Copies up to `length` bytes from `offset` into `destination`; `copied`
  // bytes were copied. 0, or TARN_ENDOFBLOB when the value ends before
  // offset + length. The field must name an open buffer
  // (TARN_INVALIDBLOBHANDLE).
  TErrorCode GetBlob(std::uint16_t field, const std::uint8_t* image, std::uint32_t offset,
                     std::uint32_t length, void* destination, std::uint32_t& copied);
  // Writes `length` bytes at `offset`, growing the value as needed.
  void PutBlob(std::uint16_t field, std::uint8_t* image, std::uint32_t offset, std::uint32_t length,
               const void* source);
  void TruncateBlob(std::uint16_t field, std::uint8_t* image, std::uint32_t size);
  std::uint32_t GetBlobSize(std::uint16_t field, const std::uint8_t* image);
  // Closes the buffer the field names and puts the stored reference back.
  void FreeBlob(std::uint16_t field, std::uint8_t* image);
  // Releases every buffer (`all`) or those the engine opened for its own
  // work.
  void FreeAllBlobs(bool all);
  std::size_t OpenBlobCount() const noexcept;

  // ---- TCursorLink ---------------------------------------------------------------------
  bool EnsureTableCurrent() override;
  std::int32_t ConsecutiveRecordCount(std::int32_t record, bool forward,
                                      std::int32_t limit) override;
  void NearbyRecords(std::int32_t record, bool forward,
                     std::vector<std::int32_t>& records) override;

  // ---- ranges and key search ---------------------------------------------------------------
  // Restricts the current index to the keys from the low to the high bound,
  // both inclusive. A bound is a key (`is_key`, KeyLength() bytes) or a
  // record image its key is built from; null means no limit on that side.
  // `low_fields` / `high_fields`: the number of leading key fields the bound
  // fixes (0: all); a bound with fewer fields, and any bound on an index
  // that is not unique, covers every key with its prefix (completed to the
  // smallest key for the low bound, the largest for the high bound, in the
  // index's order). The current record stays current when it lies inside,
  // else the cursor moves to the first (last) record of the range; a crack
  // stays a crack. A low bound above the high bound gives an empty range.
  // Nothing in natural order.
  void SetRange(bool is_key, const std::uint8_t* low, int low_fields, const std::uint8_t* high,
                int high_fields);
  // Removes the range, keeping the current record. Nothing in natural order.
  void ResetRange();
  // Searches the current index for `value` (a key with `is_key`, else a
  // record image) and answers whether a matching record was found.
  //   Partial search - when 0 < field_count < key fields, the index is not
  //   unique, or field_count is 0 with a partial length: the cursor moves to
  //   the first record (in index order) whose key is not below the search
  //   key completed after its prefix (field_count complete fields, 0 meaning
  //   all, then the first `partial_length` characters of the next field when
  //   it is a string), and the answer is whether that record's key starts
  //   with the same prefix (string parts compared by the collation, and
  //   case-insensitively on a case-insensitive index).
  //   Full search on a unique index: an exact hit answers true; a miss moves
  //   to the next larger key with `nearest`, else leaves the position as it
  //   was and answers false.
  // A search that ends after the last record stands on the last record.
  // The record then current is copied into `found_image` when given
  // (RecordSize() bytes). Null `value` or natural order: false, nothing
  // moves.
  bool Find(bool is_key, const std::uint8_t* value, std::uint8_t* found_image, int partial_length,
            bool nearest, int field_count);
  // The primitives: a range from two complete keys (KeyLength() bytes each,
  // partial bounds already completed), and its removal; as above.
  void ApplyRange(const std::uint8_t* low, const std::uint8_t* high);
  void ClearRange();
  bool RangeActive() const noexcept { return range_active_; }

  // ---- filters -------------------------------------------------------------------------------
  // Adds an expression filter parsed from `text` against this cursor's
  // fields (TARN_INVALIDFILTER with the parser's message, see
  // filter_expression.h), an expression made for this cursor's fields (null,
  // or another record size: TARN_INVALIDFILTER "filter expression is
  // invalid"), or a callback filter with its owner (an empty callback:
  // TARN_INVALIDFILTER "filter expression is invalid"). With 64 filters
  // present TARN_INTERNALLIMIT. The new filter is inactive; callback filters
  // go to the end of the list, others before the first callback filter. The
  // cursor owns the filter; the pointer is valid until it is dropped or the
  // cursor closes.
  TFilter* AddFilter(std::string_view text, TFilterOptions options = {});
  TFilter* AddFilter(std::unique_ptr<TFilterExpression> expression);
  TFilter* AddFilter(TFilterCallback callback, void* owner);
  // Removes, activates or deactivates one filter, or every filter (null).
  // Activation evaluates the filter over the live records of the range;
  // deactivation and removal only recombine the remaining filters (callback
  // filters that depended on a removed one are asked again). Each keeps the
  // current record current when it is still visible, else moves to the next
  // visible one; a crack stays a crack. A filter not in this cursor's list:
  // TARN_NOSUCHFILTER.
  void DropFilter(TFilter* filter = nullptr);
  void ActivateFilter(TFilter* filter = nullptr);
  void DeactivateFilter(TFilter* filter = nullptr);
  // 0 none, 1 partial, 2 full (cursor_filter.h); TARN_NOSUCHFILTER.
  int GetFilterOptimizeLevel(const TFilter* filter) const;
  std::size_t FilterCount() const noexcept { return filters_.size(); }
  // How conditions are evaluated (cursor_filter.h); kCostBased by default.
  // Takes effect at the next evaluation.
  void SetFilterPlan(TFilterPlan plan) noexcept { filter_plan_ = plan; }
  TFilterPlan FilterPlan() const noexcept { return filter_plan_; }
  // True while the cursor navigates by its bitmaps (natural order, or a
  // filter active).
  bool BitmapMode() const noexcept { return bitmap_mode_; }

 private:
  // Thrown inside an operation when a page read found the table changed;
  // the operation starts again from its beginning.
  struct TRestart {};
  class TAccess;

  // Where a walk over the leaves stands: a page (the cursor's leaf copy or a
  // pinned page of the cache), a slot in it and that entry's ordinal.
  struct TSpot;
  class TFilterAccess;
  class TBuildMark;
  struct TSavedPosition {
    std::array<std::uint8_t, kMaxKeyBytes> key{};
    std::int32_t record = 0;
    bool bof = false;
    bool eof = false;
  };

  // data_cursor.cpp
  void CheckClosed() const;
  void CheckNotOrphaned() const;
  [[noreturn]] void Raise(TErrorCode code) const;
  void OpenTableObject();
  void VerifyFiles(std::optional<TReadBracket>& bracket);
  bool NeedsPassword() const;
  void CheckPassword();
  void LoadStructure();
  void RebuildLiveRecordIndex();
  void ReleaseOpenState() noexcept;
  const TCursorIndex& IndexInfo(int slot);
  void SelectIndex(int slot);
  void ReloadIndexInfo();
  std::vector<std::uint8_t> IndexDefinitions() const;
  void CheckIndexBounds() const;

  // cursor_sync.cpp
  bool ChangeTest() const noexcept;
  void TakeSnapshot() noexcept;
  TSavedPosition SavePosition() const;
  void Resync();
  void Reposition(const TSavedPosition& saved);
  template <class Body>
  void Restartable(Body&& body);
  // Runs `change` (which edits the range, the filters or the bitmaps) as a
  // restartable operation, then puts the cursor back on its record, or on
  // the next visible one when that record is no longer visible.
  template <class Change>
  void ChangeKeepingRecord(Change&& change);
  void RestartIfNull(const void* pointer) const;

  // cursor_navigation.cpp
  std::int32_t RecNoNow() const;
  void BookmarkNow(std::uint8_t* buffer) const;
  std::int32_t VisitableCount() const;
  bool Visitable(std::int32_t record) const;
  TSpot DescendFirst(const TCursorIndex& index);
  TSpot DescendLast(const TCursorIndex& index);
  TSpot DescendSeek(const TCursorIndex& index, const std::uint8_t* key, bool forward);
  TSpot DescendOrdinal(const TCursorIndex& index, std::int64_t ordinal);
  bool StepNext(TSpot& spot);
  bool StepPrior(TSpot& spot);
  void FetchSibling(TSpot& spot, std::int32_t number);
  TSpot StartSpot(int& relation);
  // The range's first (`low_end`) or last entry: from the cursor's copy of
  // its leaf when that copy is current and shows the entry beside the
  // range's end too, otherwise by a descent. Empty when the index is.
  TSpot RangeEnd(bool low_end);
  // The first slot from `from` on whose key is above `key` (with `or_equal`:
  // not below it); Count() + 1 when none is.
  int FirstSlotPast(const TPage& page, int from, const std::uint8_t* key, bool or_equal) const;
  bool AboveHigh(const std::uint8_t* key) const;
  bool BelowLow(const std::uint8_t* key) const;
  void Commit(TSpot& spot, bool bof, bool eof);
  void NoCurrent();
  void GoFirst();
  void GoLast();
  void MoveBy(std::int32_t n);
  void CommitNearestVisitable(TSpot& spot);
  void MoveNatural(std::int32_t n);
  bool SeekKey(const std::uint8_t* key, bool nearest, bool keep_crack);
  bool SeekRecordNumber(std::int32_t record, bool nearest);
  void KeepCrack(bool was_bof, bool was_eof);
  // Copies the current record into the cursor's image. `read_ahead` lets a
  // miss read the records that follow in the cursor's order with it; a look-up
  // that lands on one record reads that record only.
  void ReadCurrentRecord(bool forward, bool read_ahead = true);
  // The longest consecutive run a miss reads: a look-up's run for a walk
  // that has just started (a placement shows one record, a grid a
  // screenful), then as many records as the walk has shown, so that a short
  // walk does not read hundreds of records while a long one soon reads long
  // runs.
  std::int32_t WalkRunLimit() const noexcept;
  // After the current record was read from disk: reads the records of the
  // next entries of the leaf copy (in the walk's direction, inside the range)
  // into the record cache while the table is known current, so the steps
  // that follow find them without another lock and change check each.
  void PrefetchLeafRecords(bool forward);
  // What PrefetchLeafRecords reads: the records of the leaf's next entries
  // that the walk shows (added to `shown` unless null) and those it reads
  // (`read`: the shown ones and the entry just outside each end of the range).
  void LeafReadAhead(bool forward, std::vector<std::int32_t>* shown,
                     std::vector<std::int32_t>& read) const;
  // With PrefetchLeafRecords, for a cursor that reads blob values: the first
  // block of each blob value of these cached records.
  void PrefetchBlobBlocks(const std::vector<std::int32_t>& records);
  void CopyOut(std::uint8_t* buffer) const;
  TErrorCode CrackStatus() const noexcept;
  void GoToCrack(bool bof);

  // cursor_ranges.cpp
  std::int64_t CountBelow(const TCursorIndex& index, const std::uint8_t* key);
  std::int64_t CountNotAbove(const TCursorIndex& index, const std::uint8_t* key);
  // The entries not above `key` when the last of them lies in the spot's leaf
  // at or after the spot; -1 when that cannot be told from this leaf.
  std::int64_t CountNotAboveInLeaf(const TSpot& spot, const std::uint8_t* key) const;
  std::int64_t EntryTotal(const TCursorIndex& index);
  void MarkEntries(const TCursorIndex& index, std::int64_t first, std::int64_t last,
                   TRecordsBitmap& bits);
  void MarkInterval(const TCursorIndex& index, std::int64_t first, std::int64_t last,
                    TRecordsBitmap& bits);
  // With `low_spot`, the descent to the low bound is handed out as well.
  void RecomputeRangeBounds(TSpot* low_spot = nullptr);
  void ComputeRangeBounds(TSpot* low_spot);
  void BuildRangeBitmap(std::int32_t slots);
  int PrepareKey(bool is_key, const std::uint8_t* value, int field_count, int partial_length,
                 bool fill_high, std::uint8_t* key) const;
  void RepositionOnRecord(const std::vector<std::uint8_t>& image, std::int32_t record, bool was_bof,
                          bool was_eof);

  // cursor_bitmaps.cpp
  void BuildBitmaps();
  void BuildLiveBitmap(std::int32_t slots);
  void ResizeBitmaps(std::int32_t slots);
  void CombineBitmaps();
  template <class Visit>
  void ScanEntries(const TCursorIndex& index, const std::uint8_t* from, Visit&& visit);
  void FollowWrittenRecord(std::int32_t record, const std::uint8_t* image);
  // After record `number` (the record buffer) was written: the bitmaps and
  // the range bounds follow it and, with `reposition`, the cursor stands on
  // it with the record read again.
  void SettleAfterWrite(std::int32_t number, bool reposition);
  void FollowDeletedRecord(std::int32_t record);
  void SetBitmapMode(bool on);

  // cursor_filters.cpp
  bool AnyActiveFilter() const noexcept;
  std::size_t FilterPosition(const TFilter* filter) const;
  TFilter* InsertFilter(std::unique_ptr<TFilter> filter);
  void BuildFilterResult(std::size_t position);
  void RebuildDependentFilters(std::size_t from);
  bool TestRecord(const TFilter& filter, const std::uint8_t* image, std::int32_t record);
  void SieveRecords(TRecordsBitmap& bits,
                    const std::function<bool(const std::uint8_t*, std::int32_t)>& keep);
  void CloneFiltersInto(TDataCursor& clone) const;

  // cursor_keys.cpp
  // Whether an index refuses a second entry with an equal key.
  static bool ChecksDuplicates(const TCursorIndex& index);
  [[noreturn]] void RaiseDuplicate(const TCursorIndex& index) const;
  void CheckDuplicate(const TCursorIndex& index, const std::uint8_t* key);
  std::vector<int> MaintainedIndexes() const;

  // cursor_modify.cpp
  void CheckWritable() const;
  void EnterWrite(TWriteBracket& bracket);
  void CommitWrite(bool data_changed, bool index_changed, bool blob_changed);
  void ReleaseEditLock() noexcept;
  std::int32_t RequireCurrentRecord() const;

  // cursor_blobs.cpp
  TBlobBuffer* BufferOf(std::uint16_t field, const std::uint8_t* image, TErrorCode missing) const;
  const TFieldDesc& BlobField(std::uint16_t field) const;
  std::int32_t AddBlobBuffer(std::unique_ptr<TBlobBuffer> buffer);
  // A buffer for a value: the spare one when the cursor keeps one, else a new one.
  std::unique_ptr<TBlobBuffer> NewBlobBuffer(std::int32_t owner, std::uint16_t field,
                                             std::int32_t reference);
  void SetBlobHandle(const TFieldDesc& desc, std::uint8_t* image, std::int32_t handle,
                     bool has_data) const;
  void CheckBlobsForPost(const std::uint8_t* image, std::int32_t record) const;
  bool CommitBlobs(std::uint8_t* image, std::uint8_t* target, const std::uint8_t* previous,
                   std::int32_t record);
  bool ClearRecordBlobs(std::uint8_t* target, std::int32_t record);
  void ReleaseBlobSlot(std::size_t slot) noexcept;

  // cursor_create.cpp
  void CheckIndexDefinitions(const TCreateTableRequest& request,
                             const std::vector<TFieldDesc>& fields,
                             std::vector<TIndexDesc>& indexes) const;
  TTextIndexParams MakeTextParams(const TCreateTableRequest& request) const;

  TDataDirectory& directory_;
  bool orphaned_ = false;
  std::string orphaned_database_;  // the directory's name, kept for errors
  TDataTable* table_ = nullptr;

  // Settings.
  std::string table_name_;
  bool exclusive_ = false;
  bool shares_exclusive_ = false;
  bool read_only_ = false;
  bool requested_read_only_ = false;
  bool no_locking_ = false;
  bool in_memory_ = false;
  bool suppress_auto_inc_ = false;
  TPasswordCallback password_callback_;

  // Open state.
  bool open_ = false;
  std::vector<TFieldDesc> fields_;
  std::uint16_t record_size_ = 0;
  TTableLocale locale_;
  bool has_checks_ = false;
  bool has_defaults_ = false;
  bool has_auto_inc_ = false;

  // Index selection. Invariant: in index order index_ describes the current
  // index and leaf_ is configured for it.
  int index_number_ = 0;
  std::string index_name_;
  bool natural_ = false;
  const TCursorIndex* index_ = nullptr;
  std::array<std::unique_ptr<TCursorIndex>, idx::kSlotCount> index_cache_;
  // The index definitions the cached index descriptions were made from.
  std::vector<std::uint8_t> index_definitions_;

  // Position. Invariant: on a record (no crack) the record buffer holds it;
  // in index order the slot lies in 1..leaf_->Count().
  std::unique_ptr<TPage> leaf_;
  int slot_ = 0;
  std::int64_t position_ = 0;
  std::int32_t record_number_ = 0;  // natural order
  bool bof_ = false;
  bool eof_ = false;
  // The table's counters when the leaf copy was taken: while they are
  // unchanged the copy equals the shared page and steps stay inside it.
  TChangeCounters leaf_counters_;
  // Set when a re-synchronisation replaced a record that had gone by the
  // one that followed it: the next GetNextRecord answers that record.
  bool landed_after_ = false;
  std::vector<std::uint8_t> record_;
  // Storage for the image a change of range or filter keeps while it moves
  // the cursor, reused from one change to the next.
  std::vector<std::uint8_t> kept_image_;

  // Range (keys of the current index; both bounds inclusive).
  bool range_active_ = false;
  std::array<std::uint8_t, kMaxKeyBytes> low_key_{};
  std::array<std::uint8_t, kMaxKeyBytes> high_key_{};
  std::int64_t range_first_ = 1;
  std::int64_t range_last_ = 0;
  // The table's change counters when range_first_ and range_last_ were
  // computed (valid with range_counted_): while they stand, the ends are
  // found by their ordinals.
  TChangeCounters range_counters_;
  bool range_counted_ = false;

  // Bitmap mode: natural order, or a filter active. The navigation bitmap is
  // the live-record bitmap intersected with the range bitmap when a range
  // is active and with every active filter's result.
  bool bitmap_mode_ = false;
  TRecordsBitmap nav_bitmap_;
  TRecordsBitmap range_bitmap_;
  TRecordsBitmap live_bitmap_;
  // Set while bitmaps or filter results are being built: a build started
  // from a re-synchronisation inside it only marks the cursor for another.
  bool building_bitmaps_ = false;
  // The bitmap a record scan walks, for the data file's read-ahead.
  const TRecordsBitmap* scan_bitmap_ = nullptr;

  // Filters, in evaluation order (callback filters last).
  std::vector<std::unique_ptr<TFilter>> filters_;
  TFilterPlan filter_plan_ = TFilterPlan::kCostBased;

  std::int32_t read_ahead_hint_ = 0;
  // Records this cursor showed and blob values of stored records it read:
  // a cursor that reads a value for at least every second record it shows
  // reads the first blocks of the values ahead with the records.
  std::int64_t records_shown_ = 0;
  std::int64_t blob_loads_ = 0;
  // Records shown one after another by GetNextRecord / GetPriorRecord in one
  // direction since the cursor was last placed (0 for the record a placement
  // shows). A miss reads a consecutive run no longer than WalkRunLimit().
  std::int32_t walk_steps_ = 0;
  bool walk_forward_ = true;
  bool stepping_ = false;  // while GetNextRecord / GetPriorRecord read
  // What NearbyRecords listed for the current record's miss (its number, 0
  // when none): the records the walk shows, reused for the memo read-ahead.
  std::int32_t nearby_record_ = 0;
  std::vector<std::int32_t> nearby_shown_;
  // The first blocks of the memos read ahead with a leaf's records; storage
  // reused from one read ahead to the next.
  std::vector<std::int32_t> prefetch_blocks_;

  // Change detection.
  TChangeCounters snapshot_;
  bool needs_resync_ = false;
  // Set while the current index could not be described anew after its
  // definitions changed (index_ is null then): the next re-synchronisation
  // tries again before anything walks the index.
  bool index_lost_ = false;

  // Editing.
  std::int32_t locked_record_ = 0;
  bool changed_flag_ = false;  // optimistic conflict found; until CancelRecord
  // Optimistic protocol: the stored record as it was when the edit began
  // (GetCurRecord with lock) and its number. The post compares the stored
  // record with this image, not with the record buffer, which a
  // re-synchronisation between edit and post refreshes.
  std::vector<std::uint8_t> edit_image_;
  std::int32_t edit_record_ = 0;
  std::vector<std::unique_ptr<TBlobBuffer>> blobs_;  // slot i is handle -(i + 1)
  // The last buffer freed, kept for the next value read (a memo per row of a
  // walk) when it holds at most kSpareBlobBytes; dropped at close.
  static constexpr std::size_t kSpareBlobBytes = 64 * 1024;
  std::unique_ptr<TBlobBuffer> spare_blob_;

  // Scratch keys for modifications (one per index slot), reused.
  std::vector<std::array<std::uint8_t, kMaxKeyBytes>> new_keys_;
  std::vector<std::array<std::uint8_t, kMaxKeyBytes>> old_keys_;
};

}  // namespace tarn
