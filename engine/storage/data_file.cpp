/*
 * Keeps one data file's header and field descriptors in memory and caches its records in a
 * TBufferCache fed by a pool of spare records. Reads miss into runs of consecutive slots fetched
 * in one read, and write-back groups dirty records into runs of consecutive numbers. Open must run
 * before any record access: it reads and checks the header, then the descriptors, then drops
 * cached records and sizes the cache to the new record size. Another process's header changes are
 * noticed through the header's change counter, and cached records are then dropped. Records are
 * handed out pinned through TRecordPin, which unpins them through ReleaseRecord.
 */
#include "engine/storage/data_file.h"

#include <algorithm>
#include <cstring>

#include "engine/lib/engine_error.h"
#include "engine/lib/locales.h"
#include "engine/lib/scrambler.h"
#include "engine/lib/value_text.h"
#include "engine/storage/field_definition_check.h"
#include "engine/storage/read_groups.h"

namespace tarn {
namespace {

// Scrambles (or unscrambles) the characters of a header text, not its
// length byte, with the header-text pair.
std::string ToggleHeaderText(std::string text) {
  ScrambleHeaderText(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
  return text;
}

// Keeps at most `limit` characters, so "abcdef" with a limit of 4 gives "abcd"; shorter text is
// returned whole.
std::string CutText(std::string_view text, std::size_t limit) {
  return std::string(text.substr(0, std::min(text.size(), limit)));
}

// The time stamp of a header write: the local date and time as days since
// 30 December 1899 (time of day as fraction), minus 693594.
double HeaderTimeStamp() {
  const TLocalDateTime now = CurrentLocalDateTime();
  const double days_since_1899 = static_cast<double>(now.day_number) - dat::kTimeStampDayOffset +
                                 static_cast<double>(now.ms) / static_cast<double>(kMsPerDay);
  return days_since_1899 - dat::kTimeStampDayOffset;
}

// Descriptors as the file holds them: encoded and decoded again, so the
// in-memory copy never differs from the bytes written.
TFieldDesc FileForm(const TFieldDesc& desc) {
  std::uint8_t bytes[kFieldDescSize];
  EncodeFieldDesc(desc, bytes);
  return DecodeFieldDesc(bytes);
}

}  // namespace

// ---- TRecordPin ----

TRecordPin& TRecordPin::operator=(TRecordPin&& other) noexcept {
  // A self-move would release the pin it is about to keep. Otherwise the pin held now is released
  // first, and `other` is left empty so that it cannot release the record a second time.
  if (this != &other) {
    Release();
    file_ = other.file_;
    record_ = std::exchange(other.record_, nullptr);
  }
  return *this;
}

void TRecordPin::Release() noexcept {
  // record_ is cleared before ReleaseRecord runs, so a second Release does nothing.
  if (record_ != nullptr) file_->ReleaseRecord(std::exchange(record_, nullptr));
}

// ---- Construction, creation, open, close ----

TDataFile::TDataFile(TTableHost& host)
    : host_(host),
      pool_(*this),
      cache_({.recency_window = kRecencyWindow, .growth_step = kGrowthStep}, pool_) {}

// The qualified call runs this class's Close without virtual dispatch.
TDataFile::~TDataFile() { TDataFile::Close(); }

void TDataFile::Raise(TErrorCode code) const {
  RaiseEngineError(code, host_.TableName(), host_.DatabaseName());
}

void TDataFile::CreateDefinition(const TDataDefinition& def) {
  if (def.fields.size() > kMaxFields) Raise(TARN_FLDLIMIT);
  dat::TDataHeader header;
  header.SetLanguageId(def.language_id);
  header.SetSortId(def.sort_id);
  header.SetUserMajor(def.user_major);
  header.SetUserMinor(def.user_minor);
  header.SetEncrypted(def.encrypted);
  // An encrypted table stores its password and description scrambled; an unencrypted one gets no
  // stored password at all.
  if (def.encrypted) {
    header.SetStoredPassword(ToggleHeaderText(CutText(def.password, dat::kPasswordMax)));
    header.SetStoredDescription(ToggleHeaderText(CutText(def.description, dat::kDescriptionMax)));
  } else {
    header.SetStoredDescription(CutText(def.description, dat::kDescriptionMax));
  }
  header.SetFieldCount(static_cast<std::uint16_t>(def.fields.size()));
  header.SetBlobBlockSize(def.blob_block_size);

  std::vector<TFieldDesc> fields;
  fields.reserve(def.fields.size());
  std::size_t blob_fields = 0;
  // The record size is the record header plus, for each field with a slot, its physical size and
  // one more byte: fields of 4 and 10 bytes add 5 and 11.
  std::size_t record_size = kRecordHeaderSize;
  for (const TFieldDesc& given : def.fields) {
    fields.push_back(FileForm(given));
    // Only blob fields are counted, and the raise comes at the first one past the limit.
    if (given.IsBlob() && ++blob_fields > kMaxBlobFields) Raise(TARN_BLOBLIMIT);
    if (given.HasSlot()) record_size += static_cast<std::size_t>(given.phys_size) + 1;
  }
  header.SetBlobFieldCount(static_cast<std::uint16_t>(blob_fields));
  header.SetVersion(dat::kFormatVersion);
  header.SetFirstFree(0);
  // Record numbers start at 1, and a first free of 0 means an empty free chain, so the first
  // allocation appends.
  header.SetNextRecord(1);
  header.SetLastAutoInc(0);
  if (record_size > kMaxRecordSize) Raise(TARN_RECTOOBIG);
  // A layout that the next open would refuse is refused now.
  if (CheckStoredLayout(fields, record_size).Found()) Raise(TARN_INVALIDFLDTYPE);
  header.SetChangeCounter(0);
  header.SetRecordSize(static_cast<std::uint16_t>(record_size));

  // The new layout is in memory before CreateFile, which sizes the cache from it.
  header_ = header;
  descriptors_ = std::move(fields);
  name_lengths_.clear();
  for (const TFieldDesc& f : descriptors_) name_lengths_.push_back(f.name.size());
  descriptors_changed_ = true;
  header_changed_ = true;
  CreateFile();
}

void TDataFile::CreateFile() {
  // No cached image of the previous file survives into the new one.
  DropRecords();
  TFileHandler::CreateFile();
  stats_ = {};
  SizeCache();
}

void TDataFile::Open() {
  if (IsOpen()) return;
  TFileHandler::Open();
  // Any failure closes the file again, so it is never left open with half-read header or
  // descriptors.
  try {
    dat::TDataHeader header;
    ReadHeaderBytes(header);
    CheckHeaderValues(header, true);
    header_ = header;
    header_changed_ = false;
    ReadDescriptors();
    descriptors_changed_ = false;
    stats_ = {};
    // Records are dropped only after the new layout is read, and SizeCache then uses the new
    // record size.
    DropRecords();
    SizeCache();
  } catch (...) {
    Close();
    throw;
  }
}

void TDataFile::Close() {
  descriptors_.clear();
  name_lengths_.clear();
  DropRecords();
  TFileHandler::Close();
}

void TDataFile::ReadDescriptors() {
  const std::size_t count = header_.FieldCount();
  const std::size_t bytes = count * kFieldDescSize;
  // Every byte is read before it is used (a short read raises): the block
  // is not zero-filled first, at every open of the table.
  TByteBuffer block;
  block.resize(bytes);
  if (bytes > 0 && ReadAt(dat::DescriptorsOffset(), block.data(), static_cast<std::int32_t>(bytes),
                          true) != static_cast<std::int32_t>(bytes)) {
    Raise(TARN_HEADERCORRUPT);
  }
  // Stored descriptors of an encrypted table are unscrambled before they are decoded.
  if (header_.Encrypted()) ScrambleContent(block.data(), bytes);
  std::vector<TFieldDesc> fields;
  std::vector<std::size_t> name_lengths;
  fields.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = block.data() + i * kFieldDescSize;
    fields.push_back(DecodeFieldDesc(p));
    // The name length is taken from the stored short string itself, next to the decoded name;
    // VerifyHeader checks both.
    name_lengths.push_back(ShortStringLength(p + 2));
  }
  if (CheckStoredLayout(fields, header_.RecordSize()).Found()) Raise(TARN_HEADERCORRUPT);
  descriptors_ = std::move(fields);
  name_lengths_ = std::move(name_lengths);
}

std::size_t TDataFile::CacheLimit() const {
  const TSessionSettings& settings = host_.Settings();
  // A negative setting counts as 0. With a limit of 1000 records, a byte budget of 65536 and
  // 128-byte records, the byte budget allows 512, and 512 is used.
  const std::int64_t limit = std::max<std::int32_t>(settings.RecordCacheLimit, 0);
  const std::int64_t r = RecordSize();
  if (r == 0) return static_cast<std::size_t>(limit);
  const std::int64_t by_bytes = std::max<std::int32_t>(settings.RecordCacheBytes, 0) / r;
  return static_cast<std::size_t>(std::min(by_bytes, limit));
}

std::int32_t TDataFile::WalkReadAheadCount() const {
  // A walk's run is the walk byte budget in records, capped at a quarter of the cache limit but
  // never below the plain read-ahead count. For example, a budget of 400 records and a cache limit
  // of 1000 give 250.
  const std::int64_t r = RecordSize();
  const std::int64_t walk = r == 0 ? 1 : kWalkReadAheadBytes / r;
  const auto quarter = static_cast<std::int64_t>(CacheLimit() / 4);
  return static_cast<std::int32_t>(
      std::max<std::int64_t>(std::min(walk, quarter), read_ahead_count_));
}

bool TDataFile::ContinuesLastRun(std::int32_t number, bool forward) const noexcept {
  // run_last_ stays 0 until a run is read, since no record has number 0. After a run of 10..17, a
  // forward read of 18 or a backward read of 9 continues it.
  if (run_last_ == 0) return false;
  return forward ? number == run_last_ + 1 : number == run_first_ - 1;
}

void TDataFile::SizeCache() {
  const std::int32_t r = RecordSize();
  // At least one record per read, even when the record is larger than the read-ahead budget.
  read_ahead_count_ = r == 0 ? 1 : std::max(kReadAheadBytes / r, 1);
  cache_.SetCapacity(CacheLimit());
}

// ---- File transfers ----

std::int32_t TDataFile::ReadAt(std::int64_t offset, std::uint8_t* data, std::int32_t count,
                               bool allow_short) {
  return TFileHandler::ReadAt(offset, data, count, allow_short);
}

void TDataFile::Transfer(std::int64_t offset, const std::uint8_t* data, std::int64_t count) {
  TFileGuard guard(*this);
  Seek(kSeekBegin, offset);
  WriteBuffer(data, static_cast<std::int32_t>(count));
}

void TDataFile::GrowBuffer(TByteBuffer& buffer, std::size_t size) {
  // Rounds the size up to a whole step and never shrinks the buffer: with a step of 4096, a
  // request for 5000 bytes gives 8192.
  if (buffer.size() < size) buffer.resize((size + kBufferStep - 1) / kBufferStep * kBufferStep);
}

// ---- Header ----

void TDataFile::ReadHeaderBytes(dat::TDataHeader& into) {
  constexpr auto kSize = static_cast<std::int32_t>(dat::kHeaderSize);
  // A header read that comes back short is reported as a damaged header.
  if (ReadAt(0, into.Raw().data(), kSize, true) != kSize) {
    Raise(TARN_HEADERCORRUPT);
  }
}

void TDataFile::CheckHeaderValues(const dat::TDataHeader& h, bool opening) const {
  // A file of another format version is reported as such, not as the
  // corruption its other values would look like under this version's layout.
  if (h.Version() != dat::kFormatVersion) Raise(TARN_OLDVERSION);
  // NextRecord lies in 1..max+1 and FirstFree in [0, NextRecord): a header with NextRecord 1
  // describes an empty file, so its FirstFree must be 0.
  bool fits = h.NextRecord() >= 1 && h.NextRecord() <= dat::kMaxRecordNumber + 1 &&
              h.FirstFree() >= 0 && h.FirstFree() < h.NextRecord();
  if (opening) {
    fits = fits && h.FieldCount() <= kMaxFields;
  } else {
    // The descriptors and every cached image were built for the open file's
    // layout; a header with another layout cannot be taken over.
    fits = fits && h.FieldCount() == header_.FieldCount() &&
           h.RecordSize() == header_.RecordSize() && h.Encrypted() == header_.Encrypted();
  }
  if (!fits) Raise(TARN_HEADERCORRUPT);
}

// Rereads the header unconditionally. Unwritten changes to the in-memory header are lost, and both
// pending-change flags are cleared.
void TDataFile::ReadHeader() {
  dat::TDataHeader header;
  ReadHeaderBytes(header);
  CheckHeaderValues(header, false);
  header_ = header;
  header_changed_ = false;
  counter_bumped_ = false;
}

bool TDataFile::HeaderChanged() {
  dat::TDataHeader header;
  ReadHeaderBytes(header);
  // An equal counter means the header is taken as unchanged: its other values are neither checked
  // nor adopted.
  if (header.ChangeCounter() == header_.ChangeCounter()) return false;
  CheckHeaderValues(header, false);
  header_ = header;
  // The pending-change flag is taken over from the stored changed flag.
  header_changed_ = header.ChangedFlag();
  return true;
}

bool TDataFile::WriteHeader(bool force) {
  if (!force && !header_changed_) return false;
  dat::TDataHeader header = header_;
  // One increment per header write: none here if BumpChangeCounter already wrote one since the
  // last write. Going through uint32 makes INT32_MAX wrap to INT32_MIN without signed overflow.
  if (!counter_bumped_) {
    header.SetChangeCounter(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(header.ChangeCounter()) + 1u));
  }
  header.SetWriteStamps(HeaderTimeStamp());
  header.SetChangedFlag(header_changed_);
  // header_ and the flags change only after the write, so a failed write leaves the header still
  // pending.
  Transfer(0, header.Raw().data(), dat::kHeaderSize);
  header_ = header;
  host_.MarkWritten();
  header_changed_ = false;
  counter_bumped_ = false;
  return true;
}

