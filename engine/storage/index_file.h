// TIndexFile: the index file of one table object (".IDX"). It owns the
// 4096-byte header with the 33 index descriptors, page allocation with one
// free-page chain per index, one page cache per index slot over a shared
// pool of spare pages, the raw-page chain of slot 32 (the word index's
// parameters), and the scratch file that holds the pages of temporary
// indexes. Layout: index_file_format.h; tree algorithms: btree.h.
//
// Header state: the header lives in memory and reaches the file only through
// WriteHeader. Every change to descriptors, roots, free chains, the next page
// number or the record count marks it changed (IsHeaderChanged); changes to
// temporary descriptors do not, since those never reach the disk.
//
// Pages: GetPage pins a page of one index slot; every GetPage and
// AllocatePage is paired with ReleasePage (TPageRef does it). A miss reads
// exactly one page; before it reads, the cursor (when given) is asked to make
// the table current, and GetPage answers null ("restart") when that dropped
// the caches. DropPages gives cached pages back even when pinned: callers
// hold no pins across a call that may drop caches.
//
// Errors (ETarnEngineError): TARN_HEADERCORRUPT, TARN_OLDVERSION from the
// header checks; TARN_INDEXCORRUPT for pages that cannot be right (numbers
// outside the file, undecodable contents, a broken free or raw chain);
// TARN_TABLEFULL at the page-number and file-size limits; the definition
// errors listed per operation; read and write errors of the file layer.
//
// Thread rules: none of its own; the owning table object is used by one
// session at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lib/field_descriptor.h"
#include "engine/lib/file_handler.h"
#include "engine/storage/buffer_cache.h"
#include "engine/storage/index_descriptor.h"
#include "engine/storage/index_file_format.h"
#include "engine/storage/page.h"
#include "engine/storage/table_host.h"
#include "engine/storage/text_index_params.h"

namespace tarn {

class TIndexFile;

// Pins one page for a scope and releases it at the end.
class TPageRef {
 public:
  TPageRef() = default;
  TPageRef(TIndexFile* file, TPage* page) noexcept : file_(file), page_(page) {}
  // The null test is here so the many empty references of a tree's path
  // cost nothing to destroy.
  ~TPageRef() {
    if (page_ != nullptr) Reset();
  }
  TPageRef(TPageRef&& other) noexcept : file_(other.file_), page_(other.page_) {
    other.page_ = nullptr;
  }
  TPageRef& operator=(TPageRef&& other) noexcept;
  TPageRef(const TPageRef&) = delete;
  TPageRef& operator=(const TPageRef&) = delete;

  TPage* get() const noexcept { return page_; }
  TPage* operator->() const noexcept { return page_; }
  TPage& operator*() const noexcept { return *page_; }
  explicit operator bool() const noexcept { return page_ != nullptr; }
  // Releases the pin now.
  void Reset() noexcept;

 private:
  TIndexFile* file_ = nullptr;
  TPage* page_ = nullptr;
};

struct TIndexFileStats {
  std::int64_t hits = 0;
  std::int64_t reads = 0;
  std::int64_t read_calls = 0;
  std::int64_t writes = 0;
};

class TIndexFile : public TFileHandler, public TIndexErrorContext {
 public:
  using TPageCache = TBufferCache<TPage>;

  // `table` must outlive the file object.
  TIndexFile(TTableHost& table, std::string_view file_name, bool in_memory = false,
             bool exclusive = false);
  ~TIndexFile() override;

  // --- file ------------------------------------------------------------------
  // Opens the file and reads the header. A secondary count above 32 or a next
  // page number below 1 raises TARN_HEADERCORRUPT (the file is closed again).
  void Open() override;
  // Drops all cached pages (dirty ones are lost: flush first), removes the
  // temporary descriptors, closes and deletes the scratch file, closes.
  void Close() override;
  // Creates the file and a fresh header in memory: version 5, next page 1,
  // the two system descriptors, record count 0, header changed. The header
  // reaches the file with the next WriteHeader.
  void CreateFile() override;
  // Drops the cached pages and the scratch file, then deletes the (closed) file.
  void DeleteFile() override;

