// One index page in memory: the decoded entries of an interior, leaf or raw
// page, and the page-level operations of the counted B+-tree.
//
// Entries are numbered from 1. Each decoded entry is a fixed slot of
// key length + 10 bytes:
//   key (k bytes) | value (R of a leaf, child C of an interior) | count N
//   (1 for a leaf entry) | p (shared prefix) | s (trailing zeros)
// so searches bisect fixed-size slots and never allocate. p and s are the
// entry's compression codes on a compressed leaf and 0 elsewhere.
//
// Invariants (CheckInvariants):
//   1. 0 <= Count() <= MaxEntries() + 1 (one over only while a split is due);
//   2. on a compressed leaf, every entry's p and s are valid codes for its
//      key and the key before it, and UsedBytes() is the sum of the coded
//      entry sizes; on any other page UsedBytes() is 0;
//   3. a free page has no entries.
//
// Errors: decoding a page whose counts or codes cannot be right, searching
// an empty page and encoding a page that does not fit raise TARN_INDEXCORRUPT
// (through the owner, which names the index and the table).
//
// Thread rules: none of its own; a page belongs to one index file's cache.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/lib/byte_buffer.h"
#include "engine/lib/error_codes.h"
#include "engine/storage/buffer_cache.h"
#include "engine/storage/index_file_format.h"
#include "engine/storage/key_order.h"

namespace tarn {

// What a page takes over from its index descriptor.
struct TPageSettings {
  int key_length = 1;  // 1..idx::kMaxKeyLength
  int slot = 0;
  bool unique = true;
  bool no_counts = false;  // interior entries carry no counts (slot 32, or the descriptor flag)
  std::uint8_t compression = idx::kCompressNone;

  bool operator==(const TPageSettings&) const = default;
};

// Raises the engine errors of one index with its names. The index file is
// the owner of its pages; pages without an owner raise without names.
class TIndexErrorContext {
 public:
  virtual ~TIndexErrorContext() = default;
  [[noreturn]] virtual void RaiseIndexError(TErrorCode code, int slot) const = 0;
};

class TPage : public TCacheItem {
 public:
  TPage() = default;
  explicit TPage(const TIndexErrorContext* owner) : owner_(owner) {}

  // --- cache item ----------------------------------------------------------
  // Clears the page for a new number: no entries, type 0, links 0, not free,
  // clean and unpinned. Settings and buffer capacity are kept.
  void Recycle(std::int32_t new_number);

  // --- the page's bytes as the file holds them ------------------------------
  // A copy of the page's bytes in the file (as last read or written), so a
  // write-back can give the journal the bytes it overwrites without reading
  // them again. Null when the page has none (new, or recycled).
  const std::uint8_t* Stored() const noexcept { return has_stored_ ? stored_.data() : nullptr; }
  void KeepStored(const std::uint8_t* bytes);
  // The buffer of the stored bytes, 4096 bytes, for a read to fill in place
  // (a page read from the file keeps its bytes without a copy); the page
  // keeps none until KeepStoredBuffer. The page may decode from it.
  std::uint8_t* StoredBuffer();
  // The bytes read into StoredBuffer() are the file's: keeps them.
  void KeepStoredBuffer();
  void ForgetStored() noexcept { has_stored_ = false; }

  // Takes over an index's settings. Existing entries are dropped when the
  // key length changes. Raises TARN_INDEXCORRUPT for impossible settings
  // (key length outside 1..526, compression above 3).
  void Configure(const TPageSettings& settings);
  const TPageSettings& Settings() const noexcept { return settings_; }

  // No entries, type 0, links 0, not free. Marks dirty.
  void Clear();

  // Decodes the 4096 stored bytes. Every count and code is checked against
  // the page size before anything is copied. Raises TARN_INDEXCORRUPT.
  // A page without entries is a free page (trees never store empty pages).
  // The page is clean afterwards.
  void Decode(const std::uint8_t* bytes);
  // Decodes only the 13-byte page header of a free page about to be reused:
  // type and links, no entries; the page is free. TARN_INDEXCORRUPT when the
  // stored entry count is not 0 (the page is not free).
  void DecodeHeaderOnly(const std::uint8_t* bytes);
  // Writes the 4096 stored bytes. Raises TARN_INDEXCORRUPT when the entries
  // do not fit (an overflow that was never split).
  void Encode(std::uint8_t* bytes) const;
  // Writes the same bytes as Encode, but when the page keeps its stored
  // bytes it copies the entries not changed since then from them and
  // encodes only the rest (a write-back usually changes a few entries).
  void EncodeChanges(std::uint8_t* bytes) const;
  // For a plain page (not raw, free or compressed) whose stored bytes are
  // known and whose header and entries up to the first changed one are as
  // stored: copies the stored bytes [0, end) to `before`, then encodes the
  // header and the changed entries over the stored bytes, so that Stored()
  // holds what Encode writes; answers `end`, past which nothing changed.
  // Answers -1 (and changes nothing) for any other page: the caller then
  // encodes it whole. The caller writes Stored() to the file and then calls
  // StoredWritten(), or ForgetStored() when the write does not happen.
  std::int32_t EncodeOverStored(std::uint8_t* before);
  // The bytes EncodeOverStored left in Stored() are in the file now.
  void StoredWritten() noexcept;
  // Copies settings, header values and entries of another page (the cursor's
  // leaf copy). Number, pins and dirty flag are not copied.
  void CopyContentFrom(const TPage& other);