void TDataFile::MarkHeaderChanged() {
  // Counts up in memory only; the write happens at the next WriteHeader, which adds its own
  // increment.
  header_.SetChangeCounter(
      static_cast<std::int32_t>(static_cast<std::uint32_t>(header_.ChangeCounter()) + 1u));
  header_changed_ = true;
  host_.MarkWritten();
}

void TDataFile::BumpChangeCounter() {
  dat::TDataHeader header = header_;
  header.SetChangeCounter(
      static_cast<std::int32_t>(static_cast<std::uint32_t>(header.ChangeCounter()) + 1u));
  // Writes just the four counter bytes at their place in the header, so other processes see the
  // counter change without a full header write.
  Transfer(dat::kHdrChangeCounter, header.Raw().data() + dat::kHdrChangeCounter, 4);
  header_.SetChangeCounter(header.ChangeCounter());
  // Tells WriteHeader that this header round already has its increment.
  counter_bumped_ = true;
  host_.MarkWritten();
}

bool TDataFile::WriteDescriptors() {
  if (!descriptors_changed_) return false;
  // Every descriptor is encoded again and the whole block is written, scrambled like the one
  // ReadDescriptors reads.
  const std::size_t bytes = descriptors_.size() * kFieldDescSize;
  std::vector<std::uint8_t> block(bytes);
  for (std::size_t i = 0; i < descriptors_.size(); ++i) {
    EncodeFieldDesc(descriptors_[i], block.data() + i * kFieldDescSize);
  }
  if (header_.Encrypted()) ScrambleContent(block.data(), bytes);
  Transfer(dat::DescriptorsOffset(), block.data(), static_cast<std::int64_t>(bytes));
  if (host_.Settings().ForceBufferFlush) FlushToDisk();
  host_.MarkWritten();
  // Cleared only after the write succeeded, so a failed write leaves the descriptors pending.
  descriptors_changed_ = false;
  return true;
}

