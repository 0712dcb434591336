/*
 * Implements the engine dataset over one TDataCursor, which it creates through the CreateHandle
 * hook while the cursor open reason is held. Opening maps the cursor's field descriptions to field
 * definitions, computes the record buffer layout from the record, calculated-field and bookmark
 * sizes, and registers the filters. The base dataset's record, edit and bookmark calls then become
 * cursor calls on those buffers, and engine statuses become results or raised errors.
 * CurrentRecordBuffer picks the buffer that field reads and writes use for each dataset state,
 * which also covers block reads, keys, filters and old values. TTarnDBDataSet counts open reasons
 * in a bit mask and holds its database from the first reason set until the last is cleared.
 */
#include "engine/components/tarn_dataset.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/components/field_types.h"
#include "engine/components/tarn_blob_stream.h"
#include "engine/lib/component_messages.h"
#include "engine/storage/record_values.h"
#include "engine/table/data_directory.h"

namespace tarn {
namespace {

// Four bytes of record number plus one bookmark-flag byte.
constexpr std::size_t kInfoSize = 5;  // int32 record number, bookmark flag

}  // namespace

TTarnDataSet::TTarnDataSet() = default;

TTarnDataSet::~TTarnDataSet() = default;

std::string TTarnDataSet::DatabaseNameForErrors() const {
  // Empty while closed, since the name comes from the cursor's directory.
  return cursor_ != nullptr ? cursor_->Directory().DatabaseName() : std::string();
}

void TTarnDataSet::RaiseForStatus(TErrorCode code) const {
  RaiseEngineError(code, TableNameForErrors(), DatabaseNameForErrors());
}

// ---- opening and closing --------------------------------------------------------------

void TTarnDataSet::OpenCursor() {
  // The reason is taken before the handle exists, so a TTarnDBDataSet holds its database while the
  // cursor is created; any failure below destroys the handle and drops the reason again.
  OpenReason(kReasonCursor);
  try {
    cursor_ = CreateHandle();
    if (cursor_ == nullptr) DatabaseError(messages::kTableHandleError);
    InitFieldDefs();
  } catch (...) {
    DestroyHandle();
    CloseReason(kReasonCursor);
    throw;
  }
}

void TTarnDataSet::InitFieldDefs() {
  if (cursor_ != nullptr) FieldDefsFrom(cursor_->FieldDescs());
}

void TTarnDataSet::FieldDefsFrom(const std::vector<TFieldDesc>& descs) {
  std::vector<TFieldDef>& defs = FieldDefs();
  defs.clear();
  for (const TFieldDesc& desc : descs) {
    if (desc.hidden) continue;
    const TFieldTypeMapping mapping = MapEngineField(desc);
    if (!mapping.defined) continue;
    TFieldDef def;
    def.name = desc.name;
    // Numbers a clashing name until it is free: if "Name" is taken it becomes "Name_1", and if
    // that is taken too, "Name_2"; each try starts again from the engine name.
    for (int n = 1;
         std::any_of(defs.begin(), defs.end(),
                     [&](const TFieldDef& other) { return SameText(other.name, def.name); });
         ++n) {
      def.name = desc.name + "_" + std::to_string(n);
    }
    def.data_type = mapping.type;
    def.size = mapping.size;
    def.precision = mapping.precision;
    def.required = desc.required;
    def.field_no = desc.number;
    // data_size is the engine's byte size for the value, kept apart from the mapped size of the
    // definition.
    def.data_size = static_cast<int>(FieldValueSize(desc));
    defs.push_back(std::move(def));
  }
}

void TTarnDataSet::InternalOpen() {
  record_size_ = cursor_->RecordSize();
  can_modify_ = !cursor_->ReadOnly();
  ReadIndexInfo();
  for (const auto& field : Fields()) {
    if (field->FieldKind() != TFieldKind::fkData) continue;
    const TFieldDesc& desc = cursor_->FieldDescriptor(static_cast<std::uint16_t>(field->FieldNo()));
    if (AutoDisplayLabels && !desc.description.empty()) field->SetDisplayLabel(desc.description);
    field->SetOrigin(desc.qualified_name);
    // An auto-increment field is read-only unless the cursor suppresses auto-increment.
    if (desc.IsAutoInc() && !cursor_->AutoIncSuppressed()) field->SetReadOnly(true);
  }
  // The layout needs record_size_, read above, and the calculated-field size, known once the
  // fields exist.
  LayOutBuffers();
  cursor_->SetReadAheadHint(0);
  cursor_->SetToBegin();
  AfterOpenHook();
  // Filters are registered last, after the cursor is positioned at the start.
  RegisterFilters();
}

void TTarnDataSet::LayOutBuffers() {
  bookmark_size_ = cursor_->BookmarkSize();
  // Example: record size 100, calculated fields 12 bytes, bookmark 8 bytes give info at 112,
  // bookmark at 117 and 125-byte buffers.
  info_offset_ = record_size_ + static_cast<std::size_t>(CalcFieldsSize());
  bookmark_offset_ = info_offset_ + kInfoSize;
  buffer_size_ = bookmark_offset_ + bookmark_size_;
  old_values_.assign(buffer_size_, 0);
  for (auto& key : key_buffers_) {
    // Each key buffer has 8 bytes past the record image; the byte at record size holds the number
    // of key fields given.
    key.assign(record_size_ + 8u, 0);
    cursor_->InitRecord(key.data());
  }
}

void TTarnDataSet::ReadIndexInfo() {
  index_info_ = cursor_ != nullptr ? cursor_->CurrentIndexInfo() : TCurrentIndexInfo{};
}

void TTarnDataSet::DestroyHandle() noexcept {
  if (cursor_ == nullptr) return;
  try {
    cursor_->CloseCursor(true);
  } catch (...) {
    // The cursor frees what it holds in its destructor as well.
  }
  // The handle is released even when closing it raised.
  cursor_.reset();
}

void TTarnDataSet::CloseCursor() noexcept {
  // Filters are dropped while the cursor still exists, because DropFilters calls it; the reason is
  // cleared last so the database is let go only after the cursor.
  DropFilters();
  SetBlockReadSize(0);
  old_values_.clear();
  for (auto& key : key_buffers_) key.clear();
  key_buffer_ = nullptr;
  FreeLookupCursor();
  DestroyHandle();
  index_info_ = {};
  CloseReason(kReasonCursor);
}

// ---- filters --------------------------------------------------------------------------

void TTarnDataSet::SetFilter(std::string text) {
  // Setting the same text again does nothing; a change while open needs browse mode, rebuilds both
  // filters and moves to the first record.
  if (text == filter_text_) return;
  filter_text_ = std::move(text);
  if (cursor_ != nullptr && Active()) {
    CheckBrowseMode();
    DropFilters();
    RegisterFilters();
    First();
  }
}

void TTarnDataSet::SetFiltered(bool value) {
  if (value == filtered_) return;
  filtered_ = value;
  if (cursor_ != nullptr && Active()) {
    CheckBrowseMode();
    DropFilters();
    RegisterFilters();
    First();
  }
}

void TTarnDataSet::RegisterFilters() {
  // Both filters are created whenever their text or handler exists, so FindRecord can use them
  // while Filtered is off; they only act once activated.
  if (!filter_text_.empty()) expression_filter_ = cursor_->AddFilter(filter_text_, FilterOptions);
  if (OnFilterRecord) {
    callback_filter_ = cursor_->AddFilter(
        [](void* owner, TDataCursor&, const std::uint8_t* image, std::int32_t) {
          auto& self = *static_cast<TTarnDataSet*>(owner);
          bool accept = true;
          // The callback points field reads at the candidate image by switching to the filter
          // state, and puts state and buffer back on both the normal and the raising path.
          const TDataSetState previous = self.State();
          self.SetFilterBuffer(image);
          self.SetTempState(TDataSetState::dsFilter);
          try {
            self.OnFilterRecord(self, accept);
          } catch (...) {
            self.SetTempState(previous);
            self.SetFilterBuffer(nullptr);
            throw;
          }
          self.SetTempState(previous);
          self.SetFilterBuffer(nullptr);
          return accept;
        },
        this);
  }
  if (filtered_) {
    if (expression_filter_ != nullptr) cursor_->ActivateFilter(expression_filter_);
    if (callback_filter_ != nullptr) cursor_->ActivateFilter(callback_filter_);
  }
}

void TTarnDataSet::DropFilters() noexcept {
  if (cursor_ != nullptr) {
    try {
      if (expression_filter_ != nullptr) cursor_->DropFilter(expression_filter_);
      if (callback_filter_ != nullptr) cursor_->DropFilter(callback_filter_);
    } catch (...) {
      // The cursor drops every filter when it closes.
    }
  }
  expression_filter_ = nullptr;
  callback_filter_ = nullptr;
}

bool TTarnDataSet::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  if (!restart) InternalSetToRecord(ActiveBuffer());
  // While Filtered is off, the filters are turned on just for this search and off again
  // afterwards, also when the search raises; while on, they are already active.
  const bool activate = !filtered_;
  if (activate) {
    if (expression_filter_ != nullptr) cursor_->ActivateFilter(expression_filter_);
    if (callback_filter_ != nullptr) cursor_->ActivateFilter(callback_filter_);
  }
  TErrorCode status = TARN_NONE;
  try {
    if (go_forward) {
      if (restart) cursor_->SetToBegin();
      status = cursor_->GetNextRecord(nullptr);
    } else {
      if (restart) cursor_->SetToEnd();
      status = cursor_->GetPriorRecord(nullptr);
    }
  } catch (...) {
    if (activate) cursor_->DeactivateFilter();
    throw;
  }
  if (activate) cursor_->DeactivateFilter();
  // With no match the method returns false with no resync and no after-scroll event.
  if (status != TARN_NONE) return false;
  Resync();
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterScroll();
  return true;
}