  // --- header values -------------------------------------------------------
  std::uint8_t Type() const noexcept { return type_; }
  // Changes the type; a change between leaf and interior recomputes the
  // compression. Marks dirty.
  void SetType(std::uint8_t type);
  bool IsLeaf() const noexcept { return type_ == idx::kPageLeaf || type_ == idx::kPageRootLeaf; }
  bool IsInterior() const noexcept {
    return type_ == idx::kPageRootInterior || type_ == idx::kPageInterior;
  }
  bool IsRoot() const noexcept {
    return type_ == idx::kPageRootInterior || type_ == idx::kPageRootLeaf;
  }
  bool IsCompressedLeaf() const noexcept {
    return IsLeaf() && settings_.compression != idx::kCompressNone;
  }
  std::int32_t Prev() const noexcept { return prev_; }
  std::int32_t Next() const noexcept { return next_; }
  void SetPrev(std::int32_t page) noexcept;
  void SetNext(std::int32_t page) noexcept;
  bool IsFree() const noexcept { return free_; }
  // Makes the page a free page linked to `next_free`: no entries. Marks dirty.
  void MarkFree(std::int32_t next_free);

  // --- entries -------------------------------------------------------------
  int Count() const noexcept { return count_; }
  const std::uint8_t* Key(int i) const noexcept { return Slot(i); }
  // R of a leaf entry or C of an interior entry.
  std::int32_t EntryValue(int i) const noexcept;
  void SetEntryValue(int i, std::int32_t value) noexcept;
  // N of an interior entry; 1 for a leaf entry.
  std::int32_t EntryCount(int i) const noexcept;
  void SetEntryCount(int i, std::int32_t count) noexcept;
  // Sum of N over an interior page, or the entry count of a leaf.
  std::int64_t PageTotal() const noexcept;
  // Sum of N over entries 1..i-1 (interior), or i - 1 (leaf).
  std::int64_t CountBefore(int i) const noexcept;

  // Inserts (key, value, count) as entry `pos` (1..Count()+1); later entries
  // move up. A leaf's count is always 1. Recomputes the affected compression
  // codes. Marks dirty. The page may overflow afterwards (see Overflows).
  void InsertEntry(int pos, const std::uint8_t* key, std::int32_t value, std::int32_t count);
  // Removes entry `pos` (1..Count()). Marks dirty.
  void RemoveEntry(int pos);
  // Replaces the key of entry `pos`. Marks dirty.
  void SetEntryKey(int pos, const std::uint8_t* key);
  // Moves entries [from_pos, from_pos + n) of `from` to position `to_pos` of
  // `to` (both pages of the same index). Both pages are recomputed.
  static void TransferEntries(TPage& from, int from_pos, int n, TPage& to, int to_pos);

  // --- capacity ------------------------------------------------------------
  // Entries an uncompressed page may hold (interior or leaf); for a
  // compressed leaf the limit is UsedBytes() <= 4083 instead.
  int Capacity() const noexcept;
  // Bytes the coded entries of a compressed leaf take; 0 otherwise.
  int UsedBytes() const noexcept { return used_; }
  bool Overflows() const noexcept;
  // Below half the capacity (integer halves); never for compressed leaves.
  bool Underflows() const noexcept;
  // Most entries a page of these settings and this type can hold when
  // stored (decoding refuses more).
  int MaxEntries() const noexcept;