void TDataFile::EmptyFile() {
  // Cached records are dropped first; pinned ones stay with their holders, detached.
  DropRecords();
  {
    TFileGuard guard(*this);
    Seek(kSeekBegin, dat::RecordsOffset(FieldCount()));
    const std::uint8_t none = 0;
    WriteBuffer(&none, 0);
  }
  if (host_.Settings().ForceBufferFlush) FlushToDisk();
  // The change counter keeps counting: reset to 0, the next header write
  // could produce a value another process already holds and the emptying
  // would go unnoticed there.
  header_.SetFirstFree(0);
  header_.SetNextRecord(1);
  header_.SetLastAutoInc(0);
  header_changed_ = true;
}

void TDataFile::VerifyHeader() {
  CheckVersion();
  // Language 0 skips the locale check.
  if (LanguageId() != 0 && !LocaleInstalled(LanguageId(), SortId())) Raise(TARN_CANNOTLOADLDDRV);
  if (FindStoredFieldFault(descriptors_, RecordSize(), name_lengths_).Found()) {
    Raise(TARN_HEADERCORRUPT);
  }
  const std::int64_t size = GetSize();
  const std::int64_t base = dat::RecordsOffset(FieldCount());
  const std::int64_t r = RecordSize();
  std::int64_t slots = 0;
  if (size > base) {
    // The records area must hold whole slots. With a base of 1000, 50-byte records and a size of
    // 1250 there are 5 slots, so the next record number must be 6 and the first free at most 5.
    if ((size - base) % r != 0) Raise(TARN_HEADERCORRUPT);
    slots = (size - base) / r;
  }
  if (NextRecordNumber() != slots + 1) Raise(TARN_HEADERCORRUPT);
  if (FirstFreeRecord() < 0 || FirstFreeRecord() > slots) Raise(TARN_HEADERCORRUPT);
}

