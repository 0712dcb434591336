/*
 * Implements the generic dataset's state machine over three equal-size record buffers: the active
 * record, a fetch target that is swapped in only when a read succeeds, and a copy saved before an
 * insert or edit so Cancel can restore it. Moving, editing, posting and deleting wrap the
 * subclass's Internal* calls in the Before/After notifications and broadcast a DataEvent to the
 * data sources. The flags has_record_, bof_, eof_ and cursor_off_ are shared by all moves, and
 * SyncCursor puts the subclass cursor back on the active record before a move or change that
 * follows a missed fetch. Search and blob access raise unless a subclass overrides them.
 */
#include "engine/components/dataset.h"

#include <algorithm>

namespace tarn {
namespace {

// Bytes one calculated field takes: string types their size plus one (size 20 gives 21), byte
// types their size but at least 1, the small types 2, the integer, date and time types 4, and any
// other type 8.
int CalcDataSize(TFieldType type, int size) {
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
      return size + 1;
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean:
      return 2;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
      return 4;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
      return std::max(size, 1);
    default:
      return 8;
  }
}

}  // namespace

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
  // The loop runs over a copy, so it stays valid if detaching a source takes it out of sources_
  // through RemoveDataSource.
  for (TDataSource* source : std::vector<TDataSource*>(sources_)) source->SetDataSet(nullptr);
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(kDataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(kDataSetOpen);
}

void TDataSet::SetState(TDataSetState state) {
  // Only SetState tells the links of a new state. Setting the same state again sends nothing, and
  // leaving insert state clears the appending flag.
  if (state_ == state) return;
  if (state != TDataSetState::dsInsert) appending_ = false;
  state_ = state;
  DataEvent(TDataEvent::deUpdateState);
}

void TDataSet::DataEvent(TDataEvent event, TField* field) {
  // While controls are disabled, events are not queued, only remembered as pending. EnableControls
  // then replays a state change and a dataset change in their place.
  if (disable_count_ > 0) {
    event_pending_ = true;
    return;
  }
  for (TDataSource* source : std::vector<TDataSource*>(sources_)) {
    // A disabled source still receives deUpdateState, so it always knows whether the dataset is
    // open.
    if (source->Enabled() || event == TDataEvent::deUpdateState) source->DataEvent(event, field);
  }
}

void TDataSet::AddDataSource(TDataSource* source) { sources_.push_back(source); }

void TDataSet::RemoveDataSource(TDataSource* source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void TDataSet::DisableControls() { ++disable_count_; }

void TDataSet::EnableControls() {
  // An unbalanced call is ignored. Only the call that brings the count back to zero replays, and
  // it sends two events however many were swallowed.
  if (disable_count_ == 0) return;
  if (--disable_count_ == 0 && event_pending_) {
    event_pending_ = false;
    DataEvent(TDataEvent::deUpdateState);
    DataEvent(TDataEvent::deDataSetChange);
  }
}

// ---- opening and closing ------------------------------------------------------

void TDataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    DoOpen();
  } else {
    DoClose();
  }
}

void TDataSet::DoOpen() {
  Notify(BeforeOpen);
  // No notification is sent while opening. If any step fails, everything made so far is undone and
  // the error is rethrown, so AfterOpen never fires.
  state_ = TDataSetState::dsOpening;
  try {
    OpenCursor();
    CreateFields();
    InternalOpen();
    // The buffers are sized only after InternalOpen, because BufferSize depends on the layout it
    // makes.
    buffer_.assign(BufferSize(), 0);
    temp_.assign(BufferSize(), 0);
    saved_.assign(BufferSize(), 0);
    state_ = TDataSetState::dsBrowse;
    InternalFirst();
    has_record_ = Fetch(TGetMode::gmNext);
    // Right after opening, Bof is always true, and Eof is true only when the dataset is empty.
    bof_ = true;
    eof_ = !has_record_;
  } catch (...) {
    state_ = TDataSetState::dsInactive;
    CloseCursor();
    DestroyFields();
    has_record_ = false;
    throw;
  }
  // The state is dropped back to inactive so that SetState sees a change and notifies the links of
  // the open.
  state_ = TDataSetState::dsInactive;
  SetState(TDataSetState::dsBrowse);
  Notify(AfterOpen);
  DoAfterScroll();
}

void TDataSet::DoClose() {
  Notify(BeforeClose);
  if (InInsertOrEdit()) {
    try {
      InternalCancel();
    } catch (...) {
      // Closing goes on; the cursor releases its edit lock when it closes.
    }
  }
  state_ = TDataSetState::dsInactive;
  CloseCursor();
  DestroyFields();
  has_record_ = false;
  bof_ = eof_ = true;
  cursor_off_ = false;
  modified_ = false;
  state_ = TDataSetState::dsBrowse;  // so that SetState below notifies
  SetState(TDataSetState::dsInactive);
  Notify(AfterClose);
}