  // --- header ----------------------------------------------------------------
  // Reads the header (unscrambled when encrypted) and clears the changed flag.
  void ReadHeader();
  // Reads the file's header; when its change counter differs from the one in
  // memory, takes it over (its changed flag included) and answers true.
  // Temporary descriptors in memory are kept, after the file's secondary
  // descriptors. Does not drop pages (see CheckForChanges).
  bool HeaderChanged();
  // Writes the header when forced or changed: raises the change counter,
  // leaves the temporary descriptors out of the written copy, scrambles when
  // encrypted, marks the table written. True when it wrote.
  bool WriteHeader(bool force);
  // Inside a transaction: raises the change counter in memory, marks the
  // header changed and the table written, without writing.
  void MarkHeaderChanged();
  // The index part of the table's change check: when HeaderChanged, drops the
  // pages of all indexes kept in the file and answers true.
  bool CheckForChanges();
  // Truncates the file after the header (flushing when ForceBufferFlush is
  // on); next page 1, record count 0, every root, free chain and raw chain 0;
  // drops all pages; resets the scratch file. The word index's parameters are
  // kept: they are written anew into the emptied file.
  void EmptyFile();
  // Checks the header against the table's fields (field number n is
  // fields[n - 1]): TARN_OLDVERSION for a version other than 5, otherwise
  // TARN_HEADERCORRUPT for any bad descriptor or page number.
  void VerifyHeader(const std::vector<TFieldDesc>& fields) const;
  // TARN_OLDVERSION unless the version byte is 5.
  void CheckVersion() const;

  std::int32_t ChangeCounter() const noexcept;
  bool IsHeaderChanged() const noexcept { return header_changed_; }
  std::int32_t NextPage() const noexcept;
  const std::array<std::uint8_t, idx::kHeaderSize>& HeaderBytes() const noexcept { return header_; }

  // --- definitions -----------------------------------------------------------
  // Defines the primary index (slot 0). TARN_PRIMARYKEYREDEFINE when slot 0
  // already has a key length; TARN_INDEXLIMIT above 16 fields; no fields sets
  // the primary-index-absent flag; TARN_SEARCHCOLREQD for a blob key field,
  // TARN_INVALIDIDXDESC for a number that names no field. Unique is forced,
  // root, free chain and raw chain start at 0.
  void DefinePrimary(const TIndexDesc& desc, const std::vector<TFieldDesc>& fields);
  // Appends a secondary index and answers its slot. TARN_INDEXLIMIT (30
  // exist, or above 16 fields), TARN_INDEXNAMEREQUIRED, TARN_INVALIDINDEXNAME
  // (bad first character or longer than 30), TARN_INDEXEXISTS (same name
  // ignoring case), TARN_SEARCHCOLREQD, TARN_INVALIDIDXDESC. A temporary
  // index gets the scratch file on first use.
  int AddIndex(const TIndexDesc& desc, const std::vector<TFieldDesc>& fields);
  // Slot 0 sets the primary-index-absent flag. A secondary slot, when
  // confirmed, is taken out and the following descriptors (and their caches)
  // move down one slot. TARN_INVALIDINDEXDELETE for any other slot.
  void DeleteIndex(int slot, bool confirm);
  // Replaces a descriptor (slots 0..32). Cached pages of the slot are dropped
  // when the page settings change.
  void ReplaceDescriptor(int slot, const TIndexDesc& desc);
  // Gives secondary slot `slot` the name of `desc`, with AddIndex's name checks.
  void RenameIndex(int slot, const TIndexDesc& desc);
  // The slot 0..secondary count whose name equals `name` ignoring case, or -1.
  int FindIndexByName(std::string_view name) const;