// ---- records --------------------------------------------------------------------------------

TGetResult TTarnDataSet::GetRecord(std::uint8_t* buffer, TGetMode mode, bool check) {
  if (cursor_ == nullptr) return TGetResult::grError;
  TErrorCode status = TARN_NONE;
  std::int32_t number = 0;
  // gmNext reads forward, gmPrior backward, any other mode rereads the current record.
  const int direction = mode == TGetMode::gmNext ? 1 : (mode == TGetMode::gmPrior ? -1 : 0);
  try {
    // The cursor writes the record image at the buffer start and the position record at
    // bookmark_offset_; the info area is filled below.
    status = cursor_->FetchRecord(direction, buffer, number, buffer + bookmark_offset_);
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception&) {
    if (check) throw;
    return TGetResult::grError;
  }
  if (status == TARN_BOF) return TGetResult::grBOF;
  if (status == TARN_EOF) return TGetResult::grEOF;
  if (status != TARN_NONE) {
    if (check) RaiseForStatus(status);
    return TGetResult::grError;
  }
  std::memcpy(buffer + info_offset_, &number, sizeof number);
  buffer[info_offset_ + 4] = static_cast<std::uint8_t>(TBookmarkFlag::bfCurrent);
  GetCalcFields(buffer);
  return TGetResult::grOK;
}