  // --- searches (raise TARN_INDEXCORRUPT on an empty page) ---------------
  // A match gives its position; otherwise the last entry below the target,
  // or 1 when every entry is above it. `found` only on a leaf.
  int FindInPage(const TKeyOrder& order, const std::uint8_t* key, bool* found = nullptr) const;
  // As FindInPage, but 0 when every entry is above the target.
  int FindInsertPosition(const TKeyOrder& order, const std::uint8_t* key,
                         bool* found = nullptr) const;
  // As FindInPage, except that on a leaf with `forward` a miss lands on the
  // first entry above the target when there is one. Adds CountBefore of the
  // result to `position`.
  int FindNearest(const TKeyOrder& order, const std::uint8_t* key, bool forward,
                  std::int64_t* position, bool* found = nullptr) const;
  // From leaf entry `pos` on, how many entries have record numbers that
  // continue the run (+1 each forward, -1 each backward); 1..limit.
  int ConsecutiveRecords(int pos, bool forward, int limit) const;

  // --- raw pages (type 4) ---------------------------------------------------
  // Makes the page a raw page with a zeroed payload. Marks dirty.
  void MakeRaw();
  std::uint8_t* RawPayload() noexcept;
  const std::uint8_t* RawPayload() const noexcept;

  // Checks the invariants above; true when they hold.
  bool CheckInvariants() const;

  [[noreturn]] void RaiseCorrupt() const;

 private:
  std::uint8_t* Slot(int i) noexcept { return entries_.data() + (i - 1) * slot_size_; }
  const std::uint8_t* Slot(int i) const noexcept { return entries_.data() + (i - 1) * slot_size_; }
  int IdentityBytes() const noexcept {
    return !settings_.unique && settings_.key_length > idx::kIdentityBytes ? idx::kIdentityBytes
                                                                           : 0;
  }
  void EnsureRoom(int entries);
  // Entry i and every entry after it may differ from the stored bytes.
  void Touch(int i) noexcept {
    first_changed_ = std::min(first_changed_, i);
    last_changed_ = kToEnd;
  }
  // Entry i alone may differ from the stored bytes.
  void TouchOne(int i) noexcept {
    first_changed_ = std::min(first_changed_, i);
    last_changed_ = std::max(last_changed_, i);
  }
  // Whether the entries are stored plain, at fixed offsets (not a raw,
  // free or compressed page): only then can unchanged entries be kept.
  bool HasPlainEntries() const noexcept {
    return !free_ && type_ != idx::kPageRaw && !IsCompressedLeaf();
  }
  // Bytes of one plain entry in the page's stored form.
  int PlainEntryBytes() const noexcept {
    return settings_.key_length + (IsInterior() && !settings_.no_counts ? 8 : 4);
  }
  // Number of entries <= key (0..Count()); `equal` when one matched.
  int CountNotAbove(const TKeyOrder& order, const std::uint8_t* key, bool* equal) const;
  // Computes p and s of entry i from its key and the key before it.
  void ComputeCodes(int i) noexcept;
  int CodedSize(int i) const noexcept;
  void RecomputeAll() noexcept;
  // The entries of a plain leaf from `area`; `end` is the end of the page's bytes.
  void DecodePlainLeaf(const std::uint8_t* area, const std::uint8_t* end);
  void DecodeCompressed(const std::uint8_t* area, int used);
  int EncodeCompressed(std::uint8_t* area) const;
  // Writes the plain entries `from`..`last` at `area`; returns the end of
  // what it wrote.
  std::uint8_t* EncodeEntries(int from, int last, std::uint8_t* area) const;
  // Writes the header of a plain page (no used-bytes count) at `bytes`.
  void EncodePlainHeader(std::uint8_t* bytes) const;

  const TIndexErrorContext* owner_ = nullptr;
  TPageSettings settings_{};
  int slot_size_ = 1 + 10;
  std::uint8_t type_ = idx::kPageRootInterior;
  std::int32_t prev_ = 0;
  std::int32_t next_ = 0;
  bool free_ = false;
  int count_ = 0;
  int used_ = 0;
  // Neither buffer is zeroed when it grows: only the first count_ slots of
  // entries_ (the whole payload of a raw page) and all of stored_ (when
  // has_stored_) are ever read, and those are always written first.
  TByteBuffer entries_;  // count_ decoded slots, or the raw payload
  TByteBuffer stored_;   // idx::kPageSize bytes when has_stored_
  bool has_stored_ = false;
  // The first entry whose encoded bytes may differ from stored_: 1 for the
  // whole page, kNoChange while the entries are as stored.
  static constexpr int kNoChange = 1 << 30;
  int first_changed_ = 1;
  // The last entry that may differ (with first_changed_ > 1): kToEnd when
  // every entry from first_changed_ on may (entries moved), 0 when none.
  static constexpr int kToEnd = 1 << 30;
  int last_changed_ = kToEnd;
  // The entry count in stored_, and whether stored_ is zero from the end of
  // those entries to the end of the page (as Encode leaves it).
  int stored_count_ = 0;
  bool stored_tail_zero_ = false;
};

}  // namespace tarn
