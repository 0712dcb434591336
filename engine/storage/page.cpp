/*
 * Implements the in-memory index page. Decode turns a page's stored bytes into fixed-size slots,
 * the entry operations and searches work on those slots, and Encode, EncodeChanges or
 * EncodeOverStored turn them back into bytes. On a compressed leaf each slot also carries its
 * prefix and trailing-zero codes, and used_ tracks the coded size that Overflows compares with the
 * payload. A page may keep a copy of its stored bytes; first_changed_, last_changed_ and
 * stored_count_ record which entries may differ from that copy, so a write-back of a plain page
 * can re-encode only those entries. Every entry change goes through Touch or TouchOne before the
 * slots move.
 */
#include "engine/storage/page.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <type_traits>

#include "engine/lib/byte_order.h"
#include "engine/lib/engine_error.h"
#include "engine/storage/byte_difference.h"

namespace tarn {
namespace {

constexpr int kPayload = static_cast<int>(idx::kPgPayload);
constexpr int kMaxCode = 254;  // largest shared-prefix or trailing-zero count

// Offsets inside a decoded slot, after the key.
constexpr int kValueAt = 0;
constexpr int kCountAt = 4;
constexpr int kPrefixAt = 8;
constexpr int kTrailAt = 9;

// Slot values are kept in this machine's byte order, so searches and counts read them without
// conversion; LoadI32 and StoreI32 handle the file's order only when decoding and encoding.
std::int32_t LoadNative(const std::uint8_t* p) noexcept {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void StoreNative(std::uint8_t* p, std::int32_t v) noexcept { std::memcpy(p, &v, sizeof v); }

// Smallest coded entry of a compressed leaf that a decoder can meet, so the
// largest entry count a stored page can carry.
int MinCodedSize(int k, std::uint8_t mode) noexcept {
  // Each code saves at most 254 bytes. For k = 10 in duplicate-byte mode the smallest entry is 5
  // bytes (the code and the record number), so a 4083-byte payload can carry 816 entries; full
  // mode spends two code bytes, so its minimum is 6.
  switch (mode) {
    case idx::kCompressDupBytes:
    case idx::kCompressTrailBytes:
      return 5 + std::max(0, k - kMaxCode);
    default:
      return 6 + std::max(0, k - 2 * kMaxCode);
  }
}

// Key, child page, then a 4-byte count unless counts are off: for k = 10 that is 18 bytes, or 14
// without counts.
int InteriorEntrySize(const TPageSettings& s) noexcept {
  return s.key_length + (s.no_counts ? 4 : 8);
}

}  // namespace

// The owner's raise names the index and table and does not return; the plain raise serves pages
// without an owner.
void TPage::RaiseCorrupt() const {
  if (owner_ != nullptr) owner_->RaiseIndexError(TARN_INDEXCORRUPT, settings_.slot);
  RaiseEngineError(TARN_INDEXCORRUPT);
}

// has_stored_ false and first_changed_ at 1 make the first write of the recycled page a whole
// encoding.
void TPage::Recycle(std::int32_t new_number) {
  number = new_number;
  pins = 0;
  type_ = idx::kPageRootInterior;
  prev_ = next_ = 0;
  free_ = false;
  count_ = used_ = 0;
  dirty = false;
  has_stored_ = false;
  first_changed_ = 1;
}

void TPage::KeepStored(const std::uint8_t* bytes) {
  stored_.assign(bytes, bytes + idx::kPageSize);
  // Same bookkeeping as a read made straight into StoredBuffer.
  KeepStoredBuffer();
}

std::uint8_t* TPage::StoredBuffer() {
  // Cleared while the buffer is being filled, so a read that fails leaves no partly written bytes
  // claimed as the file's.
  has_stored_ = false;
  stored_.resize(idx::kPageSize);
  return stored_.data();
}

void TPage::KeepStoredBuffer() {
  const std::uint8_t* bytes = stored_.data();
  has_stored_ = true;
  first_changed_ = kNoChange;
  last_changed_ = 0;
  // EncodeOverStored zeroes only the entries a page loses, so it needs the
  // rest of the stored page to be zero already; a file written elsewhere
  // may hold other bytes there, and such a page is encoded whole.
  stored_count_ = count_;
  // The test uses count_ and the current entry size, so it describes these bytes only when they
  // are what this page decoded; a stored count that differs from count_ leaves stored_tail_zero_
  // false.
  stored_tail_zero_ = false;
  if (HasPlainEntries()) {
    static constexpr std::array<std::uint8_t, idx::kPageSize> kZeros{};
    const auto from =
        static_cast<std::int32_t>(idx::kPgEntries) + stored_count_ * PlainEntryBytes();
    const auto size = static_cast<std::int32_t>(idx::kPageSize);
    // from <= size keeps the zero scan inside the page when the count is too large for it.
    stored_tail_zero_ = from <= size && LoadU16(bytes + idx::kPgEntryCount) == count_ &&
                        FirstDifference(bytes, kZeros.data(), from, size) == size;
  }
}

void TPage::Configure(const TPageSettings& settings) {
  if (settings.key_length < 1 || settings.key_length > idx::kMaxKeyLength ||
      settings.compression > idx::kCompressFull) {
    // The slot is set first so that the error names the index.
    settings_.slot = settings.slot;
    RaiseCorrupt();
  }
  // The slot layout depends on the key length, so decoded entries cannot survive a change of it.
  if (settings.key_length != settings_.key_length) count_ = used_ = 0;
  // Other settings change the stored entry bytes or the codes, so the next write must encode the
  // whole page.
  if (!(settings == settings_)) first_changed_ = 1;
  settings_ = settings;
  slot_size_ = settings.key_length + 10;
  const int k = settings.key_length;
  // Room for the most entries either layout can decode, plus two slots of headroom. For k = 10 in
  // duplicate-byte mode: max(291, 816) + 2 = 818 slots of 20 bytes, 16360 bytes.
  const int most = std::max({kPayload / (k + 4), kPayload / MinCodedSize(k, settings.compression)});
  const std::size_t bytes =
      std::max<std::size_t>(idx::kPgPayload, static_cast<std::size_t>(most + 2) * slot_size_);
  if (entries_.size() < bytes) entries_.resize(bytes);
  // Compression or uniqueness may have changed, and with them every code and used_.
  if (count_ > 0) RecomputeAll();
}

void TPage::EnsureRoom(int entries) {
  const std::size_t bytes = static_cast<std::size_t>(entries) * slot_size_;
  // Grows a page's worth beyond the need, so a run of inserts does not resize on every insert; new
  // bytes are not zeroed.
  if (entries_.size() < bytes) entries_.resize(bytes + idx::kPageSize);
}

void TPage::Clear() {
  // Unlike Recycle, keeps the stored bytes and marks the page dirty, so the emptied page is
  // written back whole.
  first_changed_ = 1;
  type_ = idx::kPageRootInterior;
  prev_ = next_ = 0;
  free_ = false;
  count_ = used_ = 0;
  dirty = true;
}

void TPage::SetType(std::uint8_t type) {
  // A type change alters the stored entry layout (interior entries carry counts), so the whole
  // page is re-encoded.
  first_changed_ = 1;
  const bool was_compressed = IsCompressedLeaf();
  type_ = type;
  // Codes must be zero off a compressed leaf and computed on one, so a change of leaf status
  // recomputes them.
  if (was_compressed != IsCompressedLeaf()) RecomputeAll();
  dirty = true;
}

// Links live in the header, which every encoding path rewrites, so no entry needs to be marked
// changed.
void TPage::SetPrev(std::int32_t page) noexcept {
  prev_ = page;
  dirty = true;
}

void TPage::SetNext(std::int32_t page) noexcept {
  next_ = page;
  dirty = true;
}

void TPage::MarkFree(std::int32_t next_free) {
  first_changed_ = 1;
  count_ = used_ = 0;
  free_ = true;
  prev_ = 0;
  next_ = next_free;
  dirty = true;
}

int TPage::Capacity() const noexcept {
  if (type_ == idx::kPageRaw) return 0;
  // For k = 10: 4083 / 18 = 226 interior entries with counts, and 4083 / 14 = 291 leaf entries.
  if (IsInterior()) return kPayload / InteriorEntrySize(settings_);
  return kPayload / (settings_.key_length + 4);
}

int TPage::MaxEntries() const noexcept {
  if (IsCompressedLeaf())
    return kPayload / MinCodedSize(settings_.key_length, settings_.compression);
  return Capacity();
}

bool TPage::Overflows() const noexcept {
  // A compressed leaf is limited by its coded bytes, any other page by its entry count.
  return IsCompressedLeaf() ? used_ > kPayload : count_ > Capacity();
}

// With a capacity of 291 a page underflows below 145 entries.
bool TPage::Underflows() const noexcept { return !IsCompressedLeaf() && count_ < Capacity() / 2; }

// --- values ------------------------------------------------------------------

std::int32_t TPage::EntryValue(int i) const noexcept {
  return LoadNative(Slot(i) + settings_.key_length + kValueAt);
}

void TPage::SetEntryValue(int i, std::int32_t value) noexcept {
  TouchOne(i);
  StoreNative(Slot(i) + settings_.key_length + kValueAt, value);
  dirty = true;
}

std::int32_t TPage::EntryCount(int i) const noexcept {
  // Leaf slots also hold 1 at the count offset, but a leaf answers 1 without reading it.
  return IsLeaf() ? 1 : LoadNative(Slot(i) + settings_.key_length + kCountAt);
}

void TPage::SetEntryCount(int i, std::int32_t count) noexcept {
  TouchOne(i);
  StoreNative(Slot(i) + settings_.key_length + kCountAt, count);
  dirty = true;
}

// CountBefore(count_ + 1) sums over every entry.
std::int64_t TPage::PageTotal() const noexcept { return CountBefore(count_ + 1); }

std::int64_t TPage::CountBefore(int i) const noexcept {
  if (IsLeaf()) return i - 1;
  std::int64_t total = 0;
  // Walks the count field of slots 1..i-1, summing in 64 bits since many 32-bit counts can exceed
  // the 32-bit range.
  const std::uint8_t* p = entries_.data() + settings_.key_length + kCountAt;
  for (int j = 1; j < i; ++j, p += slot_size_) total += LoadNative(p);
  return total;
}

// --- compression codes -------------------------------------------------------

void TPage::ComputeCodes(int i) noexcept {
  std::uint8_t* slot = Slot(i);
  const int k = settings_.key_length;
  int p = 0;
  int s = 0;
  // Example, k = 8, no identity bytes, full mode: after 41 42 43 00 00 00 00 00, the key 41 42 44
  // 00 00 00 00 00 gets p = 2 and s = 5, a coded size of 8 - 2 - 5 + 6 = 7.
  if (IsCompressedLeaf()) {
    const std::uint8_t mode = settings_.compression;
    const int end = k - IdentityBytes();  // the identity bytes are always stored
    // The prefix is shared with the entry before, so the first entry and trail-only mode keep p =
    // 0; it stops at the identity bytes and at 254.
    if (mode != idx::kCompressTrailBytes && i > 1) {
      const std::uint8_t* before = Slot(i - 1);
      const int cap = std::min(kMaxCode, end);
      while (p < cap && before[p] == slot[p]) ++p;
    }
    if (mode != idx::kCompressDupBytes) {
      // In full mode the zero run may not reach into the shared prefix, so it stops at p; in trail
      // mode it may run back to byte 0.
      const int start = mode == idx::kCompressFull ? p : 0;
      while (s < kMaxCode && end - s > start && slot[end - 1 - s] == 0) ++s;
    }
  }
  slot[k + kPrefixAt] = static_cast<std::uint8_t>(p);
  slot[k + kTrailAt] = static_cast<std::uint8_t>(s);
}

int TPage::CodedSize(int i) const noexcept {
  const std::uint8_t* slot = Slot(i);
  const int k = settings_.key_length;
  const int p = slot[k + kPrefixAt];
  const int s = slot[k + kTrailAt];
  switch (settings_.compression) {
    // One code byte, the key bytes the code does not cover, and the 4-byte record number; full
    // mode spends two code bytes.
    case idx::kCompressDupBytes:
      return k - p + 5;
    case idx::kCompressTrailBytes:
      return k - s + 5;
    default:
      return k - p - s + 6;
  }
}

void TPage::RecomputeAll() noexcept {
  used_ = 0;
  if (!IsCompressedLeaf()) {
    // Codes are 0 on every other page (what ComputeCodes gives there),
    // set here without a call per entry: a split recomputes two pages.
    const int k = settings_.key_length;
    for (int i = 1; i <= count_; ++i) {
      std::uint8_t* slot = Slot(i);
      slot[k + kPrefixAt] = slot[k + kTrailAt] = 0;
    }
    return;
  }
  // An entry's codes depend only on its own key and the key before it, so one pass in order
  // recomputes them all.
  for (int i = 1; i <= count_; ++i) {
    ComputeCodes(i);
    used_ += CodedSize(i);
  }
}

// --- entry changes -----------------------------------------------------------

void TPage::InsertEntry(int pos, const std::uint8_t* key, std::int32_t value, std::int32_t count) {
  // Every entry from pos on moves by one slot, so all of them may differ from the stored bytes.
  Touch(pos);
  assert(pos >= 1 && pos <= count_ + 1);
  // Grows before Slot(pos) is taken, because growing may move the buffer.
  EnsureRoom(count_ + 1);
  const bool compressed = IsCompressedLeaf();
  // The entry now at pos becomes pos + 1 with a new predecessor, so its old coded size leaves the
  // total and its new one is added below.
  if (compressed && pos <= count_) used_ -= CodedSize(pos);
  std::uint8_t* slot = Slot(pos);
  // Shifts slots pos..count_ up by one: for pos = 3 of 5, slots 3, 4 and 5 move to 4, 5 and 6.
  std::memmove(slot + slot_size_, slot, static_cast<std::size_t>(count_ - pos + 1) * slot_size_);
  ++count_;
  const int k = settings_.key_length;
  std::memcpy(slot, key, k);
  StoreNative(slot + k + kValueAt, value);
  StoreNative(slot + k + kCountAt, IsLeaf() ? 1 : count);
  ComputeCodes(pos);
  if (compressed) used_ += CodedSize(pos);
  // The entry after the new one now follows a different key, so its codes are recomputed.
  if (pos < count_) {
    ComputeCodes(pos + 1);
    if (compressed) used_ += CodedSize(pos + 1);
  }
  dirty = true;
}

void TPage::RemoveEntry(int pos) {
  Touch(pos);
  assert(pos >= 1 && pos <= count_);
  const bool compressed = IsCompressedLeaf();
  if (compressed) {
    // The removed entry and its successor, whose predecessor changes, both leave the coded total;
    // the successor returns below with new codes.
    used_ -= CodedSize(pos);
    if (pos < count_) used_ -= CodedSize(pos + 1);
  }
  std::uint8_t* slot = Slot(pos);
  // Closes the gap: slots pos + 1..count_ move down by one.
  std::memmove(slot, slot + slot_size_, static_cast<std::size_t>(count_ - pos) * slot_size_);
  --count_;
  if (pos <= count_) {
    ComputeCodes(pos);
    if (compressed) used_ += CodedSize(pos);
  }
  dirty = true;
}

void TPage::SetEntryKey(int pos, const std::uint8_t* key) {
  // On a compressed leaf the next entry's codes change too; such a page is
  // always encoded whole.
  TouchOne(pos);
  assert(pos >= 1 && pos <= count_);
  const bool compressed = IsCompressedLeaf();
  if (compressed) {
    used_ -= CodedSize(pos);
    if (pos < count_) used_ -= CodedSize(pos + 1);
  }
  std::memcpy(Slot(pos), key, settings_.key_length);
  ComputeCodes(pos);
  if (compressed) used_ += CodedSize(pos);
  if (pos < count_) {
    ComputeCodes(pos + 1);
    if (compressed) used_ += CodedSize(pos + 1);
  }
  dirty = true;
}

void TPage::TransferEntries(TPage& from, int from_pos, int n, TPage& to, int to_pos) {
  // Both pages change from the moved position on, and their codes are recomputed, so both are
  // re-encoded whole.
  from.first_changed_ = to.first_changed_ = 1;
  assert(&from != &to && from.slot_size_ == to.slot_size_);
  assert(from_pos >= 1 && from_pos + n - 1 <= from.count_ && to_pos >= 1 &&
         to_pos <= to.count_ + 1);
  if (n <= 0) return;
  const std::size_t size = from.slot_size_;
  // Grown before the target pointer is taken, as growing may move the buffer; `from` only shrinks
  // and needs no room.
  to.EnsureRoom(to.count_ + n);
  std::uint8_t* target = to.Slot(to_pos);
  // Opens n slots at to_pos in `to`, copies the run into them, then closes the run's gap in
  // `from`.
  std::memmove(target + n * size, target, (to.count_ - to_pos + 1) * size);
  std::memcpy(target, from.Slot(from_pos), n * size);
  to.count_ += n;
  std::uint8_t* source = from.Slot(from_pos);
  std::memmove(source, source + n * size, (from.count_ - from_pos - n + 1) * size);
  from.count_ -= n;
  // The moved entries get new predecessors at both edges of the run, so codes and used_ are
  // recomputed on both pages.
  from.RecomputeAll();
  to.RecomputeAll();
  from.dirty = to.dirty = true;
}

// --- searches ------------------------------------------------------------------

namespace {

// Bisection over the decoded slots: the number of entries <= key.
template <class Compare>
int Bisect(const std::uint8_t* slots, int count, int slot_size, const std::uint8_t* key,
           Compare compare, bool* equal) {
  // Entries before lo are below the key and entries from hi on are above it. Keys 10, 20, 30: 25
  // ends with lo = 2, 20 matches at mid = 1 and answers 2, and 5 answers 0.
  int lo = 0;
  int hi = count;
  while (lo < hi) {
    const int mid = (lo + hi) >> 1;
    const int c = compare(slots + static_cast<std::size_t>(mid) * slot_size, key);
    if (c == 0) {
      *equal = true;
      return mid + 1;
    }
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  *equal = false;
  return lo;
}

}  // namespace

int TPage::CountNotAbove(const TKeyOrder& order, const std::uint8_t* key, bool* equal) const {
  // Searches need at least one entry, so an empty page here is treated as corrupt.
  if (count_ == 0) RaiseCorrupt();
  // With a binary order the lambda calls CompareInline directly, so each comparison is inlined
  // into the bisection instead of going through the virtual Compare.
  if (const TBinaryKeyOrder* binary = order.AsBinary()) {
    return Bisect(
        entries_.data(), count_, slot_size_, key,
        [binary](const std::uint8_t* a, const std::uint8_t* b) {
          return binary->CompareInline(a, b);
        },
        equal);
  }
  return Bisect(
      entries_.data(), count_, slot_size_, key,
      [&order](const std::uint8_t* a, const std::uint8_t* b) { return order.Compare(a, b); },
      equal);
}

int TPage::FindInPage(const TKeyOrder& order, const std::uint8_t* key, bool* found) const {
  bool equal;
  const int r = CountNotAbove(order, key, &equal);
  // Interior keys only separate children, so `found` is reported on leaves alone.
  if (found != nullptr) *found = equal && IsLeaf();
  // A key below every entry still gets entry 1, so a descent always has a child to follow.
  return std::max(r, 1);
}

int TPage::FindInsertPosition(const TKeyOrder& order, const std::uint8_t* key, bool* found) const {
  // Keys added in ascending order (record numbers, times) go after the last
  // entry of every page on the way down: one compare settles those.
  if (count_ > 0) {
    const std::uint8_t* last = Slot(count_);
    const TBinaryKeyOrder* binary = order.AsBinary();
    // A strictly greater key answers count_, as the bisection would; an equal last key takes the
    // bisection so that `found` is set.
    if ((binary != nullptr ? binary->CompareInline(last, key) : order.Compare(last, key)) < 0) {
      if (found != nullptr) *found = false;
      return count_;
    }
  }
  bool equal;
  const int r = CountNotAbove(order, key, &equal);
  if (found != nullptr) *found = equal && IsLeaf();
  return r;
}

int TPage::FindNearest(const TKeyOrder& order, const std::uint8_t* key, bool forward,
                       std::int64_t* position, bool* found) const {
  bool equal;
  int r = CountNotAbove(order, key, &equal);
  if (found != nullptr) *found = equal && IsLeaf();
  // Keys 10, 20, 30 on a leaf: forward, 25 lands on 3 and 35 stays at 3; backward, 25 gives 2 and
  // 5 gives 1.
  if (!equal && forward && IsLeaf()) {
    r = std::min(r + 1, count_);
  } else {
    r = std::max(r, 1);
  }
  // On an interior page this adds the counts of the children before the chosen one, so adding at
  // each level down gives the entry's rank in the tree; on a leaf it adds r - 1.
  if (position != nullptr) *position += CountBefore(r);
  return r;
}

int TPage::ConsecutiveRecords(int pos, bool forward, int limit) const {
  if (count_ == 0) RaiseCorrupt();
  // A position outside the page is clamped to its nearest entry.
  int i = std::clamp(pos, 1, count_);
  const int step = forward ? 1 : -1;
  int n = 1;
  while (n < limit) {
    const int j = i + step;
    if (j < 1 || j > count_) break;
    // Compared in 64 bits so a record number at the 32-bit limit plus one step cannot overflow.
    // Values 7, 8, 9, 12 from entry 1 forward give 3.
    if (static_cast<std::int64_t>(EntryValue(j)) != static_cast<std::int64_t>(EntryValue(i)) + step)
      break;
    ++n;
    i = j;
  }
  return n;
}

// --- raw pages -------------------------------------------------------------------

void TPage::MakeRaw() {
  // A raw payload is not plain entries, so every write of it is a whole encoding.
  first_changed_ = 1;
  if (entries_.size() < idx::kPgPayload) entries_.resize(idx::kPgPayload);
  type_ = idx::kPageRaw;
  count_ = used_ = 0;
  free_ = false;
  // The buffer may still hold old slot bytes, which would otherwise be written as raw content.
  std::memset(entries_.data(), 0, idx::kPgPayload);
  dirty = true;
}

std::uint8_t* TPage::RawPayload() noexcept {
  // The caller may write through the pointer, so the page is re-encoded whole; dirty is not set
  // here.
  first_changed_ = 1;
  return entries_.data();
}
const std::uint8_t* TPage::RawPayload() const noexcept { return entries_.data(); }

// --- decode / encode -------------------------------------------------------------

void TPage::DecodeHeaderOnly(const std::uint8_t* bytes) {
  first_changed_ = 1;
  type_ = bytes[idx::kPgType];
  count_ = LoadU16(bytes + idx::kPgEntryCount);
  prev_ = LoadI32(bytes + idx::kPgPrev);
  next_ = LoadI32(bytes + idx::kPgNext);
  used_ = 0;
  free_ = false;
  dirty = false;
  const bool sane = type_ <= idx::kPageRaw && prev_ >= 0 && next_ >= 0;
  const int stored_count = count_;
  // count_ is 0 before any raise, so a failed decode leaves a page without entries.
  count_ = 0;  // the entries are not decoded
  if (!sane) RaiseCorrupt();
  if (stored_count != 0) RaiseCorrupt();  // only a free page is read this way
  // free_ becomes true only after both checks pass.
  free_ = true;
}

void TPage::Decode(const std::uint8_t* bytes) {
  first_changed_ = 1;
  count_ = used_ = 0;
  free_ = false;
  dirty = false;
  type_ = bytes[idx::kPgType];
  prev_ = LoadI32(bytes + idx::kPgPrev);
  next_ = LoadI32(bytes + idx::kPgNext);
  const int count = LoadU16(bytes + idx::kPgEntryCount);
  const int used = LoadU16(bytes + idx::kPgUsedBytes);
  // Header values are checked before any entry byte is read.
  if (type_ > idx::kPageRaw || prev_ < 0 || next_ < 0 || used > kPayload) RaiseCorrupt();
  const std::uint8_t* area = bytes + idx::kPgEntries;
  if (entries_.size() < idx::kPgPayload) entries_.resize(idx::kPgPayload);
  if (type_ == idx::kPageRaw) {
    std::memcpy(entries_.data(), area, idx::kPgPayload);
    return;
  }
  // MaxEntries depends on the type just read, so a count no page of this type could hold is
  // refused before anything is copied.
  if (count > MaxEntries()) RaiseCorrupt();
  // Pages without entries are never written except as free pages.
  free_ = count == 0;
  // Room for one insert beyond the stored entries, and for the fixed-size copies of
  // DecodePlainLeaf.
  EnsureRoom(count + 1);
  count_ = count;
  if (IsCompressedLeaf()) {
    DecodeCompressed(area, used);
    return;
  }
  if (IsLeaf()) {
    DecodePlainLeaf(area, bytes + idx::kPageSize);
    return;
  }
  const int k = settings_.key_length;
  const bool counts = !settings_.no_counts;
  for (int i = 1; i <= count_; ++i) {
    std::uint8_t* slot = Slot(i);
    std::memcpy(slot, area, k);
    area += k;
    StoreNative(slot + k + kValueAt, LoadI32(area));
    area += 4;
    std::int32_t n = 0;
    if (counts) {
      n = LoadI32(area);
      area += 4;
      // A negative child count cannot be right.
      if (n < 0) RaiseCorrupt();
    }
    // With no_counts, interior slots hold 0 as their count.
    StoreNative(slot + k + kCountAt, n);
    slot[k + kPrefixAt] = slot[k + kTrailAt] = 0;
  }
}

void TPage::DecodePlainLeaf(const std::uint8_t* area, const std::uint8_t* end) {
  const int k = settings_.key_length;
  const int entry = k + 4;  // the key, then the record number (int32 LE)
  const auto finish = [k](std::uint8_t* slot) {
    StoreNative(slot + k + kCountAt, 1);
    slot[k + kPrefixAt] = slot[k + kTrailAt] = 0;
  };
  int i = 1;
  if constexpr (std::endian::native == std::endian::little) {
    // A slot begins with the same bytes as the stored entry (the record
    // number in this machine's order is its stored order), so short entries
    // are moved by one fixed-size copy each instead of a call per entry.
    // The copy may run into the next slot, written right after, and never
    // past the room for count_ + 1 slots; it reads only inside the page. The
    // last entry takes the exact path below.
    const auto copy_fixed = [&](auto size) {
      constexpr int kSize = decltype(size)::value;
      // The guard keeps each kSize-byte read inside the page; entries it stops fall to the exact
      // loop below.
      for (; i < count_ && end - area >= kSize; ++i, area += entry) {
        std::uint8_t* slot = Slot(i);
        std::memcpy(slot, area, kSize);
        finish(slot);
      }
    };
    if (entry <= 16) {
      copy_fixed(std::integral_constant<int, 16>{});
    } else if (entry <= 32) {
      copy_fixed(std::integral_constant<int, 32>{});
    }
  }
  // Big-endian machines and entries over 32 bytes take only this loop.
  for (; i <= count_; ++i, area += entry) {
    std::uint8_t* slot = Slot(i);
    std::memcpy(slot, area, static_cast<std::size_t>(k));
    StoreNative(slot + k + kValueAt, LoadI32(area + k));
    finish(slot);
  }
}

void TPage::DecodeCompressed(const std::uint8_t* area, int used) {
  const int k = settings_.key_length;
  const int t = IdentityBytes();
  const std::uint8_t mode = settings_.compression;
  int off = 0;
  // Refuses any read that would pass the used bytes, before it happens.
  const auto need = [&](int n) {
    if (n < 0 || off + n > used) RaiseCorrupt();
  };
  for (int i = 1; i <= count_; ++i) {
    std::uint8_t* key = Slot(i);
    const std::uint8_t* before = i > 1 ? Slot(i - 1) : nullptr;
    int p = 0;
    int s = 0;
    // Trail mode: code s, then the k - t - s leading key bytes, then the t identity bytes; the s
    // zeros before the identity bytes are restored.
    if (mode == idx::kCompressTrailBytes) {
      need(1);
      s = area[off++];
      if (s > k - t) RaiseCorrupt();
      const int head = k - t - s;
      need(head + t + 4);
      std::memcpy(key, area + off, head);
      off += head;
      std::memset(key + head, 0, s);
      std::memcpy(key + k - t, area + off, t);
      off += t;
    } else {
      need(mode == idx::kCompressFull ? 2 : 1);
      p = area[off++];
      if (mode == idx::kCompressFull) s = area[off++];
      // The first entry has no key before it to share a prefix with.
      if (p > k || (before == nullptr && p > 0)) RaiseCorrupt();
      // Slot i - 1 is already decoded, so its first p bytes give this key's prefix.
      if (p > 0) std::memcpy(key, before, p);
      // Duplicate-byte mode, and a full-mode key with identity bytes and fewer than five bytes
      // after its prefix, store the rest of the key as it is and carry no zero run.
      if (mode == idx::kCompressDupBytes || (t > 0 && k - p < 5)) {
        if (s != 0) RaiseCorrupt();
        need(k - p + 4);
        std::memcpy(key + p, area + off, k - p);
        off += k - p;
      } else {
        // The zero run must fit between the prefix and the identity bytes.
        if (s > k - t - p) RaiseCorrupt();
        const int body = k - t - s - p;
        need(body + t + 4);
        std::memcpy(key + p, area + off, body);
        off += body;
        std::memset(key + p + body, 0, s);
        std::memcpy(key + k - t, area + off, t);
        off += t;
      }
    }
    StoreNative(key + k + kValueAt, LoadI32(area + off));
    off += 4;
    StoreNative(key + k + kCountAt, 1);
    // Codes are kept as read, not recomputed, so used_ equals the stored byte count and an
    // unchanged page encodes to the same layout.
    key[k + kPrefixAt] = static_cast<std::uint8_t>(p);
    key[k + kTrailAt] = static_cast<std::uint8_t>(s);
  }
  // Every used byte must belong to an entry.
  if (off != used) RaiseCorrupt();
  used_ = used;
}

int TPage::EncodeCompressed(std::uint8_t* area) const {
  const int k = settings_.key_length;
  const int t = IdentityBytes();
  const std::uint8_t mode = settings_.compression;
  int off = 0;
  for (int i = 1; i <= count_; ++i) {
    const std::uint8_t* key = Slot(i);
    const int p = key[k + kPrefixAt];
    const int s = key[k + kTrailAt];
    // Checked before each entry is written, so the area is never written past the payload.
    if (off + CodedSize(i) > kPayload) RaiseCorrupt();
    if (mode == idx::kCompressTrailBytes) {
      area[off++] = static_cast<std::uint8_t>(s);
      const int head = k - t - s;
      std::memcpy(area + off, key, head);
      off += head;
      std::memcpy(area + off, key + k - t, t);
      off += t;
    } else {
      area[off++] = static_cast<std::uint8_t>(p);
      if (mode == idx::kCompressFull) area[off++] = static_cast<std::uint8_t>(s);
      // Mirrors the decoder's choice of layout for this entry.
      if (mode == idx::kCompressDupBytes || (t > 0 && k - p < 5)) {
        std::memcpy(area + off, key + p, k - p);
        off += k - p;
      } else {
        const int body = k - t - s - p;
        std::memcpy(area + off, key + p, body);
        off += body;
        std::memcpy(area + off, key + k - t, t);
        off += t;
      }
    }
    StoreI32(area + off, LoadNative(key + k + kValueAt));
    off += 4;
  }
  // The byte total becomes the stored used-bytes field.
  return off;
}

void TPage::Encode(std::uint8_t* bytes) const {
  // Zeroing first leaves every unused header field and the tail after the entries at 0, which
  // KeepStoredBuffer tests for and EncodeOverStored relies on.
  std::memset(bytes, 0, idx::kPageSize);
  bytes[idx::kPgType] = type_;
  StoreI32(bytes + idx::kPgPrev, prev_);
  StoreI32(bytes + idx::kPgNext, next_);
  // A free page stores only its type and links, next_ being the free-list link; its count stays 0.
  if (free_) return;
  std::uint8_t* area = bytes + idx::kPgEntries;
  if (type_ == idx::kPageRaw) {
    std::memcpy(area, entries_.data(), idx::kPgPayload);
    return;
  }
  if (Overflows()) RaiseCorrupt();
  StoreU16(bytes + idx::kPgEntryCount, static_cast<std::uint16_t>(count_));
  if (IsCompressedLeaf()) {
    StoreU16(bytes + idx::kPgUsedBytes, static_cast<std::uint16_t>(EncodeCompressed(area)));
    return;
  }
  EncodeEntries(1, count_, area);
}

std::uint8_t* TPage::EncodeEntries(int from, int last, std::uint8_t* area) const {
  const int k = settings_.key_length;
  // Leaf entries and interior entries without counts are the key plus 4 bytes; interior entries
  // with counts add 4 more.
  const bool counts = IsInterior() && !settings_.no_counts;
  for (int i = from; i <= last; ++i) {
    const std::uint8_t* slot = Slot(i);
    std::memcpy(area, slot, k);
    area += k;
    StoreI32(area, LoadNative(slot + k + kValueAt));
    area += 4;
    if (counts) {
      StoreI32(area, LoadNative(slot + k + kCountAt));
      area += 4;
    }
  }
  return area;
}

void TPage::EncodePlainHeader(std::uint8_t* bytes) const {
  bytes[idx::kPgType] = type_;
  StoreU16(bytes + idx::kPgEntryCount, static_cast<std::uint16_t>(count_));
  StoreI32(bytes + idx::kPgPrev, prev_);
  StoreI32(bytes + idx::kPgNext, next_);
  // Plain pages store 0 used bytes.
  StoreU16(bytes + idx::kPgUsedBytes, 0);
}

void TPage::EncodeChanges(std::uint8_t* bytes) const {
  // Falls back to a whole encoding without stored bytes, when the whole page changed, or when
  // entries are not at fixed offsets.
  if (!has_stored_ || first_changed_ <= 1 || !HasPlainEntries()) {
    Encode(bytes);
    return;
  }
  if (Overflows()) RaiseCorrupt();
  const int entry_bytes = PlainEntryBytes();
  // first_changed_ may be kNoChange or lie past entries since removed; clamping keeps the copy
  // within the current entries.
  const int from = std::min(first_changed_, count_ + 1);
  // Header and entries 1..from-1 come from the stored bytes: for a leaf with k = 10 (14-byte
  // entries) and from = 5, the header plus 56 bytes.
  const std::size_t keep = idx::kPgEntries + static_cast<std::size_t>(from - 1) * entry_bytes;
  std::memcpy(bytes, stored_.data(), keep);
  // The header is rewritten anyway, since count and links may change without touching an entry.
  EncodePlainHeader(bytes);
  std::uint8_t* const area = EncodeEntries(from, count_, bytes + keep);
  // Zeroing to the page end matches Encode whatever the stored tail held, so no tail test is
  // needed here.
  std::memset(area, 0, static_cast<std::size_t>(bytes + idx::kPageSize - area));
}

std::int32_t TPage::EncodeOverStored(std::uint8_t* before) {
  // Requires a zero stored tail, because only the bytes before `end` are rewritten.
  if (!has_stored_ || !stored_tail_zero_ || first_changed_ <= 1 || !HasPlainEntries() ||
      Overflows()) {
    return -1;
  }
  const int entry_bytes = PlainEntryBytes();
  const int from = std::min(first_changed_, count_ + 1);
  // Entries moved: everything from `from` up to the end of the longer of
  // the old and new entry lists may differ. Otherwise only entries
  // from..last_changed_ (the count is as stored then).
  const bool moved = last_changed_ == kToEnd || count_ != stored_count_;
  // With 14-byte entries: removing entry 2 of 5 gives from = 2, moved, last = 4 and end after 5
  // entries, the fifth slot then zeroed; changing only entry 3's value gives from = last = 3 and
  // end after 3 entries; a link change alone puts end at the first entry, rewriting only the
  // header.
  const int last = moved ? count_ : std::min(last_changed_, count_);
  const int end_entries = moved ? std::max(count_, stored_count_) : std::max(last, 0);
  const auto end = static_cast<std::int32_t>(idx::kPgEntries) + end_entries * entry_bytes;
  // The old bytes go to `before` before anything is overwritten, so the caller has what the file
  // held.
  std::memcpy(before, stored_.data(), static_cast<std::size_t>(end));
  std::uint8_t* bytes = stored_.data();
  EncodePlainHeader(bytes);
  std::uint8_t* const at =
      bytes + idx::kPgEntries + static_cast<std::size_t>(from - 1) * entry_bytes;
  std::uint8_t* const written = from <= last ? EncodeEntries(from, last, at) : at;
  // Entries the page lost leave zeros behind, as in a whole encoding.
  if (written < bytes + end)
    std::memset(written, 0, static_cast<std::size_t>(bytes + end - written));
  // Past end, the stored bytes already are what Encode would write.
  return end;
}

void TPage::StoredWritten() noexcept {
  first_changed_ = kNoChange;
  last_changed_ = 0;
  // Later change tracking compares with the count now in the file; stored_tail_zero_ still holds,
  // since EncodeOverStored zeroed any lost entries.
  stored_count_ = count_;
}

void TPage::CopyContentFrom(const TPage& other) {
  // Any stored bytes this page keeps belong to earlier content, so its next write is a whole
  // encoding and EncodeOverStored answers -1.
  first_changed_ = 1;
  if (!(settings_ == other.settings_)) {
    settings_ = other.settings_;
    // slot_size_ follows the settings, so it is copied with them.
    slot_size_ = other.slot_size_;
  }
  type_ = other.type_;
  prev_ = other.prev_;
  next_ = other.next_;
  free_ = other.free_;
  count_ = other.count_;
  used_ = other.used_;
  const std::size_t bytes =
      type_ == idx::kPageRaw ? idx::kPgPayload : static_cast<std::size_t>(count_) * slot_size_;
  // At least the source's buffer size, which covers the bytes copied below.
  if (entries_.size() < other.entries_.size()) entries_.resize(other.entries_.size());
  std::memcpy(entries_.data(), other.entries_.data(), bytes);
}

bool TPage::CheckInvariants() const {
  if (free_ && count_ != 0) return false;
  if (type_ == idx::kPageRaw) return count_ == 0;
  // One over MaxEntries is allowed for a page awaiting its split.
  if (count_ < 0 || count_ > MaxEntries() + 1) return false;
  const int k = settings_.key_length;
  if (!IsCompressedLeaf()) {
    if (used_ != 0) return false;
    for (int i = 1; i <= count_; ++i) {
      if (Slot(i)[k + kPrefixAt] != 0 || Slot(i)[k + kTrailAt] != 0) return false;
    }
    return true;
  }
  const int t = IdentityBytes();
  const std::uint8_t mode = settings_.compression;
  int sum = 0;
  for (int i = 1; i <= count_; ++i) {
    const std::uint8_t* key = Slot(i);
    const int p = key[k + kPrefixAt];
    const int s = key[k + kTrailAt];
    // A prefix must fit the key, and the first entry and trail mode have none.
    if (p > k || (i == 1 && p != 0) || (mode == idx::kCompressTrailBytes && p != 0)) return false;
    if (p > 0 && std::memcmp(key, Slot(i - 1), p) != 0) return false;
    if (mode == idx::kCompressDupBytes && s != 0) return false;
    const int start = mode == idx::kCompressFull ? p : 0;
    // The zero run may not begin before the prefix ends in full mode, or before byte 0 in the
    // other modes.
    if (s > 0 && (k - t - s < start)) return false;
    // The bytes the zero run covers must be zero, or encoding would lose them.
    for (int j = k - t - s; j < k - t; ++j) {
      if (key[j] != 0) return false;
    }
    sum += CodedSize(i);
  }
  // used_ must equal the coded size of the entries as they stand now.
  return sum == used_;
}

}  // namespace tarn
