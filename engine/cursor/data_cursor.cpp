// TDataCursor: creation, settings, opening, closing, cloning and the choice
// of the current index.
#include "engine/cursor/data_cursor.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/lib/locales.h"
#include "engine/lib/path_utils.h"
#include "engine/storage/btree.h"
#include "engine/storage/record_values.h"
#include "engine/table/data_session.h"

namespace tarn {
namespace {

constexpr std::string_view kDataExtension = ".DAT";

// The file-name part of `name` without a trailing ".DAT" (any case).
std::string PlainTableName(std::string_view name) {
  // Trims blanks, normalises separators, keeps the text after the last '/', then drops a ".DAT"
  // ending in any case; for example " data/Orders.dat " becomes "data/Orders.dat", then
  // "Orders.dat", then "Orders".
  std::string plain = NormalizeSeparators(TrimBlanks(name));
  const std::size_t slash = plain.rfind('/');
  if (slash != std::string::npos) plain.erase(0, slash + 1);
  if (SameTextIgnoringCase(FileExtension(plain), kDataExtension)) {
    plain.resize(plain.size() - kDataExtension.size());
  }
  return plain;
}

}  // namespace

// The cursor registers itself with its directory for its whole life; the destructor detaches it
// again unless it was orphaned.
TDataCursor::TDataCursor(TDataDirectory& directory) : directory_(directory) {
  directory_.AttachCursor(this);
}

TDataCursor::~TDataCursor() {
  try {
    // Closing discards and swallows standard exceptions, since a destructor must not throw.
    CloseCursor(true);
  } catch (const std::exception&) {
    // The table object released what it could; nothing can be reported here.
  }
  if (!orphaned_) directory_.DetachCursor(this);
}

// Safe to call more than once: the second call returns at once because orphaned_ is already set.
void TDataCursor::OrphanFromDirectory() noexcept {
  if (orphaned_) return;
  // Saved first so that Raise can still name the database once the cursor no longer uses the
  // directory.
  orphaned_database_ = directory_.DatabaseName();
  try {
    CloseCursor(true);
  } catch (...) {
    // Closing gave the table object back even when its release failed.
  }
  // Runs again here so the state is cleared even when CloseCursor threw before reaching its own
  // call, for instance from FreeAllBlobs or ReleaseEditLock.
  ReleaseOpenState();
  table_ = nullptr;
  open_ = false;
  orphaned_ = true;
}

void TDataCursor::CheckNotOrphaned() const {
  // An orphaned cursor can never reopen; OpenCursor checks this before touching the directory.
  if (orphaned_) Raise(TARN_NOTINITIALIZED);
}

void TDataCursor::Raise(TErrorCode code) const {
  // Every cursor error carries the plain table name and the database name, taken from the saved
  // copy once orphaned.
  RaiseEngineError(code, table_name_, orphaned_ ? orphaned_database_ : directory_.DatabaseName());
}

void TDataCursor::CheckClosed() const {
  // The setters below may only change a closed cursor, because opening derives its state from
  // them.
  if (open_) Raise(TARN_TABLEOPEN);
}

// ---- settings -----------------------------------------------------------------------

void TDataCursor::SetTableName(std::string_view name) {
  CheckClosed();
  table_name_ = PlainTableName(name);
}

void TDataCursor::SetExclusive(bool value) {
  CheckClosed();
  exclusive_ = value;
}

void TDataCursor::SetReadOnly(bool value) {
  CheckClosed();
  // The requested value is kept apart because opening may force read_only_ to true, and
  // ReleaseOpenState restores read_only_ from the request.
  requested_read_only_ = read_only_ = value;
}

void TDataCursor::SetInMemory(bool value) {
  CheckClosed();
  in_memory_ = value;
}

void TDataCursor::SetPasswordCallback(TPasswordCallback callback) {
  CheckClosed();
  password_callback_ = std::move(callback);
}

const TFieldDesc& TDataCursor::FieldDescriptor(std::uint16_t number) const {
  // Field numbers are 1-based: with 3 fields, 3 maps to fields_[2], while 0 or 4 raises
  // TARN_OUTOFRANGE.
  if (number < 1 || number > fields_.size()) Raise(TARN_OUTOFRANGE);
  return fields_[number - 1];
}

std::uint16_t TDataCursor::KeyLength() const noexcept {
  return natural_ || index_ == nullptr ? 0 : static_cast<std::uint16_t>(index_->KeyLength());
}

std::size_t TDataCursor::BookmarkSize() const noexcept {
  // In natural order a bookmark is the 4-byte record number, otherwise the key bytes; a cursor
  // with no index and no natural order gives 0.
  return natural_ ? sizeof(std::int32_t) : KeyLength();
}

// ---- opening ------------------------------------------------------------------------

void TDataCursor::OpenCursor() {
  if (open_) return;
  CheckNotOrphaned();
  fields_.clear();
  // This sets open_, so any later failure has to close the table again, which the catch block
  // below does.
  OpenTableObject();
  // The first opener's check of the file headers takes the read lock; it
  // stays held until the cursor stands before its first record, so the open
  // checks the change counters once instead of once per step. It is let go
  // early where the open may wait for a person (a password) or must write
  // (rebuilding a recreated index).
  std::optional<TReadBracket> first_check;
  try {
    VerifyFiles(first_check);
    if (first_check && (NeedsPassword() || table_->IndexRecreated())) first_check->Leave();
    CheckPassword();
    LoadStructure();
    if (table_->IndexRecreated()) RebuildLiveRecordIndex();
    TAccess access(*this, false);
    Restartable([&] {
      access.Check();
      SelectIndex(idx::kPrimarySlot);
      // The index is selected first because ComputeRangeBounds reads natural_ and index_; the
      // bitmaps come last because they are built from the bounds.
      RecomputeRangeBounds();
      if (bitmap_mode_) BuildBitmaps();
    });
    access.Leave();
    // Runs while first_check may still be held, so the first positioning needs no fresh change
    // check.
    SetToBegin();
    if (first_check) first_check->Leave();
  } catch (...) {
    // Released before the close below, which may free the table object.
    first_check.reset();
    try {
      // Discards the table; a close error is swallowed so that `throw;` rethrows the open error.
      CloseCursor(true);
    } catch (const std::exception&) {
      // The open error is the one to report.
    }
    throw;
  }
}

void TDataCursor::OpenTableObject() {
  TDataTable* table = nullptr;
  const std::int32_t result =
      directory_.OpenTable(table_name_, table, exclusive_, shares_exclusive_, in_memory_, false);
  // A negative result is a negated error code: for example, -N raises code N.
  if (result < 0 || table == nullptr) Raise(static_cast<TErrorCode>(-result));
  table_ = table;
  open_ = true;
  read_only_ = requested_read_only_ || table->ReadOnly();
  no_locking_ = table->NoLocking();
  // Without locking the cursor cannot notice changes, so it is forced to read-only whatever was
  // requested.
  if (no_locking_) read_only_ = true;
}

void TDataCursor::VerifyFiles(std::optional<TReadBracket>& bracket) {
  TDataFile& data = table_->DataFile();
  TIndexFile& index = table_->IndexFile();
  // Only the sole cursor outside a transaction verifies the full headers, and it does so under a
  // read bracket handed back through the optional; any other opener only checks versions and
  // leaves the optional empty.
  if (table_->CursorCount() == 1 && !table_->InTransactionState()) {
    bracket.emplace(*table_, true);
    data.VerifyHeader();
    // A recreated index file holds only the system indexes until the
    // live-record index is rebuilt below.
    if (!table_->IndexRecreated()) index.VerifyHeader(data.Descriptors());
    if (table_->HasBlobs()) table_->BlobFile().VerifyHeader();
    return;
  }
  data.CheckVersion();
  index.CheckVersion();
  if (table_->HasBlobs()) table_->BlobFile().CheckVersion();
}

// True only for an encrypted file whose password is non-empty and not yet known to the session;
// OpenCursor uses it to release the read lock before CheckPassword may call back.
bool TDataCursor::NeedsPassword() const {
  const TDataFile& data = table_->DataFile();
  if (!data.Encrypted()) return false;
  const std::string password = data.Password();
  return !password.empty() && !directory_.Session().HasPassword(password);
}

void TDataCursor::CheckPassword() {
  const TDataFile& data = table_->DataFile();
  if (!data.Encrypted()) return;
  const std::string password = data.Password();
  if (password.empty()) return;
  const TDataSession& session = directory_.Session();
  // Each callback that returns true leads to a new check of the session; a missing callback, or
  // one that returns false, raises TARN_NOTSUFFTABLERIGHTS.
  while (!session.HasPassword(password)) {
    if (!password_callback_ || !password_callback_()) Raise(TARN_NOTSUFFTABLERIGHTS);
  }
}

void TDataCursor::LoadStructure() {
  const TDataFile& data = table_->DataFile();
  locale_ = {data.LanguageId(), data.SortId()};
  // Language id 0 needs no installed locale.
  if (locale_.language_id != 0 && !LocaleInstalled(locale_.language_id, locale_.sort_id)) {
    Raise(TARN_CANNOTLOADLDDRV);
  }
  record_size_ = data.RecordSize();
  // The change counters are taken as the baseline for ChangeTest before any data is read.
  TakeSnapshot();
  fields_ = data.Descriptors();
  for (TFieldDesc& field : fields_) {
    // For example, field "Amount" of table "Orders" becomes "Orders.Amount".
    field.qualified_name = table_name_ + "." + field.name;
    field.database_name = directory_.DatabaseName();
  }
  has_checks_ = tarn::HasValidityChecks(fields_);
  has_defaults_ = std::any_of(fields_.begin(), fields_.end(),
                              [](const TFieldDesc& f) { return !f.default_value.empty(); });
  has_auto_inc_ = std::any_of(fields_.begin(), fields_.end(),
                              [](const TFieldDesc& f) { return f.IsAutoInc(); });
  record_.assign(record_size_, 0);
  // The cursor owns its leaf page; SelectIndex later configures it to the current index's page
  // settings.
  leaf_ = std::make_unique<TPage>(&table_->IndexFile());
  slot_ = 1;
  position_ = 1;
  record_number_ = 0;
  range_active_ = false;
  // The default bounds, all 0x00 up to all 0xFF, match ClearRange, so a missing range covers every
  // key.
  low_key_.fill(0x00);
  high_key_.fill(0xFF);
  range_first_ = 1;
  range_last_ = table_->IndexFile().RecordCount();
  bitmap_mode_ = false;
  bof_ = eof_ = false;
  landed_after_ = false;
  needs_resync_ = false;
  changed_flag_ = false;
  edit_image_.clear();
  edit_record_ = 0;
  // Resync compares this baseline with the header to find out whether indexes were redefined.
  index_definitions_ = IndexDefinitions();
  new_keys_.resize(idx::kSlotCount);
  old_keys_.resize(idx::kSlotCount);
}

void TDataCursor::RebuildLiveRecordIndex() {
  TWriteBracket bracket(*table_);
  TIndexFile& index = table_->IndexFile();
  TDataFile& data = table_->DataFile();
  // Another cursor or process may have rebuilt it meanwhile.
  if (index.GetRoot(idx::kDeletedSlot) != 0) return;
  index.DeleteIndex(idx::kPrimarySlot, true);
  const TCursorIndex& live = IndexInfo(idx::kDeletedSlot);
  TIndexTree tree(index, idx::kDeletedSlot, live.Order(), nullptr);
  std::array<std::uint8_t, idx::kDeletedKeyLength> key{};
  std::int32_t live_count = 0;
  const std::int32_t slots = data.RecordCount();
  // Every record slot from 1 to RecordCount gets an entry, deleted ones too, keyed by its deleted
  // flag and auto-inc value; only live ones are counted. For example, 5 slots with 2 deleted give
  // 5 entries and a record count of 3.
  for (std::int32_t number = 1; number <= slots; ++number) {
    TRecordPin record = data.GetRecord(nullptr, number, TReadDirection::kForward, false, true);
    const bool deleted = record->Deleted();
    BuildLiveRecordKey(deleted ? 1 : 0, record->AutoInc(), key.data());
    record.Release();
    tree.InsertKey(key.data(), number);
    if (!deleted) ++live_count;
  }
  index.SetRecordCount(live_count);
  index_definitions_ = IndexDefinitions();
  if (exclusive_) {
    table_->MarkChanged(false, true, false);
  } else {
    table_->WriteBack(false, false, true, false, false);
  }
  // Taken after the write-back, so ChangeTest does not report the cursor's own rebuild as someone
  // else's change.
  TakeSnapshot();
  bracket.Leave();
}

// ---- closing ------------------------------------------------------------------------

void TDataCursor::CloseCursor(bool discard) {
  if (!open_) return;
  FreeAllBlobs(true);
  ReleaseEditLock();
  TDataTable* table = table_;
  // A failure from CloseTable is held until ReleaseOpenState has reset the cursor, so the cursor
  // is closed even when closing throws.
  std::exception_ptr error;
  std::int32_t result = 0;
  try {
    result = directory_.CloseTable(table, discard);
  } catch (...) {
    error = std::current_exception();
  }
  ReleaseOpenState();
  if (error) std::rethrow_exception(error);
  if (result < 0) Raise(static_cast<TErrorCode>(-result));
}

void TDataCursor::ReleaseOpenState() noexcept {
  blobs_.clear();
  spare_blob_.reset();
  nav_bitmap_.Empty();
  range_bitmap_.Empty();
  live_bitmap_.Empty();
  bitmap_mode_ = false;
  building_bitmaps_ = false;
  filters_.clear();
  range_active_ = false;
  range_first_ = range_last_ = 0;
  record_.clear();
  leaf_.reset();
  index_ = nullptr;
  index_lost_ = false;
  for (auto& cached : index_cache_) cached.reset();
  index_definitions_.clear();
  slot_ = 0;
  position_ = 0;
  record_number_ = 0;
  bof_ = eof_ = false;
  landed_after_ = false;
  locked_record_ = 0;
  changed_flag_ = false;
  edit_image_.clear();
  edit_record_ = 0;
  fields_.clear();
  record_size_ = 0;
  locale_ = {};
  has_checks_ = has_defaults_ = has_auto_inc_ = false;
  index_number_ = 0;
  index_name_.clear();
  natural_ = false;
  table_ = nullptr;
  open_ = false;
  // Restoring the requested value lets the next open derive read-only afresh from the table.
  read_only_ = requested_read_only_;
  no_locking_ = false;
}

// ---- cloning ------------------------------------------------------------------------

std::unique_ptr<TDataCursor> TDataCursor::CloneCursor() {
  if (!open_) Raise(TARN_NOCURRREC);
  TAccess access(*this, false);
  Restartable([&] { access.Check(); });
  auto clone = std::make_unique<TDataCursor>(directory_);
  clone->table_name_ = table_name_;
  clone->exclusive_ = exclusive_;
  // The clone opens with the shared-exclusive flag taken from this cursor's exclusive setting;
  // ChangeTest then keeps checking the counters for the clone.
  clone->shares_exclusive_ = exclusive_;
  clone->requested_read_only_ = clone->read_only_ = read_only_;
  clone->in_memory_ = in_memory_;
  clone->password_callback_ = password_callback_;
  clone->suppress_auto_inc_ = suppress_auto_inc_;
  clone->OpenCursor();
  // The index is set before the range because ApplyRange copies KeyLength bytes of the current
  // index, and both come before the filters and the position so the clone positions inside them.
  clone->SetIndexName(index_name_);
  if (range_active_) clone->ApplyRange(low_key_.data(), high_key_.data());
  clone->filter_plan_ = filter_plan_;
  CloneFiltersInto(*clone);
  // Cracks are copied as cracks, a cursor with no current record stays without one, and otherwise
  // the clone moves to this cursor's record.
  if (bof_ || eof_) {
    if (bof_ && eof_) {
      TAccess clone_access(*clone, false);
      clone->Restartable([&] {
        clone_access.Check();
        clone->NoCurrent();
      });
    } else if (bof_) {
      clone->SetToBegin();
    } else {
      clone->SetToEnd();
    }
  } else {
    clone->SetToCursor(*this);
  }
  access.Leave();
  return clone;
}

// ---- index selection ------------------------------------------------------------------

const TCursorIndex& TDataCursor::IndexInfo(int slot) {
  // A bad slot makes at() throw; each slot's description is loaded lazily, once, until the cache
  // is reset.
  std::unique_ptr<TCursorIndex>& cached = index_cache_.at(static_cast<std::size_t>(slot));
  if (!cached) cached = TCursorIndex::Load(table_->IndexFile(), slot, fields_, locale_);
  return *cached;
}

std::vector<std::uint8_t> TDataCursor::IndexDefinitions() const {
  // The defining bytes of every descriptor (name up to the key field
  // numbers, the no-counts flag), the secondary count and the
  // primary-index-absent flag; page numbers change with every split and
  // are left out.
  const auto& header = table_->IndexFile().HeaderBytes();
  std::vector<std::uint8_t> definitions;
  // Each slot contributes kDescRoot bytes plus its no-counts flag, and the header adds 2 bytes.
  definitions.reserve(idx::kSlotCount * (idx::kDescRoot + 1) + 2);
  for (int slot = 0; slot < idx::kSlotCount; ++slot) {
    const std::uint8_t* desc = header.data() + idx::kHdrDescriptors + idx::kDescSize * slot;
    definitions.insert(definitions.end(), desc, desc + idx::kDescRoot);
    definitions.push_back(desc[idx::kDescNoCounts]);
  }
  definitions.push_back(header[idx::kHdrSecondaryCount]);
  definitions.push_back(header[idx::kHdrPrimaryAbsent]);
  return definitions;
}

void TDataCursor::ReloadIndexInfo() {
  // The index definitions changed under the cursor (another cursor or
  // process redefined indexes): describe the current index anew.
  for (auto& cached : index_cache_) cached.reset();
  index_ = nullptr;
  // While this flag is set, a throw from SelectIndex leaves Resync to retry through its
  // index_lost_ branch.
  index_lost_ = true;
  index_definitions_ = IndexDefinitions();
  SelectIndex(index_number_);
  index_lost_ = false;
}

void TDataCursor::SelectIndex(int slot) {
  const TIndexFile& file = table_->IndexFile();
  // With no primary index the cursor runs in natural order and always uses bitmap mode; an index
  // uses bitmap mode only while a filter is active.
  if (slot == idx::kPrimarySlot && file.PrimaryIndexAbsent()) {
    index_ = nullptr;
    natural_ = true;
    index_number_ = idx::kPrimarySlot;
    index_name_.clear();
    SetBitmapMode(true);
    return;
  }
  const TCursorIndex& info = IndexInfo(slot);
  index_ = &info;
  natural_ = false;
  index_number_ = slot;
  index_name_ = info.Name();
  // The leaf is reconfigured only when the page settings differ.
  if (!(leaf_->Settings() == info.PageSettings())) leaf_->Configure(info.PageSettings());
  SetBitmapMode(AnyActiveFilter());
}

void TDataCursor::SetIndexName(std::string_view name) {
  if (!open_) Raise(TARN_NOCURRREC);
  if (SameTextIgnoringCase(name, index_name_)) return;
  // The record image, cracks and record number are captured before the switch, so the same record
  // can be found again in the new index.
  const std::vector<std::uint8_t> image = record_;
  const bool was_bof = bof_;
  const bool was_eof = eof_;
  const std::int32_t was_record = CurrentRecordNumber();
  TAccess access(*this, true);
  Restartable([&] {
    access.Check();
    // The range is always dropped, because its bound keys are in the old index's key format.
    range_active_ = false;
    low_key_.fill(0x00);
    high_key_.fill(0xFF);
    range_first_ = 1;
    range_last_ = table_->IndexFile().RecordCount();
    const int slot = table_->IndexFile().FindIndexByName(name);
    if (slot < 0) {
      // The range is gone; the filter bitmaps must not keep its bounds.
      RecomputeRangeBounds();
      if (bitmap_mode_) BuildBitmaps();
      RaiseIndexError(TARN_INVALIDINDEXNAME, name, table_name_, directory_.DatabaseName());
    }
    // Until the cursor has found its record in the new index it stands
    // nowhere, so a re-synchronisation meanwhile cannot misread the old
    // index's leaf.
    NoCurrent();
    SelectIndex(slot);
    RecomputeRangeBounds();
    if (bitmap_mode_) BuildBitmaps();
    // Cracks are restored as cracks; otherwise natural order seeks the old record number and an
    // index seeks the key built from the saved image.
    if (was_bof || was_eof) {
      if (was_bof && was_eof) {
        NoCurrent();
      } else {
        GoToCrack(was_bof);
      }
    } else if (natural_) {
      SeekRecordNumber(was_record, true);
    } else {
      std::array<std::uint8_t, kMaxKeyBytes> key{};
      index_->BuildKey(image.data(), key.data());
      SeekKey(key.data(), true, false);
    }
    ReadCurrentRecord(true);
  });
  access.Leave();
}

}  // namespace tarn