// Data fields come first, then calculated ones. Each calculated field gets an offset in the calc
// area and takes one byte more than its data size. For an Integer (4) followed by a String of size
// 10 (11), the offsets are 0 and 5 and calc_size_ is 17.
void TDataSet::CreateFields() {
  fields_.clear();
  for (const TFieldDef& def : field_defs_) {
    fields_.push_back(std::make_unique<TField>(*this, def, TFieldKind::fkData));
  }
  calc_size_ = 0;
  for (const TFieldDef& def : calc_defs_) {
    auto field = std::make_unique<TField>(*this, def, TFieldKind::fkCalculated);
    field->SetOffset(calc_size_);
    calc_size_ += 1 + def.data_size;
    fields_.push_back(std::move(field));
  }
}

void TDataSet::DestroyFields() { fields_.clear(); }

void TDataSet::AddCalculatedField(std::string name, TFieldType type, int size) {
  // Raises on an open dataset. The field object is only created at the next open.
  CheckInactive();
  TFieldDef def;
  def.name = std::move(name);
  def.data_type = type;
  def.size = size;
  def.data_size = CalcDataSize(type, size);
  calc_defs_.push_back(std::move(def));
}

TField* TDataSet::FindField(std::string_view name) const noexcept {
  // Returns the first match. Because data fields precede calculated ones, a calculated field that
  // shares a data field's name is never found.
  for (const auto& field : fields_) {
    if (SameText(field->FieldName(), name)) return field.get();
  }
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseError("Field '%s' not found", name);
  return *field;
}

void TDataSet::GetCalcFields(std::uint8_t* buffer) {
  // The state switch is temporary and not announced. Both the state and the calc buffer are
  // restored on success and on failure.
  if (calc_size_ == 0 || !AutoCalcFields) return;
  const TDataSetState previous = state_;
  state_ = TDataSetState::dsCalcFields;
  SetCalcBuffer(buffer);
  try {
    ClearCalcFields(buffer);
    Notify(OnCalcFields);
  } catch (...) {
    state_ = previous;
    SetCalcBuffer(nullptr);
    throw;
  }
  state_ = previous;
  SetCalcBuffer(nullptr);
}

// ---- moving ---------------------------------------------------------------------

void TDataSet::DoBeforeScroll() { Notify(BeforeScroll); }
void TDataSet::DoAfterScroll() { Notify(AfterScroll); }

bool TDataSet::Fetch(TGetMode mode) {
  // A failed read leaves buffer_, has_record_ and cursor_off_ untouched, so the active record
  // survives hitting either end.
  if (GetRecord(temp_.data(), mode, true) != TGetResult::grOK) return false;
  buffer_.swap(temp_);
  has_record_ = true;
  cursor_off_ = false;
  return true;
}

void TDataSet::SyncCursor() {
  // After a missed fetch or a bookmark check, the subclass cursor is not on the active record, so
  // it is repositioned first.
  if (cursor_off_ && has_record_) InternalSetToRecord(buffer_.data());
  cursor_off_ = false;
}

