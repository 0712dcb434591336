/*
 * Keeps an index file's header in memory, with its fixed descriptor slots, and gives each slot its
 * own page cache drawn from one shared page pool. Temporary indexes have their pages in a scratch
 * file. Pages are had through GetPage, pinned, and released by TPageRef. Dirty pages go back
 * through WritePages, which writes only the changed byte range of a page whose stored bytes are
 * known and passes those stored bytes along as the original. Every header write raises the change
 * counter. HeaderChanged compares the stored counter with the one in memory and, when they differ,
 * TakeHeader adopts the stored header while keeping the temporary descriptors, which exist only in
 * memory and are stripped from every written header.
 */
#include "engine/storage/index_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <unordered_set>

#include "engine/lib/byte_order.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/path_utils.h"
#include "engine/lib/scrambler.h"
#include "engine/lib/short_string.h"
#include "engine/storage/byte_difference.h"

namespace tarn {
namespace {

// An int copy of the page payload size, for arithmetic with the int offsets of the parameter
// chain.
constexpr int kPayload = static_cast<int>(idx::kPgPayload);
// Longest run of consecutive pages written with one write.
constexpr std::size_t kMaxRunPages = 256;
// A slot's cache full of changed pages writes back this share of them, the
// least recently used, to make room. A smaller share writes fewer pages
// twice (a page written back may change again before it is the victim: a
// bulk load of 200,000 requests wrote 326k pages with a sixteenth, 367k with
// half, for the same 294k reads), but every flush follows a search of the
// whole recency chain that found no clean page, and with a sixteenth those
// searches cost more processor time than the writes saved.
constexpr std::size_t kColdFlushShare = 2;

TBufferCache<TPage>::TPolicy PagePolicy() { return {.recency_window = 2, .growth_step = 4}; }

}  // namespace

// --- TPageRef ------------------------------------------------------------------

TPageRef& TPageRef::operator=(TPageRef&& other) noexcept {
  // The self-move guard is needed because Reset would release the very page that is about to be
  // taken over.
  if (this != &other) {
    Reset();
    file_ = other.file_;
    page_ = other.page_;
    other.page_ = nullptr;
  }
  return *this;
}

// Releasing goes through the owning file, so a ref that never held a page does nothing.
void TPageRef::Reset() noexcept {
  if (page_ != nullptr) file_->ReleasePage(page_);
  page_ = nullptr;
}

// --- construction ----------------------------------------------------------------

TIndexFile::TIndexFile(TTableHost& table, std::string_view file_name, bool in_memory,
                       bool exclusive)
    : TFileHandler(file_name, in_memory, exclusive, false),
      table_(table),
      pool_(4, [this] { return std::make_unique<TPage>(this); }) {
  // Every slot's cache draws its pages from the same pool and uses the same policy.
  for (auto& cache : caches_) cache = std::make_unique<TPageCache>(PagePolicy(), pool_);
  // The flush callbacks are built once and stored as members. The caches call them to write back
  // dirty pages when they need room.
  flush_regular_ = [this] { FlushPages(false); };
  flush_temporary_ = [this] { FlushPages(true); };
  for (int slot = 0; slot < idx::kSlotCount; ++slot) {
    flush_cold_[slot] = [this, slot] { FlushColdPages(slot); };
  }
  // io_ is one page long. It receives decrypted or scratch pages and the decoded header of an
  // encrypted file.
  io_.resize(idx::kPageSize);
  FreshHeader();
  // FreshHeader marks the header as changed, so this is reset afterwards; a file that is only
  // constructed has nothing to write.
  header_changed_ = false;
}

TIndexFile::~TIndexFile() { TIndexFile::Close(); }

// An out-of-range slot raises with an empty index name.
void TIndexFile::RaiseIndexError(TErrorCode code, int slot) const {
  std::string name;
  if (slot >= 0 && slot < idx::kSlotCount) {
    name = ReadShortString(DescBytes(slot) + idx::kDescName, idx::kMaxIndexNameLength);
  }
  ::tarn::RaiseIndexError(code, name, table_.TableName(), table_.DatabaseName());
}

void TIndexFile::RaiseHeaderCorrupt() const {
  RaiseEngineError(TARN_HEADERCORRUPT, table_.TableName(), table_.DatabaseName());
}

// --- header fields -----------------------------------------------------------------

std::int32_t TIndexFile::ChangeCounter() const noexcept {
  return LoadI32(header_.data() + idx::kHdrChangeCounter);
}
std::int32_t TIndexFile::NextPage() const noexcept {
  return LoadI32(header_.data() + idx::kHdrNextPage);
}
int TIndexFile::SecondaryCount() const noexcept { return header_[idx::kHdrSecondaryCount]; }
bool TIndexFile::PrimaryIndexAbsent() const noexcept {
  return header_[idx::kHdrPrimaryAbsent] != 0;
}
bool TIndexFile::IsTemporary(int slot) const noexcept {
  return slot >= idx::kFirstSecondarySlot && slot <= idx::kMaxSecondaryIndexes && temporary_[slot];
}
std::int32_t TIndexFile::RecordCount() const noexcept {
  return LoadI32(header_.data() + idx::kHdrRecordCount);
}

// The count is stepped in unsigned arithmetic, so it wraps (INT32_MAX + 1 becomes INT32_MIN)
// instead of overflowing a signed value.
void TIndexFile::IncRecordCount() {
  SetRecordCount(static_cast<std::int32_t>(static_cast<std::uint32_t>(RecordCount()) + 1u));
}
void TIndexFile::DecRecordCount() {
  SetRecordCount(static_cast<std::int32_t>(static_cast<std::uint32_t>(RecordCount()) - 1u));
}
void TIndexFile::SetRecordCount(std::int32_t count) {
  StoreI32(header_.data() + idx::kHdrRecordCount, count);
  SetHeaderDirty();
}

void TIndexFile::SetNextPage(std::int32_t next) {
  StoreI32(header_.data() + idx::kHdrNextPage, next);
  SetHeaderDirty();
}

// This does not mark the header dirty; callers such as AddIndex do that themselves when the slot
// is not temporary.
void TIndexFile::SetSecondaryCount(int count) {
  header_[idx::kHdrSecondaryCount] = static_cast<std::uint8_t>(count);
}

// A temporary slot's descriptor is never written to the file, so changing it leaves the header
// clean.
void TIndexFile::SetSlotInt(int slot, std::size_t offset, std::int32_t value) {
  StoreI32(DescBytes(slot) + offset, value);
  if (!IsTemporary(slot)) SetHeaderDirty();
}

std::int32_t TIndexFile::GetRoot(int slot) const noexcept {
  return LoadI32(DescBytes(slot) + idx::kDescRoot);
}
void TIndexFile::SetRoot(int slot, std::int32_t page) { SetSlotInt(slot, idx::kDescRoot, page); }
std::int32_t TIndexFile::GetFreeHead(int slot) const noexcept {
  return LoadI32(DescBytes(slot) + idx::kDescFreeHead);
}
std::int32_t TIndexFile::GetRawChain(int slot) const noexcept {
  return LoadI32(DescBytes(slot) + idx::kDescRawChain);
}
void TIndexFile::SetRawChain(int slot, std::int32_t page) {
  SetSlotInt(slot, idx::kDescRawChain, page);
}

// Page 0 counts as valid because it means no page in root, free-head and raw-chain links; real
// pages are 1 to NextPage - 1.
bool TIndexFile::ValidPageNumber(std::int32_t page) const noexcept {
  return page >= 0 && page < NextPage();
}

void TIndexFile::CheckSlot(int slot) const {
  if (slot < 0 || slot >= idx::kSlotCount) RaiseIndexError(TARN_INDEXCORRUPT, -1);
}

TIndexDesc TIndexFile::Descriptor(int slot) const {
  CheckSlot(slot);
  TIndexDesc desc = DecodeIndexDesc(DescBytes(slot));
  desc.temporary = IsTemporary(slot);
  return desc;
}

std::vector<std::uint16_t> TIndexFile::KeyFields(int slot) const {
  return Descriptor(slot).KeyFields();
}

// The text slot never keeps counts, whatever its descriptor says. Settings carry the slot number,
// so a page configured with them knows which free chain FreePage should use.
void TIndexFile::RefreshSettings(int slot) {
  const std::uint8_t* d = DescBytes(slot);
  settings_[slot] = TPageSettings{
      .key_length = LoadU16(d + idx::kDescKeyLength),
      .slot = slot,
      .unique = d[idx::kDescUnique] != 0,
      .no_counts = d[idx::kDescNoCounts] != 0 || slot == idx::kTextSlot,
      .compression = d[idx::kDescCompression],
  };
}

void TIndexFile::RefreshAllSettings() {
  for (int slot = 0; slot < idx::kSlotCount; ++slot) RefreshSettings(slot);
}

// One cache page is allowed per 8192 bytes of the record cache setting, with at least 1. For
// example, 100000 bytes gives 12 pages, and 4000 bytes gives 1.
std::size_t TIndexFile::CacheLimit() const noexcept {
  return static_cast<std::size_t>(std::max(1, table_.Settings().RecordCacheBytes / 8192));
}

void TIndexFile::SizeCaches() {
  for (auto& cache : caches_) cache->SetCapacity(CacheLimit());
}

// A fresh header has no secondaries and a next page of 1, since the header is read from offset 0,
// where page 0 would lie. It holds only the two built-in descriptors.
void TIndexFile::FreshHeader() {
  header_.fill(0);
  header_[idx::kHdrVersion] = idx::kFormatVersion;
  StoreI32(header_.data() + idx::kHdrNextPage, 1);
  TIndexDesc deleted;
  deleted.name = idx::kDeletedIndexName;
  deleted.key_length = idx::kDeletedKeyLength;
  deleted.compression = idx::kCompressNone;
  EncodeIndexDesc(deleted, DescBytes(idx::kDeletedSlot));
  TIndexDesc text;
  text.name = idx::kTextIndexName;
  text.key_length = idx::kTextKeyLength;
  text.compression = idx::kCompressFull;
  EncodeIndexDesc(text, DescBytes(idx::kTextSlot));
  temporary_.fill(false);
  header_changed_ = true;
  RefreshAllSettings();
}

// --- descriptor moves ------------------------------------------------------------

void TIndexFile::RemoveDescriptor(std::uint8_t* header, int slot) {
  // Shifts the descriptors after `slot` down by one, zeroes the last secondary descriptor, and
  // lowers the count unless it is already 0. It works on any header buffer, so WriteHeader can
  // strip temporaries from a copy.
  std::uint8_t* at = header + idx::kHdrDescriptors + idx::kDescSize * slot;
  const std::size_t following = static_cast<std::size_t>(idx::kMaxSecondaryIndexes - slot);
  std::memmove(at, at + idx::kDescSize, following * idx::kDescSize);
  std::memset(header + idx::kHdrDescriptors + idx::kDescSize * idx::kMaxSecondaryIndexes, 0,
              idx::kDescSize);
  if (header[idx::kHdrSecondaryCount] > 0) --header[idx::kHdrSecondaryCount];
}

// Caches move down together with their descriptors, so cached pages stay with their index. The
// dropped cache object is reused for the freed last slot. The moved pages are configured again
// because their settings carry the old slot number.
void TIndexFile::TakeOutSlot(int slot) {
  caches_[slot]->Drop();
  std::unique_ptr<TPageCache> emptied = std::move(caches_[slot]);
  RemoveDescriptor(header_.data(), slot);
  for (int s = slot; s < idx::kMaxSecondaryIndexes; ++s) {
    caches_[s] = std::move(caches_[s + 1]);
    temporary_[s] = temporary_[s + 1];
  }
  caches_[idx::kMaxSecondaryIndexes] = std::move(emptied);
  temporary_[idx::kMaxSecondaryIndexes] = false;
  RefreshAllSettings();
  for (int s = slot; s < idx::kMaxSecondaryIndexes; ++s) {
    caches_[s]->ForEach([&](TPage& page) { page.Configure(settings_[s]); });
  }
}

void TIndexFile::RemoveTemporaryDescriptors() {
  // Going from the highest slot down means removing one slot never shifts a temporary slot that
  // has not been visited yet.
  for (int slot = idx::kMaxSecondaryIndexes; slot >= idx::kFirstSecondarySlot; --slot) {
    if (temporary_[slot]) TakeOutSlot(slot);
  }
}

// Adopts a header read from the file. Temporary descriptors and their caches are set aside, and
// fresh caches take their slots. The stored bytes are then copied in, and each temporary is
// appended after the stored secondaries together with its old cache.
void TIndexFile::TakeHeader(const std::uint8_t* bytes) {
  // Another format version first: its other values mean something else.
  if (bytes[idx::kHdrVersion] != idx::kFormatVersion) {
    RaiseEngineError(TARN_OLDVERSION, table_.TableName(), table_.DatabaseName());
  }
  const int count = bytes[idx::kHdrSecondaryCount];
  // The stored count must leave room for the other slots, and the next page must be at least 1;
  // page 1 is the first real page.
  if (count > idx::kSlotCount - 1 || LoadI32(bytes + idx::kHdrNextPage) < 1) RaiseHeaderCorrupt();
  struct TSaved {
    std::array<std::uint8_t, idx::kDescSize> desc;
    std::unique_ptr<TPageCache> cache;
  };
  std::vector<TSaved> saved;
  for (int slot = idx::kFirstSecondarySlot; slot <= idx::kMaxSecondaryIndexes; ++slot) {
    if (!temporary_[slot]) continue;
    TSaved s;
    std::memcpy(s.desc.data(), DescBytes(slot), idx::kDescSize);
    s.cache = std::move(caches_[slot]);
    caches_[slot] = std::make_unique<TPageCache>(PagePolicy(), pool_);
    caches_[slot]->SetCapacity(CacheLimit());
    temporary_[slot] = false;
    saved.push_back(std::move(s));
  }
  std::memcpy(header_.data(), bytes, idx::kHeaderSize);
  for (TSaved& s : saved) {
    // Each temporary goes just after the current last secondary: with 2 stored secondaries, the
    // first saved temporary lands in slot 3.
    const int target = SecondaryCount() + 1;
    if (target > idx::kMaxSecondaryIndexes) {
      // Settings are refreshed before raising, so they match the adopted descriptors even though
      // the remaining temporaries are left out.
      RefreshAllSettings();
      RaiseEngineError(TARN_INDEXLIMIT, table_.TableName(), table_.DatabaseName());
    }
    std::memcpy(DescBytes(target), s.desc.data(), idx::kDescSize);
    SetSecondaryCount(target);
    // Whatever cache sat at the target belonged to the replaced header. It is emptied and ends in
    // the saved record, which is discarded.
    caches_[target]->Drop();
    std::swap(caches_[target], s.cache);
    temporary_[target] = true;
  }
  RefreshAllSettings();
  for (int slot = idx::kFirstSecondarySlot; slot <= idx::kMaxSecondaryIndexes; ++slot) {
    if (temporary_[slot]) {
      // Temporary pages are configured again because their slot number changed.
      caches_[slot]->ForEach([&](TPage& page) { page.Configure(settings_[slot]); });
    }
  }
}

// --- file ----------------------------------------------------------------------

void TIndexFile::Open() {
  // A header that fails to read or check closes the file again, so it is never left open with a
  // stale header.
  if (IsOpen()) return;
  TFileHandler::Open();
  try {
    ReadHeader();
  } catch (...) {
    TIndexFile::Close();
    throw;
  }
  SizeCaches();
}

// Clearing header_on_disk_known_ makes the first header write after a reopen send the whole header
// instead of a difference.
void TIndexFile::Close() {
  header_on_disk_known_ = false;
  DropAllPages();
  RemoveTemporaryDescriptors();
  CloseScratch();
  TFileHandler::Close();
}

void TIndexFile::CreateFile() {
  header_on_disk_known_ = false;
  DropAllPages();
  CloseScratch();
  TFileHandler::CreateFile();
  FreshHeader();
  SizeCaches();
}

void TIndexFile::DeleteFile() {
  DropAllPages();
  RemoveTemporaryDescriptors();
  CloseScratch();
  TFileHandler::DeleteFile();
}

// The scratch file is created the first time a temporary index is added. Its page numbers start at
// 1, like those of the index file.
void TIndexFile::OpenScratch() {
  if (scratch_ != nullptr) return;
  const std::string name = MakeScratchName(table_.ScratchDirectory(), ".IDX", InMemory());
  auto scratch = std::make_unique<TFileHandler>(name, InMemory(), true, false);
  scratch->CreateFile();
  scratch_ = std::move(scratch);
  scratch_next_ = 1;
}

// Temporary pages live in the scratch file, so their caches are emptied before it goes. A deletion
// failure is swallowed so that Close and the other callers still finish.
void TIndexFile::CloseScratch() noexcept {
  if (scratch_ == nullptr) return;
  for (int slot = idx::kFirstSecondarySlot; slot <= idx::kMaxSecondaryIndexes; ++slot) {
    if (temporary_[slot]) caches_[slot]->Drop();
  }
  scratch_->Close();
  try {
    scratch_->DeleteFile();
  } catch (const ETarnEngineError&) {
    // A scratch file that cannot be deleted is left behind; nothing refers to it.
  }
  scratch_.reset();
  scratch_next_ = 1;
}

// --- header ----------------------------------------------------------------------

void TIndexFile::KeepHeaderOnDisk(const std::uint8_t* bytes) noexcept {
  // No copy of the stored bytes is kept for an encrypted table, so every header write there sends
  // the whole header.
  header_on_disk_known_ = !table_.Encrypted();
  if (header_on_disk_known_) std::memcpy(header_on_disk_.data(), bytes, idx::kHeaderSize);
}

const std::uint8_t* TIndexFile::ReadStoredHeader() {
  // A plain file's header is read straight into the copy kept of the stored
  // bytes, not copied there after every check of the change counter. The
  // copy counts as known only once the read has succeeded.
  const bool plain = !table_.Encrypted();
  // An encrypted header is read into io_ and decrypted there, so the kept copy never holds
  // scrambled bytes.
  std::uint8_t* bytes = plain ? header_on_disk_.data() : io_.data();
  header_on_disk_known_ = false;
  ReadAt(0, bytes, static_cast<std::int32_t>(idx::kHeaderSize), false);
  header_on_disk_known_ = plain;
  if (!plain) ScrambleContent(bytes, idx::kHeaderSize);
  return bytes;
}

void TIndexFile::ReadHeader() {
  TakeHeader(ReadStoredHeader());
  header_changed_ = false;
}

// An equal change counter means no other writer touched the header since ours. Otherwise the
// stored header is adopted, and its changed flag becomes ours.
bool TIndexFile::HeaderChanged() {
  const std::uint8_t* bytes = ReadStoredHeader();
  if (LoadI32(bytes + idx::kHdrChangeCounter) == ChangeCounter()) return false;
  TakeHeader(bytes);
  header_changed_ = header_[idx::kHdrChangedFlag] != 0;
  return true;
}

// Writes only when forced or changed. The counter goes up by one, the changed flag records whether
// there were changes, and temporary descriptors are stripped from the copy that goes to disk.
bool TIndexFile::WriteHeader(bool force) {
  if (!force && !header_changed_) return false;
  StoreI32(header_.data() + idx::kHdrChangeCounter,
           static_cast<std::int32_t>(static_cast<std::uint32_t>(ChangeCounter()) + 1u));
  header_[idx::kHdrChangedFlag] = header_changed_ ? 1 : 0;
  std::array<std::uint8_t, idx::kHeaderSize> copy = header_;
  // Removal runs from the highest slot down for the same reason as in RemoveTemporaryDescriptors.
  for (int slot = idx::kMaxSecondaryIndexes; slot >= idx::kFirstSecondarySlot; --slot) {
    if (temporary_[slot]) RemoveDescriptor(copy.data(), slot);
  }
  if (table_.Encrypted()) ScrambleContent(copy.data(), copy.size());
  if (header_on_disk_known_) {
    // Only the bytes from the first to the last changed one are written.
    const auto size = static_cast<std::int32_t>(idx::kHeaderSize);
    TFileGuard guard(*this);
#ifndef NDEBUG
    std::array<std::uint8_t, idx::kHeaderSize> on_disk{};
    Seek(kSeekBegin, 0);
    ReadBuffer(on_disk.data(), size, false);
    assert(on_disk == header_on_disk_);
#endif
    // When only the counter bytes differ, the write covers just those bytes. The piece carries the
    // old bytes as its original.
    const std::int32_t first = FirstDifference(copy.data(), header_on_disk_.data(), 0, size);
    if (first < size) {
      const std::int32_t end = LastDifferenceEnd(copy.data(), header_on_disk_.data(), size);
      const TWritePiece piece{first, copy.data() + first, end - first,
                              header_on_disk_.data() + first};
      WriteGathered({&piece, 1});
    }
  } else {
    TFileGuard guard(*this);
    Seek(kSeekBegin, 0);
    WriteBuffer(copy.data(), static_cast<std::int32_t>(copy.size()));
  }
  // The kept copy becomes the bytes just written, so the next write takes its difference against
  // them.
  KeepHeaderOnDisk(copy.data());
  table_.MarkWritten();
  header_changed_ = false;
  return true;
}

// Raises the counter and marks the header changed in memory only; the next WriteHeader sends it.
void TIndexFile::MarkHeaderChanged() {
  StoreI32(header_.data() + idx::kHdrChangeCounter,
           static_cast<std::int32_t>(static_cast<std::uint32_t>(ChangeCounter()) + 1u));
  header_changed_ = true;
  table_.MarkWritten();
}

// The header of another writer was adopted, so the cached regular pages may be stale and are
// dropped. Temporary pages are kept, since only this file uses the scratch file.
bool TIndexFile::CheckForChanges() {
  if (!HeaderChanged()) return false;
  DropPages(false);
  return true;
}

// Resets the file to an empty index with the same descriptors. The text parameters are read first,
// while their pages can still be read, and are written back onto a fresh raw chain at the end.
void TIndexFile::EmptyFile() {
  std::optional<TTextIndexParams> params;
  if (GetRawChain(idx::kTextSlot) != 0) {
    try {
      params = ReadTextParams();
    } catch (const ETarnEngineError& error) {
      // Unreadable parameters go with the rest of the file.
      if (error.ErrorCode() != TARN_INDEXCORRUPT) throw;
    }
  }
  DropAllPages();
  {
    TFileGuard guard(*this);
    Seek(kSeekBegin, static_cast<std::int64_t>(idx::kHeaderSize));
    WriteBuffer(io_.data(), 0);
  }
  if (table_.Settings().ForceBufferFlush) FlushToDisk();
  // After the zero-length write at the header's end, page numbering restarts at 1, and every slot
  // loses its root, free chain and raw chain.
  SetNextPage(1);
  SetRecordCount(0);
  for (int slot = 0; slot < idx::kSlotCount; ++slot) {
    std::uint8_t* d = DescBytes(slot);
    StoreI32(d + idx::kDescRoot, 0);
    StoreI32(d + idx::kDescFreeHead, 0);
    StoreI32(d + idx::kDescRawChain, 0);
  }
  // The scratch file gets the same zero-length write at offset 0, and its page numbering restarts
  // at 1.
  if (scratch_ != nullptr) {
    TFileGuard guard(*scratch_);
    scratch_->Seek(kSeekBegin, 0);
    scratch_->WriteBuffer(io_.data(), 0);
    scratch_next_ = 1;
  }
  SetHeaderDirty();
  if (params) WriteTextParams(*params);
}

void TIndexFile::CheckVersion() const {
  if (header_[idx::kHdrVersion] != idx::kFormatVersion) {
    RaiseEngineError(TARN_OLDVERSION, table_.TableName(), table_.DatabaseName());
  }
}

// Checks every descriptor from the primary slot to the last secondary against the table's fields,
// then the text slot. Any finding raises TARN_HEADERCORRUPT.
void TIndexFile::VerifyHeader(const std::vector<TFieldDesc>& fields) const {
  CheckVersion();
  const int count = SecondaryCount();
  if (count > idx::kMaxSecondaryIndexes) RaiseHeaderCorrupt();
  const bool primary_absent = PrimaryIndexAbsent();
  const auto pages_valid = [&](const TIndexDesc& d) {
    return ValidPageNumber(d.root) && ValidPageNumber(d.free_head) && ValidPageNumber(d.raw_chain);
  };
  const auto fields_listed = [&](const TIndexDesc& d) {
    if (d.field_count > idx::kMaxKeyFields) return false;
    for (int i = 0; i < idx::kMaxKeyFields; ++i) {
      if ((d.fields[i] != 0) != (i < d.field_count)) return false;
    }
    return true;
  };
  std::vector<std::string> names;
  for (int slot = 0; slot <= count; ++slot) {
    const std::uint8_t* raw = DescBytes(slot);
    if (ShortStringLength(raw + idx::kDescName) > idx::kMaxIndexNameLength) RaiseHeaderCorrupt();
    const TIndexDesc d = DecodeIndexDesc(raw);
    if (slot == idx::kPrimarySlot) {
      // The primary slot has no name, and it must be unique unless the primary index is marked
      // absent.
      if (!d.name.empty() || (!d.unique && !primary_absent)) RaiseHeaderCorrupt();
    } else {
      // Secondary names must be non-empty, start validly, and differ from every earlier name
      // regardless of case.
      if (d.name.empty() || !IndexNameStartValid(static_cast<unsigned char>(d.name[0]))) {
        RaiseHeaderCorrupt();
      }
      for (const std::string& other : names) {
        if (SameTextIgnoringCase(other, d.name)) RaiseHeaderCorrupt();
      }
      names.push_back(d.name);
    }
    // A stored descriptor must never be flagged temporary, since temporary descriptors are never
    // written to the file.
    if (d.temporary || d.compression > idx::kCompressFull || !fields_listed(d)) {
      RaiseHeaderCorrupt();
    }
    const std::vector<std::uint16_t> key_fields = d.KeyFields();
    for (const std::uint16_t n : key_fields) {
      if (n < 1 || n > fields.size() || fields[n - 1].IsBlob()) RaiseHeaderCorrupt();
    }
    const int width = KeyWidth(key_fields, fields);
    // Only an absent primary may have a key of width 0. For any other width, the key length must
    // be the one derived from the width and the unique flag.
    const bool may_be_empty = slot == idx::kPrimarySlot && primary_absent;
    if (width < 0 || width > idx::kMaxKeyWidth || (width == 0 && !may_be_empty)) {
      RaiseHeaderCorrupt();
    }
    // Keys are built over the fields' widths into buffers of the key length.
    if (width > 0 && d.key_length != KeyLengthForWidth(width, d.unique)) RaiseHeaderCorrupt();
    if (!pages_valid(d)) RaiseHeaderCorrupt();
  }
  // The text slot is not counted among the secondaries. Its key fields must be string fields or
  // memo blobs.
  const TIndexDesc text = DecodeIndexDesc(DescBytes(idx::kTextSlot));
  if (!fields_listed(text) || !pages_valid(text)) RaiseHeaderCorrupt();
  for (const std::uint16_t n : text.KeyFields()) {
    if (n < 1 || n > fields.size()) RaiseHeaderCorrupt();
    const TFieldDesc& f = fields[n - 1];
    const bool memo = f.IsBlob() && f.subtype == fldst::kMemo;
    if (f.type != fld::kString && !memo) RaiseHeaderCorrupt();
  }
}

// --- definitions -----------------------------------------------------------------

void TIndexFile::CheckKeyFields(const TIndexDesc& desc, const std::vector<TFieldDesc>& fields,
                                int slot) const {
  // A field number out of range raises the index error, with an empty name for the primary. A blob
  // field raises a field error naming the field.
  for (const std::uint16_t n : desc.KeyFields()) {
    if (n < 1 || n > fields.size()) {
      ::tarn::RaiseIndexError(TARN_INVALIDIDXDESC, slot == 0 ? std::string() : desc.name,
                              table_.TableName(), table_.DatabaseName());
    }
    if (fields[n - 1].IsBlob()) {
      RaiseFieldError(TARN_SEARCHCOLREQD, fields[n - 1].name, table_.TableName(),
                      table_.DatabaseName());
    }
  }
}

// except_slot skips the index being renamed, so it may keep its own name or change only its case.
// The count is clamped so a damaged count cannot index past the last secondary.
void TIndexFile::CheckNewName(std::string_view name, int except_slot) const {
  if (name.empty()) {
    RaiseEngineError(TARN_INDEXNAMEREQUIRED, table_.TableName(), table_.DatabaseName());
  }
  if (name.size() > idx::kMaxIndexNameLength ||
      !IndexNameStartValid(static_cast<unsigned char>(name[0]))) {
    ::tarn::RaiseIndexError(TARN_INVALIDINDEXNAME, name, table_.TableName(), table_.DatabaseName());
  }
  const int count = std::min(SecondaryCount(), idx::kMaxSecondaryIndexes);
  for (int slot = idx::kFirstSecondarySlot; slot <= count; ++slot) {
    if (slot == except_slot) continue;
    const std::string other =
        ReadShortString(DescBytes(slot) + idx::kDescName, idx::kMaxIndexNameLength);
    if (SameTextIgnoringCase(other, name)) {
      ::tarn::RaiseIndexError(TARN_INDEXEXISTS, name, table_.TableName(), table_.DatabaseName());
    }
  }
}

// A non-zero key length in the primary slot means a primary index is already defined.
void TIndexFile::DefinePrimary(const TIndexDesc& desc, const std::vector<TFieldDesc>& fields) {
  if (LoadU16(DescBytes(idx::kPrimarySlot) + idx::kDescKeyLength) != 0) {
    RaiseEngineError(TARN_PRIMARYKEYREDEFINE, table_.TableName(), table_.DatabaseName());
  }
  if (desc.field_count > idx::kMaxKeyFields) {
    RaiseEngineError(TARN_INDEXLIMIT, table_.TableName(), table_.DatabaseName());
  }
  // A primary with no fields only marks the primary index absent.
  if (desc.field_count == 0) {
    header_[idx::kHdrPrimaryAbsent] = 1;
    SetHeaderDirty();
    return;
  }
  CheckKeyFields(desc, fields, idx::kPrimarySlot);
  header_[idx::kHdrPrimaryAbsent] = 0;
  // The primary is always stored unnamed, unique and not temporary, with no pages yet.
  TIndexDesc d = desc;
  d.name.clear();
  d.unique = true;
  d.temporary = false;
  d.root = d.free_head = d.raw_chain = 0;
  EncodeIndexDesc(d, DescBytes(idx::kPrimarySlot));
  caches_[idx::kPrimarySlot]->Drop();
  RefreshSettings(idx::kPrimarySlot);
  SetHeaderDirty();
}

// Appends a secondary index in the slot after the last one and returns that slot.
int TIndexFile::AddIndex(const TIndexDesc& desc, const std::vector<TFieldDesc>& fields) {
  const int count = SecondaryCount();
  if (count >= idx::kMaxSecondaryIndexes || desc.field_count > idx::kMaxKeyFields) {
    RaiseEngineError(TARN_INDEXLIMIT, table_.TableName(), table_.DatabaseName());
  }
  CheckNewName(desc.name, -1);
  CheckKeyFields(desc, fields, count + 1);
  // The scratch file is opened before the descriptor is written, so a failure here leaves the
  // header as it was.
  if (desc.temporary) OpenScratch();
  const int slot = count + 1;
  TIndexDesc d = desc;
  d.root = d.free_head = d.raw_chain = 0;
  EncodeIndexDesc(d, DescBytes(slot));
  SetSecondaryCount(slot);
  temporary_[slot] = desc.temporary;
  caches_[slot]->Drop();
  RefreshSettings(slot);
  if (!desc.temporary) SetHeaderDirty();
  return slot;
}

// Deleting the primary index only marks it absent. With confirm false, the slot is checked and
// nothing is removed.
void TIndexFile::DeleteIndex(int slot, bool confirm) {
  if (slot == idx::kPrimarySlot) {
    header_[idx::kHdrPrimaryAbsent] = 1;
    SetHeaderDirty();
    return;
  }
  const int count = std::min(SecondaryCount(), idx::kMaxSecondaryIndexes);
  if (slot < idx::kFirstSecondarySlot || slot > count) {
    RaiseEngineError(TARN_INVALIDINDEXDELETE, table_.TableName(), table_.DatabaseName());
  }
  if (!confirm) return;
  const bool temporary = temporary_[slot];
  TakeOutSlot(slot);
  if (!temporary) SetHeaderDirty();
}

// The temporary flag stays with the slot whatever desc says. Cached pages are dropped only when
// the page settings changed, since they were decoded under the old settings.
void TIndexFile::ReplaceDescriptor(int slot, const TIndexDesc& desc) {
  CheckSlot(slot);
  const TPageSettings before = settings_[slot];
  TIndexDesc d = desc;
  d.temporary = IsTemporary(slot);
  EncodeIndexDesc(d, DescBytes(slot));
  RefreshSettings(slot);
  if (!(before == settings_[slot])) caches_[slot]->Drop();
  if (!IsTemporary(slot)) SetHeaderDirty();
}

// Only the name bytes change. The check skips this slot, so an index can keep its own name.
void TIndexFile::RenameIndex(int slot, const TIndexDesc& desc) {
  const int count = std::min(SecondaryCount(), idx::kMaxSecondaryIndexes);
  if (slot < idx::kFirstSecondarySlot || slot > count) {
    ::tarn::RaiseIndexError(TARN_INVALIDINDEXNAME, desc.name, table_.TableName(),
                            table_.DatabaseName());
  }
  CheckNewName(desc.name, slot);
  WriteShortString(DescBytes(slot) + idx::kDescName, idx::kMaxIndexNameLength, desc.name);
  if (!IsTemporary(slot)) SetHeaderDirty();
}

int TIndexFile::FindIndexByName(std::string_view name) const {
  const int count = std::min(SecondaryCount(), idx::kMaxSecondaryIndexes);
  for (int slot = 0; slot <= count; ++slot) {
    const std::string own =
        ReadShortString(DescBytes(slot) + idx::kDescName, idx::kMaxIndexNameLength);
    if (SameTextIgnoringCase(own, name)) return slot;
  }
  return -1;
}

// --- pages -------------------------------------------------------------------------

void TIndexFile::ReadPage(bool temporary, std::int32_t number, std::uint8_t* bytes) {
  // Returns the page bytes, decrypted when the table is encrypted. read_whole_ records whether a
  // full page was read; GetPage relies on it.
  TFileHandler& file = FileFor(temporary);
  const std::int32_t got = file.ReadAt(static_cast<std::int64_t>(number) * idx::kPageSize, bytes,
                                       static_cast<std::int32_t>(idx::kPageSize), true);
  ++stats_.read_calls;
  // A page inside the file's page range that lies beyond its end reads as
  // zeros (and decodes as an empty page).
  std::memset(bytes + got, 0, idx::kPageSize - static_cast<std::size_t>(got));
  read_whole_ = got == static_cast<std::int32_t>(idx::kPageSize);
  if (table_.Encrypted()) ScrambleContent(bytes, idx::kPageSize);
}

// Pages appended and still cached, but not yet written, count as existing, as do pages within the
// file's current size.
bool TIndexFile::PageExists(std::int32_t number) {
  for (int slot = 0; slot < idx::kSlotCount; ++slot) {
    if (!temporary_[slot] && caches_[slot]->Peek(number) != nullptr) return true;
  }
  const std::int64_t pages = GetSize() / static_cast<std::int64_t>(idx::kPageSize);
  return number < pages;
}

// Numbers 1 to next - 1 are existing pages. Number next is allowed only with new_page and appends
// a page. Anything else raises a corrupt-index error. The page comes back pinned.
TPage* TIndexFile::GetPage(TCursorLink* cursor, int slot, std::int32_t number, bool new_page) {
  CheckSlot(slot);
  const bool temporary = IsTemporary(slot);
  const std::int32_t next = temporary ? scratch_next_ : NextPage();
  if (number < 1 || number > next || (number == next && !new_page)) {
    RaiseIndexError(TARN_INDEXCORRUPT, slot);
  }
  TPageCache& cache = *caches_[slot];
  if (TPage* hit = cache.Find(number)) {
    ++stats_.hits;
    hit->Pin();
    return hit;
  }
  // Inside a transaction the cache gets no flush function, so making room can never write back a
  // changed page.
  const TPageCache::FlushFn& flush =
      table_.InTransaction() ? TPageCache::FlushFn() : flush_cold_[slot];
  // An append. The file limits are checked first, then the page before must exist.
  if (number == next) {
    if (number > idx::kMaxPageNumber ||
        static_cast<std::int64_t>(number) * idx::kPageSize + idx::kPageSize > idx::kMaxFileBytes) {
      RaiseIndexError(TARN_TABLEFULL, slot);
    }
    // The page before must exist, in the file or appended and still cached.
    // A next page number beyond that comes from a damaged header; appending
    // there would grow the file by the whole gap.
    if (!temporary && number > 1 && !PageExists(number - 1)) {
      RaiseIndexError(TARN_INDEXCORRUPT, slot);
    }
    TPage* page = cache.Take(number, flush);
    try {
      page->Configure(settings_[slot]);
    } catch (...) {
      cache.Remove(page);
      throw;
    }
    // An appended page starts cleared. The next page number (or the scratch counter) moves on only
    // after Take and Configure have succeeded.
    page->Clear();
    if (temporary) {
      ++scratch_next_;
    } else {
      SetNextPage(next + 1);
    }
    page->Pin();
    return page;
  }
  // When the cursor reports that it had to bring the table up to date, this returns null, and the
  // caller is expected to start over.
  if (cursor != nullptr && !table_.Settings().StrictChangeDetection &&
      cursor->EnsureTableCurrent()) {
    return nullptr;
  }
  // Plain pages of the index file keep their bytes for the journal: they
  // are read straight into the page's own copy. Other pages are read into
  // the file's buffer (decrypted there, or from the scratch file).
  const bool keep = !temporary && !table_.Encrypted();
  if (!keep) ReadPage(temporary, number, io_.data());
  TPage* page = cache.Take(number, flush);
  try {
    const std::uint8_t* bytes = io_.data();
    if (keep) {
      std::uint8_t* own = page->StoredBuffer();
      ReadPage(temporary, number, own);
      bytes = own;
    }
    page->Configure(settings_[slot]);
    if (new_page) {
      page->DecodeHeaderOnly(bytes);
    } else {
      page->Decode(bytes);
    }
    // The read bytes are kept as the stored copy only for a full read, so the zeros padding a
    // short read are never taken as file content.
    if (keep && read_whole_) page->KeepStoredBuffer();
  } catch (...) {
    cache.Remove(page);
    throw;
  }
  ++stats_.reads;
  page->Pin();
  return page;
}

// Sorting by page number lets WriteBatch merge neighbouring whole-page writes into one.
bool TIndexFile::FlushPages(bool temporary) {
  if (temporary && scratch_ == nullptr) return false;
  std::vector<TPage*> dirty;
  for (int slot = 0; slot < idx::kSlotCount; ++slot) {
    if (IsTemporary(slot) != temporary) continue;
    const std::vector<TPage*> items = caches_[slot]->DirtyItems([](const TPage&) { return true; });
    dirty.insert(dirty.end(), items.begin(), items.end());
  }
  if (dirty.empty()) return false;
  std::sort(dirty.begin(), dirty.end(),
            [](const TPage* a, const TPage* b) { return a->number < b->number; });
  WritePages(dirty, temporary);
  return true;
}

// Writes back the least recently used share of the slot's dirty pages: half of the cached count,
// with at least 1. For example, 10 cached pages allow 5, and 1 page allows 1.
void TIndexFile::FlushColdPages(int slot) {
  const bool temporary = IsTemporary(slot);
  if (temporary && scratch_ == nullptr) return;
  TPageCache& cache = *caches_[slot];
  std::vector<TPage*> cold =
      cache.ColdDirtyItems(std::max<std::size_t>(1, cache.Count() / kColdFlushShare));
  if (cold.empty()) return;
  std::sort(cold.begin(), cold.end(),
            [](const TPage* a, const TPage* b) { return a->number < b->number; });
  WritePages(cold, temporary);
}

namespace {

// The piece that writes the changed bytes of a page at `offset` whose file
// bytes are `stored` and new bytes `now`, both `size` long: from the first
// to the last changed byte (the journal finds the changed runs within it
// when it needs them). False when nothing changed.
bool ChangedPiece(std::int64_t offset, const std::uint8_t* now, const std::uint8_t* stored,
                  std::int32_t size, TWritePiece& piece) {
  // For example, with bytes 10 to 13 changed in a 4096-byte page, the piece starts at offset + 10,
  // is 4 bytes long, and carries the 4 old bytes as its original.
  const std::int32_t first = FirstDifference(now, stored, 0, size);
  if (first == size) return false;
  const std::int32_t end = LastDifferenceEnd(now, stored, size);
  piece = {offset + first, now + first, end - first, stored + first};
  return true;
}

#ifndef NDEBUG
// Checks of a write-back in builds with assertions: the whole encoding of
// `page` is `bytes`; the file holds `expected` at `offset`.
bool EncodesAs(const TPage& page, const std::uint8_t* bytes) {
  std::vector<std::uint8_t> whole(idx::kPageSize);
  page.Encode(whole.data());
  return std::equal(whole.begin(), whole.end(), bytes);
}

bool FileHolds(TFileHandler& file, std::int64_t offset, const std::uint8_t* expected,
               std::int32_t count) {
  if (count == 0) return true;
  std::vector<std::uint8_t> on_disk(static_cast<std::size_t>(count));
  TFileGuard guard(file);
  file.Seek(kSeekBegin, offset);
  file.ReadBuffer(on_disk.data(), count, false);
  return std::equal(on_disk.begin(), on_disk.end(), expected);
}
#endif

}  // namespace

// Pages are written in batches of at most kMaxRunPages. A page is marked clean only after its
// batch succeeds.
void TIndexFile::WritePages(const std::vector<TPage*>& dirty, bool temporary) {
  const bool encrypted = table_.Encrypted();
  // Batches of pages are encoded first and written as one gathered write, so
  // the journal saves what the whole batch overwrites in one write of its own.
  for (std::size_t batch = 0; batch < dirty.size(); batch += kMaxRunPages) {
    const std::size_t batch_end = std::min(dirty.size(), batch + kMaxRunPages);
    const std::span<TPage* const> pages(dirty.data() + batch, batch_end - batch);
    // over_stored_ records, per page of the batch, that its stored copy already holds the new
    // encoding.
    over_stored_.assign(pages.size(), false);
    try {
      WriteBatch(pages, temporary);
    } catch (...) {
      // Pages encoded over their stored bytes no longer know what the file
      // holds.
      for (std::size_t k = 0; k < pages.size(); ++k) {
        // A failed batch makes such pages forget their stored copy, so their next write is a full
        // one.
        if (over_stored_[k]) pages[k]->ForgetStored();
      }
      throw;
    }
    for (std::size_t k = 0; k < pages.size(); ++k) {
      pages[k]->dirty = false;
      if (over_stored_[k]) {
        pages[k]->StoredWritten();
      } else if (!temporary && !encrypted) {
        // The plain bytes just written become the page's stored copy, which the next write takes
        // its difference against.
        pages[k]->KeepStored(write_buffer_.data() + k * idx::kPageSize);
      }
    }
  }
  if (!temporary) table_.MarkWritten();
}

// Encodes the pages into write_buffer_ and builds the write pieces in three ways. A page encoded
// over its stored bytes is written from its stored copy. A page with a stored copy is written as
// its changed range. A page with no stored copy is written whole.
void TIndexFile::WriteBatch(std::span<TPage* const> pages, bool temporary) {
  TFileHandler& file = FileFor(temporary);
  const bool encrypted = table_.Encrypted();
  const auto size = static_cast<std::int32_t>(idx::kPageSize);
  if (write_buffer_.size() < pages.size() * idx::kPageSize) {
    write_buffer_.resize(pages.size() * idx::kPageSize);
  }
  std::vector<TWritePiece> pieces;
  const auto add_changed = [&](std::int64_t offset, const std::uint8_t* now,
                               const std::uint8_t* stored, std::int32_t count) {
    TWritePiece piece;
    if (ChangedPiece(offset, now, stored, count, piece)) pieces.push_back(piece);
  };
  for (std::size_t k = 0; k < pages.size(); ++k) {
    TPage& page = *pages[k];
    std::uint8_t* at = write_buffer_.data() + k * idx::kPageSize;
    const std::int64_t offset = static_cast<std::int64_t>(page.number) * idx::kPageSize;
    // EncodeOverStored yields -1 when the page cannot encode in place. Otherwise it puts the new
    // encoding in the stored copy and leaves the old bytes in `at`.
    const std::int32_t end = (temporary || encrypted) ? -1 : page.EncodeOverStored(at);
    if (end >= 0) {
      over_stored_[k] = true;
      assert(EncodesAs(page, page.Stored()));
      assert(FileHolds(file, offset, at, end));
      assert(FileHolds(file, offset + end, page.Stored() + end, size - end));
      // Nothing changed from `end` on.
      add_changed(offset, page.Stored(), at, end);
      continue;
    }
    page.EncodeChanges(at);
    assert(EncodesAs(page, at));
    if (encrypted) ScrambleContent(at, idx::kPageSize);
    // Scratch pages never have a stored copy.
    const std::uint8_t* stored = temporary ? nullptr : page.Stored();
    if (stored != nullptr) {
      // The file holds `stored`: only the bytes from the first to the last
      // changed one need writing (a page whose counts changed differs in a
      // few bytes), and none when the page is as it was.
      assert(FileHolds(file, offset, stored, size));
      add_changed(offset, at, stored, size);
      continue;
    }
    // Pages next to each other in the file go out in one write.
    if (!pieces.empty() && pieces.back().original == nullptr &&
        pieces.back().offset + pieces.back().count == offset) {
      pieces.back().count += size;
    } else {
      pieces.push_back({offset, at, size, nullptr});
    }
  }
  if (!pieces.empty()) {
    TFileGuard guard(file);
    file.WriteGathered(pieces);
  }
  // The write count counts pieces, not pages.
  stats_.writes += pieces.size();
}

void TIndexFile::DropPages(bool temporary) {
  for (int slot = 0; slot < idx::kSlotCount; ++slot) {
    if (IsTemporary(slot) == temporary) caches_[slot]->Drop();
  }
}

void TIndexFile::DropAllPages() {
  for (auto& cache : caches_) cache->Drop();
}

// Shrinks each cache to the current limit. Outside a transaction, temporary slots write back
// through the scratch flush and the others through the regular flush. Inside one, no flush
// function is passed.
void TIndexFile::TrimPages() {
  const bool in_transaction = table_.InTransaction();
  for (int slot = 0; slot < idx::kSlotCount; ++slot) {
    const TPageCache::FlushFn none;
    const TPageCache::FlushFn& flush =
        in_transaction ? none : (IsTemporary(slot) ? flush_temporary_ : flush_regular_);
    caches_[slot]->Trim(CacheLimit(), flush);
  }
}

// Reuses the head of the slot's free chain or else appends a page. A null from GetPage is passed
// on to the caller.
TPage* TIndexFile::AllocatePage(TCursorLink* cursor, int slot) {
  CheckSlot(slot);
  const std::int32_t head = GetFreeHead(slot);
  const std::int32_t candidate =
      head != 0 ? head : (IsTemporary(slot) ? scratch_next_ : NextPage());
  TPage* page = GetPage(cursor, slot, candidate, true);
  if (page == nullptr) return nullptr;
  if (head != 0) {
    const std::int32_t next_free = page->Next();
    const std::int32_t limit = IsTemporary(slot) ? scratch_next_ : NextPage();
    // A reused page must be marked free, and its next link must point inside the page range, so a
    // damaged chain is caught before the head moves.
    if (!page->IsFree() || next_free < 0 || next_free >= limit) {
      // The page is unpinned before raising, so it does not stay pinned.
      page->Unpin();
      RaiseIndexError(TARN_INDEXCORRUPT, slot);
    }
    SetSlotInt(slot, idx::kDescFreeHead, next_free);
  }
  page->Configure(settings_[slot]);
  page->Clear();
  return page;
}

// The page is pushed onto the front of its own slot's free chain, found through its settings, so
// the last page freed is the first one reused.
void TIndexFile::FreePage(TCursorLink* /*cursor*/, TPage* page) {
  const int slot = page->Settings().slot;
  page->MarkFree(GetFreeHead(slot));
  SetSlotInt(slot, idx::kDescFreeHead, page->number);
}

// --- word index parameters ---------------------------------------------------------

std::optional<TTextIndexParams> TIndexFile::ReadTextParams() {
  // The layout is a word count, then a length and the bytes of each word, then the size and bytes
  // of each of the two character sets, all as 4-byte numbers. An item never spans two pages: take
  // moves to the next page when the item does not fit where the last one ended.
  const std::int32_t first = GetRawChain(idx::kTextSlot);
  if (first == 0) return std::nullopt;
  const auto raw_page = [&](std::int32_t number) {
    TPageRef page = GetPageRef(nullptr, idx::kTextSlot, number);
    if (page->Type() != idx::kPageRaw) RaiseIndexError(TARN_INDEXCORRUPT, idx::kTextSlot);
    return page;
  };
  TPageRef page = raw_page(first);
  // A page met twice is a loop. (The next page number cannot bound the walk:
  // nothing ties it to the file's size.)
  std::unordered_set<std::int32_t> visited{first};
  int off = 0;
  const auto take = [&](int n) -> const std::uint8_t* {
    if (off + n > kPayload) {
      const std::int32_t next = page->Next();
      if (next == 0 || !visited.insert(next).second) {
        RaiseIndexError(TARN_INDEXCORRUPT, idx::kTextSlot);
      }
      page = raw_page(next);
      off = 0;
    }
    const std::uint8_t* at = page->RawPayload() + off;
    off += n;
    return at;
  };
  TTextIndexParams params;
  const std::int32_t words = LoadI32(take(4));
  if (words < 0) RaiseIndexError(TARN_INDEXCORRUPT, idx::kTextSlot);
  for (std::int32_t i = 0; i < words; ++i) {
    const std::int32_t length = LoadI32(take(4));
    // A word longer than a page payload could never fit at offset 0 of a fresh page either.
    if (length < 0 || length > kPayload) RaiseIndexError(TARN_INDEXCORRUPT, idx::kTextSlot);
    const std::uint8_t* chars = take(length);
    params.stop_words.emplace_back(reinterpret_cast<const char*>(chars),
                                   static_cast<std::size_t>(length));
  }
  for (TCharSet* set : {&params.separators, &params.word_chars}) {
    // Each set's stored size must equal the fixed size of TCharSet.
    if (LoadI32(take(4)) != static_cast<std::int32_t>(set->size())) {
      RaiseIndexError(TARN_INDEXCORRUPT, idx::kTextSlot);
    }
    std::memcpy(set->data(), take(static_cast<int>(set->size())), set->size());
  }
  return params;
}

// Writes the same layout that ReadTextParams reads. Existing chain pages are reused, more are
// allocated when the chain runs out, and pages past the end of the new data are freed.
void TIndexFile::WriteTextParams(const TTextIndexParams& params) {
  for (const std::string& word : params.stop_words) {
    // Words are limited to one page payload, so put can always place a word on a fresh page.
    if (word.size() > idx::kPgPayload) {
      RaiseEngineError(TARN_INTERNALLIMIT, table_.TableName(), table_.DatabaseName());
    }
  }
  const int slot = idx::kTextSlot;
  std::unordered_set<std::int32_t> visited;  // a page met twice is a loop
  const auto chain_page = [&](std::int32_t number) {
    if (!visited.insert(number).second) RaiseIndexError(TARN_INDEXCORRUPT, slot);
    TPageRef page = GetPageRef(nullptr, slot, number);
    if (page->Type() != idx::kPageRaw) RaiseIndexError(TARN_INDEXCORRUPT, slot);
    return page;
  };
  TPageRef page;
  const std::int32_t first = GetRawChain(slot);
  if (first == 0) {
    page = AllocatePageRef(slot);
    visited.insert(page->number);
    SetRawChain(slot, page->number);
  } else {
    page = chain_page(first);
  }
  page->MakeRaw();
  int off = 0;
  const auto put = [&](const void* bytes, int n) {
    if (off + n > kPayload) {
      TPageRef next;
      if (page->Next() != 0) {
        next = chain_page(page->Next());
      } else {
        next = AllocatePageRef(slot);
        visited.insert(next->number);
        page->SetNext(next->number);
      }
      next->MakeRaw();
      page = std::move(next);
      off = 0;
    }
    if (n > 0) std::memcpy(page->RawPayload() + off, bytes, static_cast<std::size_t>(n));
    off += n;
  };
  std::uint8_t number[4];
  StoreI32(number, static_cast<std::int32_t>(params.stop_words.size()));
  put(number, 4);
  for (const std::string& word : params.stop_words) {
    StoreI32(number, static_cast<std::int32_t>(word.size()));
    put(number, 4);
    put(word.data(), static_cast<int>(word.size()));
  }
  for (const TCharSet* set : {&params.separators, &params.word_chars}) {
    StoreI32(number, static_cast<std::int32_t>(set->size()));
    put(number, 4);
    put(set->data(), static_cast<int>(set->size()));
  }
  // The chain is cut after the last page written. That page is released before the rest of the
  // chain is walked and each remaining page is freed.
  std::int32_t rest = page->Next();
  page->SetNext(0);
  page.Reset();
  while (rest != 0) {
    TPageRef spare = chain_page(rest);
    rest = spare->Next();
    FreePage(nullptr, spare.get());
  }
}

}  // namespace tarn