  TIndexDesc Descriptor(int slot) const;
  std::vector<std::uint16_t> KeyFields(int slot) const;
  int SecondaryCount() const noexcept;
  bool PrimaryIndexAbsent() const noexcept;
  bool IsTemporary(int slot) const noexcept;
  TPageSettings PageSettingsFor(int slot) const { return settings_.at(slot); }
  std::int32_t RecordCount() const noexcept;
  void IncRecordCount();
  void DecRecordCount();
  void SetRecordCount(std::int32_t count);

  // --- pages -------------------------------------------------------------------
  // Pins page `number` of index `slot`. `new_page` fetches a page for
  // allocation: the next page number appends a cleared page, and a free page
  // read from disk keeps only its header. Null when the cursor reported a
  // change before a disk read (restart). TARN_INDEXCORRUPT for a number
  // outside 1..next-1 (or the next page without `new_page`), and for an
  // append when the page before it is neither in the file nor cached (the
  // header's next page number lies beyond the file).
  TPage* GetPage(TCursorLink* cursor, int slot, std::int32_t number, bool new_page);
  TPageRef GetPageRef(TCursorLink* cursor, int slot, std::int32_t number) {
    return TPageRef(this, GetPage(cursor, slot, number, false));
  }
  void ReleasePage(TPage* page) noexcept { page->Unpin(); }
  // Writes the dirty, unpinned pages of the temporary indexes (to the scratch
  // file) or of all others, runs of consecutive pages in one write each.
  bool FlushPages(bool temporary);
  // Writes the least recently used half of one slot's dirty, unpinned pages:
  // what a cache full of changed pages frees to take a new one. The pages
  // in use stay changed in memory (a bulk load changes them again soon).
  void FlushColdPages(int slot);
  void DropPages(bool temporary);
  void DropAllPages();
  // Shrinks every slot's cache back to its limit.
  void TrimPages();
  // A fresh, pinned, cleared page of index `slot`: the head of its free chain,
  // or a new page at the end of the file. The page is dirty.
  TPage* AllocatePage(TCursorLink* cursor, int slot);
  TPageRef AllocatePageRef(int slot) { return TPageRef(this, AllocatePage(nullptr, slot)); }
  // Makes `page` (pinned by the caller) the head of its index's free chain.
  void FreePage(TCursorLink* cursor, TPage* page);

  std::int32_t GetRoot(int slot) const noexcept;
  void SetRoot(int slot, std::int32_t page);
  std::int32_t GetFreeHead(int slot) const noexcept;
  std::int32_t GetRawChain(int slot) const noexcept;
  void SetRawChain(int slot, std::int32_t page);
  // The slot's cache (tests and the checker).
  const TPageCache& Cache(int slot) const { return *caches_.at(slot); }
  std::size_t CacheLimit() const noexcept;

  // --- word index parameters (slot 32's raw chain) ---------------------------
  // The stored parameters, or nullopt when none are stored. TARN_INDEXCORRUPT
  // for a stream that breaks off, an impossible length, or a cyclic chain.
  std::optional<TTextIndexParams> ReadTextParams();
  // Stores the parameters, reusing the chain's pages, adding pages at its end
  // and freeing the pages no longer needed. TARN_INTERNALLIMIT for a stop
  // word longer than 4083 bytes.
  void WriteTextParams(const TTextIndexParams& params);

  const TIndexFileStats& Stats() const noexcept { return stats_; }
  TTableHost& Table() const noexcept { return table_; }

  // TIndexErrorContext: raises `code` naming the slot's index and the table.
  [[noreturn]] void RaiseIndexError(TErrorCode code, int slot) const override;
  [[noreturn]] void RaiseHeaderCorrupt() const;