void TDataFile::CheckVersion() const {
  if (header_.Version() != dat::kFormatVersion) Raise(TARN_OLDVERSION);
}

bool TDataFile::RefreshIfChanged() {
  if (!HeaderChanged()) return false;
  // The counter moved, so cached records may no longer match the file.
  DropRecords();
  return true;
}

void TDataFile::ReloadHeader() {
  ReadHeader();
  DropRecords();
}

// ---- Header values ----

std::uint32_t TDataFile::BlobBlockSize() const noexcept {
  const std::uint32_t stored = header_.StoredBlobBlockSize();
  // A stored block size of 0 means the default.
  return stored == 0 ? dat::kDefaultBlobBlockSize : stored;
}

std::string TDataFile::Description() const {
  std::string text = header_.StoredDescription();
  // Scrambling the stored text again gives back the plain text.
  return Encrypted() ? ToggleHeaderText(std::move(text)) : text;
}

std::string TDataFile::Password() const {
  std::string text = header_.StoredPassword();
  return Encrypted() ? ToggleHeaderText(std::move(text)) : text;
}

void TDataFile::SetTableInfo(std::string_view description, std::string_view password,
                             std::uint16_t user_major, std::uint16_t user_minor,
                             std::int32_t last_auto_inc) {
  std::string stored_description = CutText(description, dat::kDescriptionMax);
  std::string stored_password;
  // Without encryption the stored password is set empty.
  if (Encrypted()) {
    stored_description = ToggleHeaderText(std::move(stored_description));
    stored_password = ToggleHeaderText(CutText(password, dat::kPasswordMax));
  }
  header_.SetStoredDescription(stored_description);
  header_.SetStoredPassword(stored_password);
  header_.SetUserMajor(user_major);
  header_.SetUserMinor(user_minor);
  header_.SetLastAutoInc(last_auto_inc);
  header_changed_ = true;
}

