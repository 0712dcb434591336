// TDataFile: the data file (".DAT") of one table object, with its record
// cache. The byte layout is in data_file_format.h.
//
// What it does:
//  - creates the definition (header and descriptors in memory, then the
//    file), opens, reads, checks and writes the header and the descriptor
//    block, hands out auto-increment values;
//  - manages record slots: the free-slot chain (AllocateRecord / FreeRecord)
//    and appends at the next record number;
//  - caches records (TRecord) in a TBufferCache: read-ahead on a miss,
//    pinning, dirty tracking and write-back in runs of consecutive numbers.
//
// Trust: every header value read from the file is checked before it is used
// (field count, record size against the descriptors, next record number and
// first free slot ranges); the full definition check is VerifyHeader. A
// file that fails raises TARN_HEADERCORRUPT / TARN_FILECORRUPT /
// TARN_OLDVERSION, with the table and database names as context.
//
// Invariants:
//   1. RecordSize() and FieldCount() stay as the file was opened or created;
//      a header taken later with other values is refused (TARN_HEADERCORRUPT);
//   2. the descriptors in memory satisfy the record layout rule, so every
//      field slot lies inside RecordSize() bytes;
//   3. every cached record's number is in 1 .. NextRecordNumber() - 1 and its
//      image has RecordSize() bytes.
//
// Thread rules: one table object, one session, one thread at a time. File
// transfers hold the shared file's critical section across seek and
// transfer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/lib/byte_buffer.h"
#include "engine/lib/field_descriptor.h"
#include "engine/lib/file_handler.h"
#include "engine/storage/buffer_cache.h"
#include "engine/storage/data_file_format.h"
#include "engine/storage/record.h"
#include "engine/storage/table_host.h"

namespace tarn {

enum class TReadDirection : std::uint8_t { kForward = 1, kBackward = 2 };

class TDataFile;

// A pinned record: unpins it (TDataFile::ReleaseRecord) when it goes out of
// scope. Empty when GetRecord answered "the table changed, restart".
class TRecordPin {
 public:
  TRecordPin() = default;
  TRecordPin(TDataFile& file, TRecord* record) noexcept : file_(&file), record_(record) {}
  ~TRecordPin() { Release(); }
  TRecordPin(TRecordPin&& other) noexcept
      : file_(other.file_), record_(std::exchange(other.record_, nullptr)) {}
  TRecordPin& operator=(TRecordPin&& other) noexcept;
  TRecordPin(const TRecordPin&) = delete;
  TRecordPin& operator=(const TRecordPin&) = delete;

  explicit operator bool() const noexcept { return record_ != nullptr; }
  TRecord* get() const noexcept { return record_; }
  TRecord* operator->() const noexcept { return record_; }
  TRecord& operator*() const noexcept { return *record_; }
  // Unpins now.
  void Release() noexcept;
  // Hands the pin over: the caller must call TDataFile::ReleaseRecord.
  TRecord* Detach() noexcept { return std::exchange(record_, nullptr); }

 private:
  TDataFile* file_ = nullptr;
  TRecord* record_ = nullptr;
};

// Counters kept for tuning; never reported to users.
struct TDataFileStats {
  std::int64_t hits = 0;          // GetRecord answered from the cache
  std::int64_t read_calls = 0;    // GetRecord calls
  std::int64_t block_reads = 0;   // disk reads of record slots
  std::int64_t block_writes = 0;  // disk writes of record runs
};

// Everything CreateDefinition needs. The descriptors come with physical
// sizes, physical scales and offsets filled in (PrepareFieldDefinitions).
struct TDataDefinition {
  std::uint16_t language_id = 0;
  std::uint16_t sort_id = 0;
  std::uint16_t blob_block_size = 512;
  std::vector<TFieldDesc> fields;
  std::string description;
  std::string password;
  bool encrypted = false;
  std::uint16_t user_major = 0;
  std::uint16_t user_minor = 0;
};

class TDataFile : public TFileHandler {
 public:
  static constexpr std::int32_t kReadAheadBytes = 8192;
  // A miss on the slot right after the last run read (before it, walking
  // backward) continues a walk through the file and reads up to this much.
  static constexpr std::int32_t kWalkReadAheadBytes = 32768;
  static constexpr std::size_t kRecencyWindow = 4;
  static constexpr std::size_t kGrowthStep = 64;
  static constexpr std::size_t kBufferStep = 4096;
  // Longest single write of a run of records; longer runs are split.
  static constexpr std::int64_t kMaxWriteBytes = 16 * 1024 * 1024;