void TTarnDataSet::InternalFirst() { cursor_->SetToBegin(); }
void TTarnDataSet::InternalLast() { cursor_->SetToEnd(); }

void TTarnDataSet::InternalSetToRecord(std::uint8_t* buffer) {
  if (buffer == nullptr) return;
  // A record not yet posted has no position in the cursor, so there is nothing to move to.
  if (buffer[info_offset_ + 4] == static_cast<std::uint8_t>(TBookmarkFlag::bfInserted)) return;
  // A record that is gone puts the cursor on the one that followed it; the
  // edit or delete that follows then reports the change.
  if (!cursor_->SetToBookmark(buffer + bookmark_offset_, false)) {
    cursor_->SetToBookmark(buffer + bookmark_offset_, true);
  }
}

void TTarnDataSet::InternalInitRecord(std::uint8_t* buffer) {
  cursor_->InitRecord(buffer);
  // Number -1 and the inserted flag mark a new record: RecNo reports -1 and InternalSetToRecord
  // skips it.
  const std::int32_t number = -1;
  std::memcpy(buffer + info_offset_, &number, sizeof number);
  buffer[info_offset_ + 4] = static_cast<std::uint8_t>(TBookmarkFlag::bfInserted);
}

void TTarnDataSet::InternalEdit() {
  std::uint8_t* buffer = ActiveBuffer();
  const TErrorCode status = cursor_->GetCurRecord(buffer, true);
  if (status != TARN_NONE) RaiseForStatus(status);
  // The whole buffer, calculated area and info included, is kept as the old-value image for the
  // old-value state.
  std::memcpy(old_values_.data(), buffer, buffer_size_);
}