 private:
  std::uint8_t* DescBytes(int slot) noexcept {
    return header_.data() + idx::kHdrDescriptors + idx::kDescSize * slot;
  }
  const std::uint8_t* DescBytes(int slot) const noexcept {
    return header_.data() + idx::kHdrDescriptors + idx::kDescSize * slot;
  }
  void SetHeaderDirty() noexcept { header_changed_ = true; }
  void SetSlotInt(int slot, std::size_t offset, std::int32_t value);
  void SetNextPage(std::int32_t next);
  void SetSecondaryCount(int count);
  void RefreshSettings(int slot);
  void RefreshAllSettings();
  void SizeCaches();
  void FreshHeader();
  // Takes header bytes read from the file, keeping temporary descriptors.
  void TakeHeader(const std::uint8_t* bytes);
  // Removes slot `slot` from `header` and moves the following secondary
  // descriptors down one slot.
  static void RemoveDescriptor(std::uint8_t* header, int slot);
  // Takes secondary slot `slot` out of the header in memory; the following
  // descriptors, their caches and temporary flags move down one slot.
  void TakeOutSlot(int slot);
  void RemoveTemporaryDescriptors();
  void CheckSlot(int slot) const;
  void CheckNewName(std::string_view name, int except_slot) const;
  void CheckKeyFields(const TIndexDesc& desc, const std::vector<TFieldDesc>& fields,
                      int slot) const;
  TFileHandler& FileFor(bool temporary) { return temporary ? *scratch_ : *this; }
  void ReadPage(bool temporary, std::int32_t number, std::uint8_t* bytes);
  void OpenScratch();
  void CloseScratch() noexcept;
  bool ValidPageNumber(std::int32_t page) const noexcept;
  // Whether page `number` of the file exists: in a cache (not of a temporary
  // index) or in the file.
  bool PageExists(std::int32_t number);

  TTableHost& table_;
  std::array<std::uint8_t, idx::kHeaderSize> header_{};
  bool header_changed_ = false;
  // Reads the header from the file, keeps a plain file's stored bytes, and
  // answers the readable (unscrambled) bytes.
  const std::uint8_t* ReadStoredHeader();
  // The header's bytes as the file holds them (as last read or written; not
  // kept for encrypted tables): a header write changes only a few of them.
  void KeepHeaderOnDisk(const std::uint8_t* bytes) noexcept;
  std::array<std::uint8_t, idx::kHeaderSize> header_on_disk_{};
  bool header_on_disk_known_ = false;
  std::array<TPageSettings, idx::kSlotCount> settings_{};
  // Which slots hold temporary indexes. Kept here rather than trusted from
  // header bytes, which may come from a file.
  std::array<bool, idx::kSlotCount> temporary_{};
  TItemPool<TPage> pool_;
  std::array<std::unique_ptr<TPageCache>, idx::kSlotCount> caches_;
  TPageCache::FlushFn flush_regular_;
  TPageCache::FlushFn flush_temporary_;
  // Per slot: frees room in that slot's cache (FlushColdPages).
  std::array<TPageCache::FlushFn, idx::kSlotCount> flush_cold_;
  std::unique_ptr<TFileHandler> scratch_;
  std::int32_t scratch_next_ = 1;
  // Pages and headers being read. Write-back has its own buffer, because a
  // read may flush (to free a cache slot) before its page is decoded.
  std::vector<std::uint8_t> io_;
  bool read_whole_ = false;  // the last ReadPage found the whole page in the file
  std::vector<std::uint8_t> write_buffer_;
  // Which pages of one write-back batch were encoded over their stored
  // bytes.
  std::vector<bool> over_stored_;
  TIndexFileStats stats_;

  // Writes `pages` (ascending numbers, dirty and unpinned) to the index file
  // or the scratch file.
  void WritePages(const std::vector<TPage*>& pages, bool temporary);
  // Encodes and writes one batch of WritePages in one gathered write. Pages
  // encoded over their stored bytes (EncodeOverStored) are marked in
  // over_stored_ (sized for the batch by the caller); their part of
  // write_buffer_ then holds what the file held, for the journal.
  void WriteBatch(std::span<TPage* const> pages, bool temporary);
};

}  // namespace tarn