  // The host (table object) outlives the data file. The file name and the
  // access flags are set on the handler before Open / CreateDefinition.
  explicit TDataFile(TTableHost& host);
  ~TDataFile() override;

  // ---- Creating and opening ----

  // Builds the header and descriptors in memory and creates the file; they
  // reach the file with the first WriteHeader / WriteDescriptors. Raises
  // TARN_FLDLIMIT (more than 1024 fields), TARN_BLOBLIMIT (more than 128
  // blob fields), TARN_RECTOOBIG (record size above 65535),
  // TARN_INVALIDFLDTYPE (a descriptor off the record layout), and the file
  // layer's errors.
  void CreateDefinition(const TDataDefinition& definition);
  // Opens the file, reads and checks the header and the descriptor block
  // (unscrambled when encrypted), sizes the record cache. Raises the file
  // layer's errors, TARN_HEADERCORRUPT (field count above 1024, a file
  // shorter than its header and descriptors, a record size or layout that
  // does not match the descriptors, next record number or first free slot
  // out of range). On failure the handler is closed again.
  void Open() override;
  // Frees the descriptors, drops every cached record (dirty ones are lost:
  // flush first) and closes the file. Never raises.
  void Close() override;
  // Creates (or empties) the file and resets the record cache.
  void CreateFile() override;

  // ---- Header ----

  // Reads the 127 header bytes into memory (checked as at open) and clears
  // the header-changed flag.
  void ReadHeader();
  // Reads the header and compares its change counter with the one in
  // memory. When they differ, takes the file's bytes (offset 111 becomes the
  // header-changed flag) and answers true. Raises TARN_HEADERCORRUPT for a
  // header whose field count or record size differs from the open file's.
  bool HeaderChanged();
  // Writes the header when `force` is set or it is marked changed: change
  // counter + 1, engine stamp, time stamp, changed flag at 111. Marks the
  // table written. True when it wrote. On a write error memory is unchanged.
  bool WriteHeader(bool force);
  // Inside a transaction: change counter + 1 and marked changed, table
  // marked written, nothing written.
  void MarkHeaderChanged();
  // Change counter + 1, written at once (only its four bytes). A change of a
  // shared table does this before its first other write, so that every other
  // opener compares a changed counter at its next lock and looks for the
  // journal of a writer that died. The next WriteHeader then keeps this
  // value instead of raising it again (one change, one step). Marks the
  // table written.
  void BumpChangeCounter();
  // Writes the descriptor block when it changed (scrambled when encrypted;
  // flushed to disk with ForceBufferFlush). True when it wrote.
  bool WriteDescriptors();
  // Truncates the file after the descriptors, drops the cached records,
  // resets change counter, first free slot, next record number and last
  // auto-increment value, and marks the header changed.
  void EmptyFile();
  // The full check of a header and its descriptors against the file:
  // TARN_OLDVERSION (version not 5), TARN_CANNOTLOADLDDRV (locale not
  // installed), TARN_HEADERCORRUPT (names, numbers, types, sizes, value
  // texts, scales, offsets, record size, file length not a whole number of
  // slots, next record number not slot count + 1, first free slot beyond the
  // slot count).
  void VerifyHeader();
  // Raises TARN_OLDVERSION when the format version is not 5.
  void CheckVersion() const;

  // The data file's part of the table's change check: when HeaderChanged(),
  // drops every cached record and answers true.
  bool RefreshIfChanged();
  // Re-reads the header without comparing and drops every cached record
  // (after another file of the table was found changed).
  void ReloadHeader();

  // ---- Header values ----