void TDataFile::SetLastAutoInc(std::int32_t value) {
  if (header_.LastAutoInc() == value) return;
  header_.SetLastAutoInc(value);
  header_changed_ = true;
}

std::int32_t TDataFile::NextAutoInc() {
  std::int32_t last = header_.LastAutoInc();
  // The value wraps from INT32_MAX back to 1: a last value of 41 hands out 42, and INT32_MAX hands
  // out 1.
  if (last == INT32_MAX) last = 0;
  header_.SetLastAutoInc(last + 1);
  header_changed_ = true;
  return last + 1;
}

// ---- Descriptors ----

const TFieldDesc& TDataFile::Descriptor(std::size_t position) const {
  // Positions are 1-based: 0 and positions beyond the last field raise.
  if (position < 1 || position > descriptors_.size()) Raise(TARN_OUTOFRANGE);
  return descriptors_[position - 1];
}

std::size_t TDataFile::FindFieldByNumber(std::uint16_t number, TFieldDesc* copy) const {
  // The first match wins; the result is a 1-based position, and 0 means not found.
  for (std::size_t i = 0; i < descriptors_.size(); ++i) {
    if (descriptors_[i].number == number) {
      if (copy != nullptr) *copy = descriptors_[i];
      return i + 1;
    }
  }
  return 0;
}

std::size_t TDataFile::FindFieldByName(std::string_view name, TFieldDesc* copy) const {
  for (std::size_t i = 0; i < descriptors_.size(); ++i) {
    if (SameFieldName(descriptors_[i].name, name)) {
      if (copy != nullptr) *copy = descriptors_[i];
      return i + 1;
    }
  }
  return 0;
}

void TDataFile::SetDescriptor(std::size_t position, const TFieldDesc& values) {
  if (position < 1 || position > descriptors_.size()) Raise(TARN_OUTOFRANGE);
  // Type and size are kept from the existing descriptor, so the record layout and record size do
  // not change. Only the attributes copied below are taken from `values`.
  TFieldDesc updated = descriptors_[position - 1];
  updated.number = values.number;
  updated.name = values.name;
  updated.subtype = values.subtype;
  updated.description = values.description;
  updated.required = values.required;
  updated.min_value = values.min_value;
  updated.max_value = values.max_value;
  updated.default_value = values.default_value;
  updated = FileForm(updated);
  name_lengths_[position - 1] = updated.name.size();
  descriptors_[position - 1] = std::move(updated);
  descriptors_changed_ = true;
}

// ---- Records ----

TBufferCache<TRecord>::FlushFn TDataFile::FlushFunction() {
  // Inside a transaction nothing is written early: the cache grows instead.
  if (host_.InTransaction()) return nullptr;
  // A null function makes the cache grow instead of flushing.
  return [this] { FlushRecords(); };
}