void TTarnDataSet::InternalPost() {
  std::uint8_t* buffer = ActiveBuffer();
  // Only the edit state modifies an existing record; any other state reaching a post appends.
  if (State() == TDataSetState::dsEdit) {
    cursor_->ModifyRecord(buffer, true);
  } else {
    cursor_->AppendRecord(buffer);
  }
  // The blob values written are stored now; their working copies go.
  ReleaseBlobs(buffer);
}

void TTarnDataSet::InternalDelete() { cursor_->DeleteRecord(ActiveBuffer()); }

void TTarnDataSet::ReleaseBlobs(std::uint8_t* buffer) noexcept {
  if (buffer == nullptr || cursor_ == nullptr) return;
  for (const TFieldDesc& desc : cursor_->FieldDescs()) {
    if (!desc.IsBlob()) continue;
    try {
      bool is_null = true;
      std::int32_t handle = 0;
      cursor_->GetField(desc.number, buffer, is_null, reinterpret_cast<std::uint8_t*>(&handle));
      // Only a negative handle value is freed; an error on one field is swallowed so the remaining
      // blob fields are still released.
      if (handle < 0) cursor_->FreeBlob(desc.number, buffer);
    } catch (...) {
      // A blob handle that is already gone needs no release.
    }
  }
}

void TTarnDataSet::InternalCancel() {
  // Only an edit has a cursor record to cancel; a canceled insert only has its blob copies to
  // release.
  if (State() == TDataSetState::dsEdit) cursor_->CancelRecord();
  ReleaseBlobs(ActiveBuffer());
}

void TTarnDataSet::InternalRefresh() { cursor_->Refresh(); }

void TTarnDataSet::InternalGotoBookmark(const std::uint8_t* bookmark) {
  // An exact match is required; a missing record raises TARN_RECNOTFOUND.
  if (!cursor_->SetToBookmark(bookmark, false)) RaiseForStatus(TARN_RECNOTFOUND);
}

bool TTarnDataSet::InternalBookmarkValid(const std::uint8_t* bookmark) {
  // Validity is tested by positioning the cursor on the bookmark; closed means invalid.
  return cursor_ != nullptr && cursor_->SetToBookmark(bookmark, false);
}

int TTarnDataSet::InternalCompareBookmarks(const std::uint8_t* a, const std::uint8_t* b) const {
  return cursor_->CompareBookmarks(a, b);
}

TBookmark TTarnDataSet::BookmarkOf(const std::uint8_t* buffer) const {
  // The bookmark is the bookmark_size_ bytes of the position-record area.
  return TBookmark(buffer + bookmark_offset_, buffer + bookmark_offset_ + bookmark_size_);
}

void TTarnDataSet::DoOnNewRecord() {
  std::uint8_t* buffer = ActiveBuffer();
  if (CopyOnAppend) {
    // With CopyOnAppend the new record starts as a clone of the current one, which also becomes
    // the old-value image; if the clone fails the record starts empty and the old values stay as
    // they were.
    const TErrorCode status = cursor_->CloneCurRecord(buffer);
    if (status == TARN_NONE) {
      std::memcpy(old_values_.data(), buffer, buffer_size_);
    } else {
      cursor_->InitRecord(buffer);
    }
  } else {
    // Without copying, the old values become an empty record image.
    std::fill(old_values_.begin(), old_values_.end(), std::uint8_t{0});
    cursor_->InitRecord(old_values_.data());
  }
  TDataSet::DoOnNewRecord();
}

int TTarnDataSet::RecNo() const {
  const std::uint8_t* buffer =
      State() == TDataSetState::dsCalcFields ? calc_buffer_ : ActiveBuffer();
  if (buffer == nullptr || cursor_ == nullptr) return 0;
  std::int32_t number = 0;
  std::memcpy(&number, buffer + info_offset_, sizeof number);
  return number;
}

void TTarnDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  // Moving to the current record number does nothing, not even scroll events.
  if (value == RecNo()) return;
  DoBeforeScroll();
  cursor_->SetToRecNo(value);
  Resync();
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterScroll();
}

int TTarnDataSet::RecordCount() { return cursor_ != nullptr ? cursor_->GetRecordCount() : 0; }

// ---- index switching ------------------------------------------------------------------------

void TTarnDataSet::SwitchToIndex(const std::string& index_name) {
  CheckBrowseMode();
  // A range belongs to the old index, so it is reset before the switch; the cursor is put on the
  // active record first so the new index starts from it.
  if (cursor_->RangeActive()) cursor_->ResetRange();
  InternalSetToRecord(ActiveBuffer());
  cursor_->SetIndexName(index_name);
  index_info_ = {};
  try {
    // The new index can have another bookmark size, so buffers are laid out and reallocated again;
    // if that fails the dataset is closed rather than left with buffers of the wrong size.
    LayOutBuffers();
    ReallocateBuffers();
  } catch (...) {
    Close();
    throw;
  }
  ReadIndexInfo();
  // The active record's position record is that of the old index.
  Resync();
}

// ---- field data -----------------------------------------------------------------------------

std::uint8_t* TTarnDataSet::CurrentRecordBuffer() {
  switch (State()) {
    case TDataSetState::dsBrowse:
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue:
      // While a block read is under way in browse state, fields read the current block record:
      // record 3 with a 100-byte record size starts at byte 300. Block records are bare images,
      // without the calculated-field area.
      if (block_capacity_ > 0 && block_count_ > 0 && State() == TDataSetState::dsBrowse) {
        return block_.data() + static_cast<std::size_t>(block_index_) * record_size_;
      }
      return ActiveBuffer();
    case TDataSetState::dsSetKey:
      return key_buffer_ != nullptr && !key_buffer_->empty() ? key_buffer_->data() : nullptr;
    case TDataSetState::dsCalcFields:
      return calc_buffer_;
    case TDataSetState::dsFilter:
      return filter_buffer_;
    case TDataSetState::dsOldValue:
      return old_values_.empty() ? nullptr : old_values_.data();
    default:
      return nullptr;
  }
}

void TTarnDataSet::ReadRecordImage(const std::uint8_t* image, const std::function<void()>& reader) {
  CheckActive();
  // The filter state reads fields from a bare record image, which is what
  // an image from another cursor is.
  struct Restore {
    TTarnDataSet& dataset;
    std::uint8_t* buffer;
    TDataSetState state;
    // Restores the filter buffer and state on scope exit, so they come back also when reader
    // raises.
    ~Restore() {
      dataset.filter_buffer_ = buffer;
      dataset.SetTempState(state);
    }
  } restore{*this, filter_buffer_, SetTempState(TDataSetState::dsFilter)};
  SetFilterBuffer(image);
  reader();
}

bool TTarnDataSet::GetFieldData(const TField& field, std::uint8_t* value) {
  std::uint8_t* buffer = CurrentRecordBuffer();
  if (buffer == nullptr || cursor_ == nullptr) return false;
  if (field.FieldKind() == TFieldKind::fkData) {
    bool is_null = true;
    std::vector<std::uint8_t> scratch;
    if (value == nullptr) {
      // With no destination, an at least 8-byte scratch area takes the value so the call still
      // answers whether the field is null.
      scratch.resize(static_cast<std::size_t>(std::max(field.DataSize(), 8)));
      value = scratch.data();
    }
    cursor_->GetField(static_cast<std::uint16_t>(field.FieldNo()), buffer, is_null, value);
    return !is_null;
  }
  // Keys, filter tests and block records are record images alone, without
  // the calculated-field area.
  if (State() == TDataSetState::dsSetKey || State() == TDataSetState::dsFilter) return false;
  if (block_capacity_ > 0 && block_count_ > 0 && State() == TDataSetState::dsBrowse) return false;
  // Each calculated field's slot in the calculated area is a has-value byte followed by the value.
  const std::uint8_t* slot = buffer + record_size_ + field.Offset();
  if (slot[0] == 0) return false;
  if (value != nullptr) std::memcpy(value, slot + 1, static_cast<std::size_t>(field.DataSize()));
  return true;
}