  std::int32_t ChangeCounter() const noexcept { return header_.ChangeCounter(); }
  bool HeaderMarkedChanged() const noexcept { return header_changed_; }
  std::uint16_t RecordSize() const noexcept { return header_.RecordSize(); }
  std::uint16_t FieldCount() const noexcept { return header_.FieldCount(); }
  std::uint16_t BlobFieldCount() const noexcept { return header_.BlobFieldCount(); }
  // The blob block size; a stored 0 reads as 512.
  std::uint32_t BlobBlockSize() const noexcept;
  std::uint16_t LanguageId() const noexcept { return header_.LanguageId(); }
  std::uint16_t SortId() const noexcept { return header_.SortId(); }
  std::uint16_t UserMajorVersion() const noexcept { return header_.UserMajor(); }
  std::uint16_t UserMinorVersion() const noexcept { return header_.UserMinor(); }
  std::int32_t LastAutoInc() const noexcept { return header_.LastAutoInc(); }
  std::int32_t NextRecordNumber() const noexcept { return header_.NextRecord(); }
  std::int32_t FirstFreeRecord() const noexcept { return header_.FirstFree(); }
  // Slots in the file (next record number - 1).
  std::int32_t RecordCount() const noexcept { return header_.NextRecord() - 1; }
  bool Encrypted() const noexcept { return header_.Encrypted(); }
  std::string Description() const;  // unscrambled
  std::string Password() const;     // unscrambled
  const dat::TDataHeader& Header() const noexcept { return header_; }
  // Records read at once on a miss: 8192 div R, at least 1.
  std::int32_t ReadAheadCount() const noexcept { return read_ahead_count_; }
  // Records read at once by a miss that continues the last run:
  // kWalkReadAheadBytes div R, at most a quarter of CacheLimit(), at least
  // ReadAheadCount().
  std::int32_t WalkReadAheadCount() const;
  // Record cache limit: min(RecordCacheBytes div R, RecordCacheLimit).
  std::size_t CacheLimit() const;

  // Description, password (cleared when not encrypted), user versions and
  // last auto-increment value; marks the header changed.
  void SetTableInfo(std::string_view description, std::string_view password,
                    std::uint16_t user_major, std::uint16_t user_minor, std::int32_t last_auto_inc);
  // Marks the header changed only when the value changes.
  void SetLastAutoInc(std::int32_t value);
  // The next auto-increment value (2147483647 is followed by 1); marks the
  // header changed.
  std::int32_t NextAutoInc();

  // ---- Descriptors (positions are 1-based) ----

  const std::vector<TFieldDesc>& Descriptors() const noexcept { return descriptors_; }
  // Descriptor at `position`; raises TARN_OUTOFRANGE outside 1..FieldCount().
  const TFieldDesc& Descriptor(std::size_t position) const;
  // Position of the field with this number or name (name without regard to
  // case), 0 when none. With `copy`, the descriptor is copied there.
  std::size_t FindFieldByNumber(std::uint16_t number, TFieldDesc* copy = nullptr) const;
  std::size_t FindFieldByName(std::string_view name, TFieldDesc* copy = nullptr) const;
  std::size_t FieldPosition(std::string_view name) const { return FindFieldByName(name); }
  // Replaces number, name, subtype, description, required flag, minimum,
  // maximum and default of the descriptor at `position` (the layout stays);
  // marks the descriptors changed. Raises TARN_OUTOFRANGE.
  void SetDescriptor(std::size_t position, const TFieldDesc& values);
  bool DescriptorsChanged() const noexcept { return descriptors_changed_; }

  // ---- Records ----

  // The record with number `number`, pinned. Empty (restart) when the cache
  // missed and the cursor found the table changed (its caches dropped).
  // The next record number appends a new record (zeroed, own number in the
  // link bytes, clean) and marks the header changed; TARN_FILECORRUPT when
  // the slot before it is neither in the file nor cached (the header's next
  // record number lies beyond the file). `read_ahead` reads
  // several records on a miss: `cursor_count` asks the cursor how many;
  // otherwise up to ReadAheadCount() before the file's end. Raises
  // TARN_FILECORRUPT (number 0 or below, or the slot did not arrive),
  // TARN_TABLEFULL (append beyond 200000000 records or 4000000000 bytes),
  // TARN_READERR (a read past the end where short reads are not allowed).
  TRecordPin GetRecord(TCursorLink* cursor, std::int32_t number,
                       TReadDirection direction = TReadDirection::kForward,
                       bool cursor_count = false, bool read_ahead = false);
  // Reads the records `numbers` (any order, repeats allowed) into the cache,
  // unpinned, skipping those cached already and those that are not a slot
  // before the next record number. For a walk that knows which records it
  // reads next: the caller must have made the table current for this read
  // (its read of the record before it did). Records whose slots lie within
  // ReadAheadCount() slots of each other come in one read; the slots
  // between them are read but not cached. A slot the file does not hold in
  // full is left for the walk's own read to report. Returns how many records
  // were read into the cache.
  std::int32_t PrefetchRecords(std::vector<std::int32_t> numbers);
  // Unpins a record handed out pinned.
  void ReleaseRecord(TRecord* record) noexcept;
  // A record for a new row, pinned: the head of the free chain, or a new
  // record at the end when the chain is empty or the table has no primary
  // key. Unlinks it from the chain. Empty when GetRecord answered restart.
  // Raises TARN_FILECORRUPT when the chain's head is not a deleted slot or
  // its link leaves the file.
  TRecordPin AllocateRecord(TCursorLink* cursor);
  // Marks the record deleted and makes it the head of the free chain.
  // Raises TARN_FILECORRUPT when it is already deleted.
  void FreeRecord(TRecord& record);