TRecordPin TDataFile::GetRecord(TCursorLink* cursor, std::int32_t number, TReadDirection direction,
                                bool cursor_count, bool read_ahead) {
  ++stats_.read_calls;
  // Numbers start at 1, so 0 or a negative number can only come from damaged data.
  if (number <= 0) Raise(TARN_FILECORRUPT);
  // The next record number is not in the file yet: asking for it appends a new slot.
  if (number == NextRecordNumber()) return AppendRecord(number);
  if (TRecord* record = cache_.Find(number)) {
    ++stats_.hits;
    record->Pin();
    return TRecordPin(*this, record);
  }
  // When the cursor reports a change to the table here, the caller gets an empty pin, not a
  // record.
  if (cursor != nullptr && !host_.Settings().StrictChangeDetection &&
      cursor->EnsureTableCurrent()) {
    return {};
  }
  return ReadRecords(cursor, number, direction, cursor_count, read_ahead);
}

TRecordPin TDataFile::AppendRecord(std::int32_t number) {
  // The slot's end offset is checked against the file size limit, as is the number against the
  // record number limit.
  const std::int64_t slot_end =
      dat::RecordsOffset(FieldCount()) + static_cast<std::int64_t>(number) * RecordSize();
  if (number > dat::kMaxRecordNumber || slot_end > dat::kMaxFileSize) Raise(TARN_TABLEFULL);
  // The slot about to be appended is already cached, so header and cache disagree.
  if (cache_.Peek(number) != nullptr) Raise(TARN_FILECORRUPT);
  // The slot before must exist, in the file or appended and still cached. A
  // next record number beyond that comes from a damaged header; appending
  // there would grow the file by the whole gap.
  if (number > 1 && cache_.Peek(number - 1) == nullptr) {
    const std::int64_t size = GetSize();
    const std::int64_t base = dat::RecordsOffset(FieldCount());
    const std::int64_t slots = size > base ? (size - base) / RecordSize() : 0;
    if (number - 1 > slots) Raise(TARN_FILECORRUPT);
  }
  // Outside a transaction, taking a slot may write back dirty records; inside one, the cache
  // grows.
  TRecord* record = cache_.Take(number, FlushFunction());
  record->Pin();
  // The new slot is counted at once, in memory; the header is written later.
  header_.SetNextRecord(number + 1);
  header_changed_ = true;
  return TRecordPin(*this, record);
}