void TTarnDataSet::SetFieldData(TField& field, const std::uint8_t* value) {
  const TDataSetState state = State();
  switch (state) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsSetKey:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsFilter:
    case TDataSetState::dsNewValue:
    case TDataSetState::dsInternalCalc:
      break;
    default:
      DatabaseError(messages::kNotEditing);
  }
  if (state == TDataSetState::dsSetKey) {
    bool in_index = false;
    // Checks whether the field is one of the current index's key fields.
    for (int i = 0; i < index_info_.field_count; ++i) {
      in_index = in_index || index_info_.fields[static_cast<std::size_t>(i)] == field.FieldNo();
    }
    // In the set-key state only data fields of the index qualify; with index fields 2 and 5, field
    // 3 is refused. An index with no fields listed accepts any data field.
    if (field.FieldKind() != TFieldKind::fkData || (index_info_.field_count > 0 && !in_index)) {
      DatabaseError(messages::kFieldNotInIndex, field.DisplayName());
    }
  }
  std::uint8_t* buffer = CurrentRecordBuffer();
  if (buffer == nullptr) DatabaseError(messages::kNotEditing);
  if (field.FieldKind() != TFieldKind::fkData) {
    // A filter test's buffer is a record image alone.
    if (state == TDataSetState::dsFilter) DatabaseError(messages::kNotEditing);
    std::uint8_t* slot = buffer + record_size_ + field.Offset();
    // Null clears the has-value byte and zeroes the value bytes.
    slot[0] = value != nullptr ? 1 : 0;
    if (value != nullptr) {
      std::memcpy(slot + 1, value, static_cast<std::size_t>(field.DataSize()));
    } else {
      std::memset(slot + 1, 0, static_cast<std::size_t>(field.DataSize()));
    }
  } else {
    if (state == TDataSetState::dsCalcFields) DatabaseError(messages::kNotEditing);
    // Read-only fields still accept keys and filter-state writes, which change no stored record.
    if (field.ReadOnly() && state != TDataSetState::dsSetKey && state != TDataSetState::dsFilter) {
      DatabaseError(messages::kFieldReadOnly, field.DisplayName());
    }
    // The validator runs before the value reaches the record, so raising from it leaves the record
    // unchanged.
    if (field.OnValidate) field.OnValidate(field);
    cursor_->PutField(static_cast<std::uint16_t>(field.FieldNo()), buffer, value);
  }
  // Calculated, filter and new-value writes raise no events; a key write raises the field event
  // but does not mark the record modified.
  if (state != TDataSetState::dsCalcFields && state != TDataSetState::dsFilter &&
      state != TDataSetState::dsNewValue) {
    if (state != TDataSetState::dsSetKey) SetModified(true);
    DataEvent(TDataEvent::deFieldChange, &field);
  }
}

void TTarnDataSet::BlobFieldChanged(TField& field) {
  SetModified(true);
  DataEvent(TDataEvent::deFieldChange, &field);
}