  // Writes every dirty, unpinned record outside the read-ahead window in
  // runs of consecutive numbers, one write each. True when it wrote.
  bool FlushRecords();
  // Forgets every cached record; dirty contents are lost.
  void DropRecords();
  // Shrinks the cache back to CacheLimit().
  void TrimRecords();
  // Drops the least recently used clean, unpinned record (writing back once
  // when none exists, outside transactions). False when none could go.
  bool EvictOne();

  std::size_t CachedRecordCount() const noexcept { return cache_.Count(); }
  std::size_t CacheCapacity() const noexcept { return cache_.Capacity(); }
  const TRecord* PeekRecord(std::int32_t number) const { return cache_.Peek(number); }
  const TDataFileStats& Stats() const noexcept { return stats_; }
  TTableHost& Host() const noexcept { return host_; }

 private:
  [[noreturn]] void Raise(TErrorCode code) const;
  void ReadHeaderBytes(dat::TDataHeader& into);
  // Checks a header read from the file before it is taken.
  void CheckHeaderValues(const dat::TDataHeader& candidate, bool opening) const;
  void ReadDescriptors();
  void SizeCache();
  void Transfer(std::int64_t offset, const std::uint8_t* data, std::int64_t count);
  std::int32_t ReadAt(std::int64_t offset, std::uint8_t* data, std::int32_t count,
                      bool allow_short);
  TBufferCache<TRecord>::FlushFn FlushFunction();
  TRecordPin AppendRecord(std::int32_t number);
  TRecordPin ReadRecords(TCursorLink* cursor, std::int32_t number, TReadDirection direction,
                         bool cursor_count, bool read_ahead);
  bool SlotOutsideWindow(std::int32_t number) const noexcept;
  // Whether a miss on `number` reads on from the last run in its direction.
  bool ContinuesLastRun(std::int32_t number, bool forward) const noexcept;
  void WriteRun(const std::vector<TRecord*>& run);
  // PrefetchRecords on a list it sorts and thins out in place.
  std::int32_t PrefetchRecordsIn(std::vector<std::int32_t>& numbers);
  static void GrowBuffer(TByteBuffer& buffer, std::size_t size);

  TTableHost& host_;
  dat::TDataHeader header_;
  bool header_changed_ = false;
  // BumpChangeCounter raised the counter since the last header write or read.
  bool counter_bumped_ = false;
  bool descriptors_changed_ = false;
  std::vector<TFieldDesc> descriptors_;
  std::vector<std::size_t> name_lengths_;  // raw name length bytes as read
  std::int32_t read_ahead_count_ = 1;
  // The slots of the last run ReadRecords read (0, 0 before the first).
  std::int32_t run_first_ = 0;
  std::int32_t run_last_ = 0;
  std::int64_t window_offset_ = 0;  // read-ahead window while a read is in progress
  std::int64_t window_bytes_ = 0;
  // Every byte of a transfer buffer is read or written before it is used,
  // so growing them does not zero-fill.
  TByteBuffer read_buffer_;
  std::vector<std::int32_t> nearby_;  // a cursor's next records, read with a miss
  TByteBuffer write_buffer_;
  TRecordStack pool_;
  TBufferCache<TRecord> cache_;
  // Records dropped while pinned; they go to the pool when unpinned.
  std::vector<std::unique_ptr<TRecord>> detached_;
  TDataFileStats stats_;
};

}  // namespace tarn