TRecordPin TDataFile::ReadRecords(TCursorLink* cursor, std::int32_t number,
                                  TReadDirection direction, bool cursor_count, bool read_ahead) {
  // Any direction other than backward reads forward.
  const bool forward = direction != TReadDirection::kBackward;
  std::int64_t count = 1;
  if (read_ahead) {
    // A walk that reads on where its last run ended takes longer runs: fewer
    // reads and fewer lock brackets for the same records. Other misses keep
    // the short run, which is all a look-up needs.
    const std::int32_t most =
        ContinuesLastRun(number, forward) ? WalkReadAheadCount() : read_ahead_count_;
    count =
        cursor_count && cursor != nullptr
            ? cursor->ConsecutiveRecordCount(number, forward, most)
            : std::min<std::int64_t>(most, static_cast<std::int64_t>(NextRecordNumber()) - number);
    // The count stays within [1, most]. Without a cursor, with `most` 8, NextRecord 20 and number
    // 15, the count is min(8, 5) = 5.
    count = std::clamp<std::int64_t>(count, 1, most);
  }
  // Without a consecutive run to read, the records the cursor reads next
  // come with this one, in one read where their slots lie close.
  if (read_ahead && cursor_count && cursor != nullptr && count == 1) {
    nearby_.clear();
    cursor->NearbyRecords(number, forward, nearby_);
    if (!nearby_.empty()) {
      nearby_.push_back(number);
      PrefetchRecordsIn(nearby_);
      if (TRecord* record = cache_.Find(number)) {
        record->Pin();
        return TRecordPin(*this, record);
      }
      // Not read (a slot the file cuts short): the plain read reports it.
    }
  }
  // A backward read ends with `number` and never starts before slot 1.
  if (!forward) count = std::min<std::int64_t>(count, number);
  // A backward run ends at `number`: number 20 with count 5 reads 16..20, and number 3 with count
  // 8 is cut to 1..3.
  const std::int32_t first = forward ? number : static_cast<std::int32_t>(number - count + 1);
  const std::int64_t r = RecordSize();
  const std::int64_t bytes = count * r;
  // Otherwise no short read is allowed.
  const bool allow_short = (Exclusive() || host_.InTransaction()) && host_.Written();

  // While the read runs, the window marks the bytes just read. The flush passed to Take
  // (FlushRecords) skips records whose slots lie in it. The guard empties the window on every
  // exit, exceptions included, so later flushes consider every record.
  struct WindowGuard {
    TDataFile& file;
    ~WindowGuard() { file.window_offset_ = file.window_bytes_ = 0; }
  } window{*this};
  window_offset_ = dat::RecordOffset(FieldCount(), r, first);
  window_bytes_ = bytes;
  GrowBuffer(read_buffer_, static_cast<std::size_t>(bytes));
  const std::int32_t got =
      ReadAt(window_offset_, read_buffer_.data(), static_cast<std::int32_t>(bytes), allow_short);
  ++stats_.block_reads;

  // The requested record is pinned as soon as it is loaded, so that taking
  // slots for the records after it can never choose it as a victim.
  TRecordPin target;
  // Only whole slots count: with 50-byte records, 130 bytes read give 2 slots.
  const std::int64_t slots = got / r;
  for (std::int64_t i = 0; i < slots; ++i) {
    const std::int32_t m = static_cast<std::int32_t>(first + i);
    if (m >= NextRecordNumber()) break;  // bytes past the last slot are no record
    const std::uint8_t* bytes_of_m = read_buffer_.data() + i * r;
    // A record already cached is refreshed from the file only when it is clean and unpinned; a
    // dirty or pinned one keeps its own content.
    if (TRecord* cached = cache_.Peek(m)) {
      if (!cached->Pinned() && !cached->dirty) cached->LoadFromFile(bytes_of_m);
      continue;
    }
    // Taking a slot can evict earlier records of this run, but never the already pinned target.
    TRecord* loaded = cache_.Take(m, FlushFunction());
    loaded->LoadFromFile(bytes_of_m);
    if (m == number) {
      loaded->Pin();
      target = TRecordPin(*this, loaded);
    }
  }
  // A requested slot that was not loaded (a short read, or a slot past the file's records) is
  // reported as corruption.
  if (!target) Raise(TARN_FILECORRUPT);
  // Remembers the run for ContinuesLastRun, so the next miss just past it reads a longer run.
  run_first_ = first;
  run_last_ = static_cast<std::int32_t>(first + std::max<std::int64_t>(slots, 1) - 1);
  cache_.Find(number);  // the record asked for becomes the most recently used
  return target;
}

std::int32_t TDataFile::PrefetchRecords(std::vector<std::int32_t> numbers) {
  // PrefetchRecordsIn takes its vector by non-const reference; this copy keeps the caller's own
  // vector out of its reach.
  return PrefetchRecordsIn(numbers);
}

std::int32_t TDataFile::PrefetchRecordsIn(std::vector<std::int32_t>& numbers) {
  const std::int64_t r = RecordSize();
  const auto flush = FlushFunction();
  std::int32_t loaded = 0;
  // Only numbers of existing slots that are not cached yet are read.
  const auto usable = [this](std::int32_t number) {
    return number >= 1 && number < NextRecordNumber() && cache_.Peek(number) == nullptr;
  };
  ForEachReadGroup(numbers, read_ahead_count_, usable, [&](std::span<const std::int32_t> group) {
    // A group is read as one span from its first to its last slot: slots 10, 12 and 13 with
    // 100-byte records read 400 bytes, unused slot 11 included.
    const std::int64_t bytes = (group.back() - group.front() + 1) * r;
    GrowBuffer(read_buffer_, static_cast<std::size_t>(bytes));
    const std::int32_t got = ReadAt(dat::RecordOffset(FieldCount(), r, group.front()),
                                    read_buffer_.data(), static_cast<std::int32_t>(bytes), true);
    ++stats_.block_reads;
    for (const std::int32_t number : group) {
      const std::int64_t at = (number - group.front()) * r;
      if (at + r > got) break;  // a slot the file does not hold in full is left to the walk
      // Taking a slot may write back dirty records; none of these is among
      // them (none was cached), so the bytes just read stay current.
      cache_.Take(number, flush)->LoadFromFile(read_buffer_.data() + at);
      ++loaded;
    }
  });
  // The number of records actually loaded, which can be fewer than asked for.
  return loaded;
}

void TDataFile::ReleaseRecord(TRecord* record) noexcept {
  if (record == nullptr) return;
  // A record still pinned elsewhere stays where it is. Only a detached record, which the cache let
  // go while it was pinned, is given back to the pool, and only once its last pin is released.
  record->Unpin();
  if (record->Pinned() || detached_.empty()) return;
  const auto it = std::find_if(detached_.begin(), detached_.end(),
                               [record](const auto& held) { return held.get() == record; });
  if (it != detached_.end()) {
    pool_.GiveBack(std::move(*it));
    detached_.erase(it);
  }
}