void TTarnDataSet::ClearCalcFields(std::uint8_t* buffer) {
  if (buffer == nullptr) return;
  std::memset(buffer + record_size_, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

std::unique_ptr<TBlobStream> TTarnDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  return std::make_unique<TTarnBlobStream>(field, mode);
}

// ---- block reads
// ---------------------------------------------------------------------------------

void TTarnDataSet::SetBlockReadSize(int records) {
  // Any value below 1 ends block reading, frees the block and resets the cursor's read-ahead hint.
  if (records < 1) {
    block_.clear();
    block_.shrink_to_fit();
    block_capacity_ = block_count_ = block_index_ = 0;
    if (cursor_ != nullptr) cursor_->SetReadAheadHint(0);
    return;
  }
  CheckActive();
  // At the end there is nothing to read, so no block is set up.
  if (Eof()) return;
  // The int maximum means as many records as fit in 65536 bytes, which avoids the multiply: with
  // 200-byte records that is 327. Ten records give 2000 bytes and a capacity of 10; a record over
  // 65536 bytes still gets a capacity of 1.
  const std::size_t bytes = records == std::numeric_limits<int>::max()
                                ? 65536u
                                : static_cast<std::size_t>(records) * record_size_;
  block_capacity_ = static_cast<int>(std::max<std::size_t>(bytes / record_size_, 1));
  block_.assign(static_cast<std::size_t>(block_capacity_) * record_size_, 0);
  // The block starts with the current record.
  InternalSetToRecord(ActiveBuffer());
  // Stepping back one record makes the forward block read start with the current record.
  cursor_->GetPriorRecord(nullptr);
  ReadBlock();
}

bool TTarnDataSet::ReadBlock() {
  std::int32_t count = 0;
  const TErrorCode status = cursor_->GetNextRecords(block_.data(), block_capacity_, count);
  // TARN_EOF only means the block ran short; any other failing status raises.
  if (status != TARN_NONE && status != TARN_EOF) RaiseForStatus(status);
  block_count_ = count;
  block_index_ = 0;
  // A block filled below capacity reached the end, so BlockReadNext reads no further block after
  // it.
  block_short_ = count < block_capacity_;
  return count > 0;
}

bool TTarnDataSet::BlockReadNext() {
  // Without a block this is a plain Next, true until the end.
  if (block_capacity_ == 0) {
    Next();
    return !Eof();
  }
  if (block_index_ + 1 < block_count_) {
    ++block_index_;
  } else if (block_short_ || !ReadBlock()) {
    block_count_ = 0;
    SetBlockReadSize(0);
    Last();
    return false;
  }
  DataEvent(TDataEvent::deRecordChange);
  return true;
}

// ---- database binding
// -------------------------------------------------------------------------------

TTarnDBDataSet::~TTarnDBDataSet() { ReleaseDatabase(); }

void TTarnDBDataSet::SetDatabaseName(std::string_view name) {
  // Refused while a database is held, then while the dataset is active; the name is stored with
  // slashes turned into backslashes.
  if (database_ != nullptr) DatabaseError(messages::kDatabaseOpen);
  CheckInactive();
  database_name_ = BackslashName(name);
}

void TTarnDBDataSet::SetSessionName(std::string_view name) {
  CheckInactive();
  session_name_ = std::string(name);
}

TTarnSession& TTarnDBDataSet::DBSession() const {
  // The held database's session while one is held, else the session looked up by name.
  return database_ != nullptr ? database_->Session() : TarnSessions().GetSession(session_name_);
}

void TTarnDBDataSet::OpenReason(int reason) {
  // Each reason is one bit: reasons 0 and 4 give 0x11. Setting a reason already set does nothing.
  const auto bit = static_cast<std::uint16_t>(1u << reason);
  if ((reasons_ & bit) != 0) return;
  // Only the first reason opens the database through the session and adds this dataset to its
  // list.
  if (reasons_ == 0) {
    TTarnSession& session = TarnSessions().GetSession(session_name_);
    TTarnDatabase& database = session.OpenDatabase(database_name_);
    database.datasets_.push_back(this);
    database_ = &database;
  }
  reasons_ = static_cast<std::uint16_t>(reasons_ | bit);
}

void TTarnDBDataSet::CloseReason(int reason) noexcept {
  const auto bit = static_cast<std::uint16_t>(1u << reason);
  // Clearing an unset reason does nothing; the database is let go only when the last reason is
  // cleared.
  if ((reasons_ & bit) == 0) return;
  reasons_ = static_cast<std::uint16_t>(reasons_ & ~bit);
  if (reasons_ != 0 || database_ == nullptr) return;
  TTarnDatabase* database = std::exchange(database_, nullptr);
  auto& list = database->datasets_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // The dataset is removed from the database's list before the session is asked to close the
  // database.
  database->Session().CloseDatabase(*database);
}

void TTarnDBDataSet::ReleaseDatabase() noexcept {
  if (Active()) {
    try {
      // A failing Close is swallowed so the dataset still drops its database.
      Close();
    } catch (...) {
      // Closing a dataset whose database goes away must not stop the rest.
    }
  }
  // Unregisters without asking the session to close the database, and zeroes the reasons so no
  // later CloseReason finds a database to release.
  if (database_ != nullptr) {
    auto& list = database_->datasets_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    database_ = nullptr;
  }
  reasons_ = 0;
}

}  // namespace tarn
