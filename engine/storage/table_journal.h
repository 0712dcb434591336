// TTableJournal: the rollback journal of one table object, so that every
// change of the table reaches its files whole or not at all
// (docs/formats/journal.md; layout in journal_format.h).
//
// It watches the writes of the table's data, index and blob files (it is
// their TWriteObserver). The first write of a change opens the journal: the
// three file lengths go into its header, and the owner's `first_write`
// callback runs (a shared table raises the data file's change counter
// there). Before each write, the original bytes it will change that are not
// yet in the journal are appended to it, so the journal always holds the
// original bytes of every range changed so far. Bytes a write leaves as they
// are need no entry; a range written a second time in one change is saved
// whole. A gathered write (BeforeWrites) and the header of a new change go
// to the journal in one write. Commit() ends the change by clearing
// the journal's header (the file keeps its size for the next change, up to
// kKeepBytes).
//
// When a write or flush of a table file fails, the original bytes are put
// back at once and the files cut to their old lengths (RolledBack() then
// tells the owner to drop its caches); the write error goes on to the
// caller. A failure of the journal's own write rolls back the same way
// before the table file is touched.
//
// A process killed in the middle leaves a journal that holds a change: "hot". Hot()
// notices it, RecoverHot() rolls it back; both only when the owner holds a
// lock that keeps every writer out (or the table exclusively).
//
// Errors: TARN_WRITEERR / TARN_READERR of the journal or table files
// (ETarnEngineError). Thread rules: those of the table object.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/lib/file_handler.h"
#include "engine/storage/journal_format.h"

namespace tarn {

using TJournalFiles = std::array<TFileHandler*, jnl::kFileCount>;
using TJournalHeader = std::array<std::uint8_t, jnl::kHeaderSize>;

// Puts the original bytes of `journal` back into `files` (data, index, blob;
// null or closed ones are skipped) and cuts each file to the length it had.
// Leaves the journal as it is. False when the journal holds no change (too
// short, or a header that does not check out). Raises the files' errors.
bool ApplyJournal(TFileHandler& journal, const TJournalFiles& files);

// The journal's header checks out: it holds a change (hot, when no writer is
// active). Raises the journal's read errors.
bool JournalHoldsChange(TFileHandler& journal);
// Reads the journal's header into `header`; false when it holds no change.
// The header tells one change from another (its salt is new each time).
bool ReadJournalHeader(TFileHandler& journal, TJournalHeader& header);

// For a reader that cannot write the table's files: lays the original bytes
// of `journal` and the files' old lengths over the reads of `files` (their
// read overlays; null ones are skipped, closed ones get it for their next
// open), so they read as before the change. Nothing is written. Clears the
// files' overlays first; false (none laid) when the journal holds no change.
// Raises the journal's read errors (the overlays are then cleared).
bool OverlayJournal(TFileHandler& journal, const TJournalFiles& files);

// For a caller that has the table's files to itself (opened exclusively, or
// holding the write lock): when the journal at `path` holds a change,
// applies it to `files` (flushing them when `flush`), then clears it. True
// when it held one.
bool RecoverJournalFile(std::string_view path, const TJournalFiles& files, bool flush);

class TTableJournal final : public TWriteObserver {
 public:
  // Identical bytes closer than this stay in one entry: an entry header
  // costs about as much.
  static constexpr std::int32_t kJoinGap = 32;
  // A journal longer than this is cut back to 0 bytes at commit.
  static constexpr std::int64_t kKeepBytes = 1 << 20;

  // `force_flush`: whether ForceBufferFlush is on (asked at each change).
  // `first_write`: runs once per change, right after the journal header is
  // written and before any other write of the change.
  TTableJournal(std::function<bool()> force_flush, std::function<void()> first_write);
  ~TTableJournal() override;
  TTableJournal(const TTableJournal&) = delete;
  TTableJournal& operator=(const TTableJournal&) = delete;

  // Starts watching `files` (their handlers must outlive Detach) with the
  // journal at `path`. The journal file is opened or created when needed.
  void Attach(std::string_view path, bool exclusive, const TJournalFiles& files);
  // Stops watching and closes the journal file. A change still open is rolled
  // back (errors swallowed: the journal then stays hot). Never raises.
  void Detach() noexcept;
  bool Attached() const noexcept { return attached_; }

  // A change of this object has written something not yet committed.
  bool Active() const noexcept { return active_; }
  // Ends the change: the journal's header is cleared (and flushed with
  // ForceBufferFlush).
  // When that fails the change is rolled back and TARN_WRITEERR raised.
  void Commit();
  // Rolls the open change back now (nothing when none is open).
  void RollBackActive() noexcept;
  // True once after a rollback of this object's own change.
  bool TakeRolledBack() noexcept;

  // A journal left by another opener (or by a rollback of ours that failed)
  // is waiting to be rolled back. False while this object's change is open.
  bool Hot();
  // Rolls back a hot journal and clears it; true when it held a change.
  bool RecoverHot();
  // A rollback of this object's own change failed: the journal is hot.
  bool RecoveryPending() const noexcept { return recovery_pending_; }

  const std::string& Path() const noexcept { return file_.FileName(); }

  // TWriteObserver
  void BeforeWrite(TFileHandler& file, std::int64_t offset, const void* data,
                   std::int32_t count) override;
  void BeforeWrites(TFileHandler& file, std::span<const TWritePiece> pieces) override;
  void WriteFailed(TFileHandler& file) noexcept override;

 private:
  // A range whose original bytes are in the buffer, not yet in the journal.
  struct TPendingRange {
    int index;
    std::int64_t from;
    std::int64_t to;
  };

  int FileIndex(const TFileHandler& file) const noexcept;
  bool OpenJournal(bool create);
  void Begin();
  // Adds to the buffer the entries a write of `piece` needs (count 0: a cut
  // at its offset).
  void Collect(int index, TFileHandler& file, const TWritePiece& piece);
  // Adds entries for [from, to): with the new bytes `data` (of the range
  // from `data_at` on), only the bytes they change. The original bytes come
  // from `original` (laid out as `data`) when known, else from the file.
  void CollectRange(int index, TFileHandler& file, std::int64_t from, std::int64_t to,
                    const std::uint8_t* data, const std::uint8_t* original, std::int64_t data_at);
  void AddEntry(int index, std::int64_t offset, const std::uint8_t* original, std::uint32_t count);
  // Writes the buffer (the header of a new change and the entries) in one
  // write and marks its ranges saved.
  void WriteOut();
  void MarkSaved(const TPendingRange& range);
  void Clear();
  void Reset() noexcept;

  std::function<bool()> force_flush_;
  std::function<void()> first_write_;
  TFileHandler file_;
  TJournalFiles files_{};
  bool attached_ = false;
  bool active_ = false;
  bool rolling_back_ = false;
  bool rolled_back_ = false;
  bool recovery_pending_ = false;
  std::uint32_t salt_ = 0;
  // Where the buffer goes in the journal: the end of what is written.
  std::int64_t end_ = 0;
  std::array<std::int64_t, jnl::kFileCount> original_length_{};
  // Per file: the ranges already saved (first byte, one past the last), in
  // order, apart from one another. A change saves its ranges mostly in
  // ascending order, so a sorted vector takes them with few moves.
  using TSavedRange = std::pair<std::int64_t, std::int64_t>;
  std::array<std::vector<TSavedRange>, jnl::kFileCount> saved_;
  // Bytes for the journal not written yet (used_ of them), and their ranges.
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
  std::vector<TPendingRange> pending_;
  // The original bytes of a range being compared with its new bytes.
  std::vector<std::uint8_t> original_;
};

}  // namespace tarn