TRecordPin TDataFile::AllocateRecord(TCursorLink* cursor) {
  const std::int32_t first_free = FirstFreeRecord();
  // The file appends when the free chain is empty or the host reports no primary index; otherwise
  // the head of the free chain is reused.
  const bool append = first_free == 0 || host_.PrimaryIndexAbsent();
  const std::int32_t candidate = append ? NextRecordNumber() : first_free;
  TRecordPin record = GetRecord(cursor, candidate);
  // An empty pin, from a cursor that noticed a change, is passed on to the caller.
  if (!record) return record;
  // The record's link is the next free slot, which becomes the new head of the chain.
  const std::int32_t next_free = record->Link();
  if (!append) {
    // A chain entry must be a deleted slot linking to another slot of the
    // file (or to none), else reusing it would overwrite a live record.
    if (!record->Deleted() || next_free < 0 || next_free >= NextRecordNumber() ||
        next_free == candidate) {
      Raise(TARN_FILECORRUPT);
    }
  }
  if (next_free != first_free) {
    header_.SetFirstFree(next_free);
    header_changed_ = true;
  }
  return record;
}

void TDataFile::FreeRecord(TRecord& record) {
  if (record.Deleted()) Raise(TARN_FILECORRUPT);
  const std::int32_t first_free = FirstFreeRecord();
  const bool append = first_free == 0 || host_.PrimaryIndexAbsent();
  // The record becomes the new head of the free chain. With first free 7, freeing record 12 links
  // 12 to 7 and makes 12 the first free. In append mode, it links to 0.
  record.SetDeleted(true);
  record.SetLink(append ? 0 : first_free);
  header_.SetFirstFree(record.Number());
  header_changed_ = true;
}

bool TDataFile::SlotOutsideWindow(std::int32_t number) const noexcept {
  // An empty window excludes nothing.
  if (window_bytes_ == 0) return true;
  const std::int64_t start = dat::RecordOffset(FieldCount(), RecordSize(), number);
  const std::int64_t end = start + RecordSize();
  // A half-open overlap test: a slot that merely touches the window's start or end counts as
  // outside.
  return end <= window_offset_ || start >= window_offset_ + window_bytes_;
}

bool TDataFile::FlushRecords() {
  const std::vector<TRecord*> dirty =
      cache_.DirtyItems([this](const TRecord& r) { return SlotOutsideWindow(r.number); });
  if (dirty.empty()) return false;
  const std::int64_t r = RecordSize();
  std::vector<TRecord*> run;
  for (TRecord* record : dirty) {
    // A run grows while numbers are consecutive and its bytes stay within kMaxWriteBytes: dirty
    // records 4, 5, 6 and 9 give two writes, 4..6 and 9.
    const bool continues = !run.empty() && record->number == run.back()->number + 1 &&
                           static_cast<std::int64_t>(run.size() + 1) * r <= kMaxWriteBytes;
    if (!run.empty() && !continues) {
      WriteRun(run);
      run.clear();
    }
    run.push_back(record);
  }
  WriteRun(run);
  return true;
}

void TDataFile::WriteRun(const std::vector<TRecord*>& run) {
  const std::size_t r = RecordSize();
  GrowBuffer(write_buffer_, run.size() * r);
  // Each record writes its file image into the buffer at its place in the run.
  for (std::size_t i = 0; i < run.size(); ++i) run[i]->StoreToFile(write_buffer_.data() + i * r);
  Transfer(dat::RecordOffset(FieldCount(), r, run.front()->number), write_buffer_.data(),
           static_cast<std::int64_t>(run.size() * r));
  // Only a record that reached the file is clean; after a write error the
  // whole run stays dirty.
  for (TRecord* record : run) record->dirty = false;
  ++stats_.block_writes;
  host_.MarkWritten();
}

void TDataFile::DropRecords() {
  // Pinned records leave the cache and are kept here until ReleaseRecord gives them to the pool.
  for (auto& record : cache_.DropKeepingPinned()) detached_.push_back(std::move(record));
}

// Evicts down to the cache limit, flushing first when no clean record is left, except inside a
// transaction.
void TDataFile::TrimRecords() { cache_.Trim(CacheLimit(), FlushFunction()); }

bool TDataFile::EvictOne() { return cache_.EvictOne(FlushFunction()); }

}  // namespace tarn