void TDataSet::First() {
  // CheckBrowseMode posts or cancels a pending edit before the move. On an empty dataset, both Bof
  // and Eof end up true.
  CheckBrowseMode();
  DoBeforeScroll();
  InternalFirst();
  has_record_ = Fetch(TGetMode::gmNext);
  bof_ = true;
  eof_ = !has_record_;
  cursor_off_ = false;
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalLast();
  has_record_ = Fetch(TGetMode::gmPrior);
  eof_ = true;
  bof_ = !has_record_;
  cursor_off_ = false;
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  // Returns 0 without any scroll events when already at the end in that direction.
  if (distance == 0 || (distance > 0 && eof_) || (distance < 0 && bof_)) return 0;
  DoBeforeScroll();
  SyncCursor();
  int moved = 0;
  // Only one of the two loops runs. With three records and the first one current, MoveBy(5)
  // fetches two, then fails; it sets Eof and cursor_off_ and answers 2.
  while (distance > 0) {
    if (!Fetch(TGetMode::gmNext)) {
      eof_ = true;
      cursor_off_ = has_record_;
      break;
    }
    bof_ = false;
    ++moved;
    --distance;
  }
  while (distance < 0) {
    if (!Fetch(TGetMode::gmPrior)) {
      bof_ = true;
      cursor_off_ = has_record_;
      break;
    }
    eof_ = false;
    --moved;
    ++distance;
  }
  DataEvent(TDataEvent::deDataSetScroll);
  DoAfterScroll();
  return moved;
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

void TDataSet::ReallocateBuffers() {
  const std::size_t size = BufferSize();
  buffer_.resize(size, 0);
  temp_.resize(size, 0);
  saved_.resize(size, 0);
}

void TDataSet::Resync() {
  cursor_off_ = false;
  // Reads the cursor's own record without the check flag. If that fails, it tries the next record
  // and then the prior one. If neither exists, the dataset is left empty with Bof and Eof set.
  if (GetRecord(temp_.data(), TGetMode::gmCurrent, false) == TGetResult::grOK) {
    buffer_.swap(temp_);
    has_record_ = true;
    bof_ = eof_ = false;
    return;
  }
  // The cursor stands on a crack: take the record next to it.
  if (Fetch(TGetMode::gmNext) || Fetch(TGetMode::gmPrior)) {
    bof_ = eof_ = false;
    return;
  }
  has_record_ = false;
  bof_ = eof_ = true;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Notify(BeforeRefresh);
  SyncCursor();
  InternalRefresh();
  Resync();
  DataEvent(TDataEvent::deDataSetChange);
  Notify(AfterRefresh);
}

// ---- changing -------------------------------------------------------------------

void TDataSet::CheckBrowseMode() {
  // Links hear deCheckBrowseMode before the state is examined. A pending set-key state simply
  // returns to browse.
  CheckActive();
  DataEvent(TDataEvent::deCheckBrowseMode);
  if (state_ == TDataSetState::dsSetKey) {
    SetState(TDataSetState::dsBrowse);
    return;
  }
  if (InInsertOrEdit()) {
    // UpdateRecord comes first so values still held by the links are written into the fields
    // before modified_ decides between Post and Cancel.
    UpdateRecord();
    if (modified_) {
      Post();
    } else {
      Cancel();
    }
  }
}

void TDataSet::UpdateRecord() {
  if (!InInsertOrEdit()) return;
  DataEvent(TDataEvent::deUpdateRecord);
}

void TDataSet::Edit() {
  // Calling this while already editing does nothing. On an empty dataset, Edit becomes an Insert.
  if (InInsertOrEdit()) return;
  CheckActive();
  if (!CanModify()) DatabaseError(kDataSetReadOnly);
  if (!has_record_) {
    Insert();
    return;
  }
  Notify(BeforeEdit);
  SyncCursor();
  CheckOperation(
      [&] {
        // Taken again on every try: an error handler that refreshed the
        // dataset before a retry has read the record anew.
        saved_ = buffer_;
        try {
          InternalEdit();
        } catch (...) {
          buffer_ = saved_;
          throw;
        }
      },
      OnEditError);
  // After the lock is taken, calculated fields are recomputed and the record counts as unchanged.
  GetCalcFields(buffer_.data());
  modified_ = false;
  SetState(TDataSetState::dsEdit);
  DataEvent(TDataEvent::deRecordChange);
  Notify(AfterEdit);
}

void TDataSet::BeginInsert(bool append) {
  CheckBrowseMode();
  if (!CanModify()) DatabaseError(kDataSetReadOnly);
  Notify(BeforeInsert);
  DoBeforeScroll();
  if (append) {
    // A new record is added at the end: the position after posting is the
    // cursor's place for it, so nothing moves now.
  }
  SyncCursor();
  // The saved buffer and saved_has_record_ let Cancel, or a failing OnNewRecord, bring back the
  // record that was current.
  saved_ = buffer_;
  saved_has_record_ = has_record_;
  std::fill(buffer_.begin(), buffer_.end(), std::uint8_t{0});
  InternalInitRecord(buffer_.data());
  modified_ = false;
  appending_ = append;
  SetState(TDataSetState::dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    InternalCancel();
    buffer_ = saved_;
    has_record_ = saved_has_record_;
    SetState(TDataSetState::dsBrowse);
    throw;
  }
  // Cleared again so values assigned by OnNewRecord do not count as user changes.
  modified_ = false;
  DataEvent(TDataEvent::deDataSetChange);
  Notify(AfterInsert);
  DoAfterScroll();
}

void TDataSet::Insert() { BeginInsert(false); }
void TDataSet::Append() { BeginInsert(true); }

void TDataSet::DoOnNewRecord() { Notify(OnNewRecord); }

void TDataSet::Post() {
  CheckActive();
  // UpdateRecord runs before the state test, so links flush their values first.
  UpdateRecord();
  if (!InInsertOrEdit()) return;
  DataEvent(TDataEvent::deCheckBrowseMode);
  Notify(BeforePost);
  CheckOperation([&] { InternalPost(); }, OnPostError);
  modified_ = false;
  for (const auto& field : fields_) field->SetModified(false);
  // Re-reads whatever record the subclass positioned on after writing.
  Resync();
  SetState(TDataSetState::dsBrowse);
  DataEvent(TDataEvent::deDataSetChange);
  Notify(AfterPost);
}

void TDataSet::Cancel() {
  if (state_ == TDataSetState::dsSetKey) {
    SetState(TDataSetState::dsBrowse);
    return;
  }
  if (!InInsertOrEdit()) return;
  Notify(BeforeCancel);
  // Only an insert restores has_record_, because an edit never changed it.
  const bool inserting = state_ == TDataSetState::dsInsert;
  InternalCancel();
  buffer_ = saved_;
  if (inserting) has_record_ = saved_has_record_;
  modified_ = false;
  for (const auto& field : fields_) field->SetModified(false);
  SetState(TDataSetState::dsBrowse);
  DataEvent(TDataEvent::deDataSetChange);
  Notify(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting an unposted insert just cancels it.
  if (state_ == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  if (!has_record_) DatabaseError(kDataSetEmpty);
  if (!CanModify()) DatabaseError(kDataSetReadOnly);
  DataEvent(TDataEvent::deCheckBrowseMode);
  Notify(BeforeDelete);
  DoBeforeScroll();
  SyncCursor();
  CheckOperation([&] { InternalDelete(); }, OnDeleteError);
  modified_ = false;
  // The state is set before Resync, so the re-read happens in browse state.
  SetState(TDataSetState::dsBrowse);
  Resync();
  DataEvent(TDataEvent::deDataSetChange);
  Notify(AfterDelete);
  DoAfterScroll();
}

void TDataSet::AppendRecord(const std::vector<TVariant>& values) {
  Append();
  try {
    // Values are matched to fields by position, and extra values or extra fields are ignored. A
    // null value for an auto-increment field is skipped, leaving that field as the new record set
    // it.
    for (std::size_t i = 0; i < values.size() && i < fields_.size(); ++i) {
      TField& field = *fields_[i];
      if (field.DataType() == TFieldType::ftAutoInc && VarIsNull(values[i])) continue;
      field.SetAsVariant(values[i]);
    }
    Post();
  } catch (...) {
    // Any failure, including a field conversion, cancels the whole append before rethrowing.
    Cancel();
    throw;
  }
}

// ---- bookmarks ----------------------------------------------------------------------

TBookmark TDataSet::GetBookmark() const {
  // No bookmark exists for an unposted insert or an empty dataset.
  if (!has_record_ || state_ == TDataSetState::dsInsert) return {};
  return BookmarkOf(buffer_.data());
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  CheckBrowseMode();
  if (bookmark.empty()) DatabaseError(kBookmarkNotFound);
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  Resync();
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (!Active() || bookmark.empty()) return false;
  // The check may move the subclass cursor, so the next move or change repositions it first.
  cursor_off_ = true;
  return InternalBookmarkValid(bookmark.data());
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  // Empty bookmarks sort after every non-empty one and equal each other.
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  return InternalCompareBookmarks(a.data(), b.data());
}

// ---- search and blobs (overridden by the engine datasets) ------------------------------

bool TDataSet::Locate(const std::string&, const std::vector<TVariant>&, TLocateOptions) {
  // These base versions always raise; only a subclass supplies the search and blob capabilities.
  DatabaseError("Capability not supported");
}

std::vector<TVariant> TDataSet::Lookup(const std::string&, const std::vector<TVariant>&,
                                       const std::string&) {
  DatabaseError("Capability not supported");
}

std::unique_ptr<TBlobStream> TDataSet::CreateBlobStream(TField&, TBlobStreamMode) {
  DatabaseError("Capability not supported");
}

std::string TDataSet::ReadBlobField(const TField& field) {
  auto stream = CreateBlobStream(const_cast<TField&>(field), TBlobStreamMode::bmRead);
  std::string value;
  char chunk[8192];
  for (;;) {
    // Reads in 8192-byte chunks until Read returns zero or less. A 20000-byte value takes reads of
    // 8192, 8192 and 3616 bytes, then a 0.
    const std::int64_t got = stream->Read(chunk, sizeof chunk);
    if (got <= 0) break;
    value.append(chunk, static_cast<std::size_t>(got));
  }
  return value;
}

void TDataSet::WriteBlobField(TField& field, std::string_view value) {
  auto stream = CreateBlobStream(field, TBlobStreamMode::bmWrite);
  // A write stream is opened even for an empty value, but no bytes are written to it.
  if (!value.empty()) stream->Write(value.data(), static_cast<std::int64_t>(value.size()));
}

}  // namespace tarn
