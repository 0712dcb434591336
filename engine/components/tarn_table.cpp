/*
 * Implements a table dataset over an engine cursor: it opens the table by name, lists and selects
 * its indexes, and searches records by key. Key searches and ranges build key images in
 * per-purpose key buffers. Each buffer holds a record image followed by a field-count byte and a
 * "bound given" byte. Master-detail linking turns the master's current values into a one-key range
 * on the detail. Locate and Lookup use the dataset's own cursor when the current index fits the
 * fields, otherwise a cloned cursor on a matching index, and otherwise a filtered scan.
 * Maintenance calls (create, delete, rename, empty, verify, repair) bracket their work with
 * OpenReason and CloseReason so the database stays open for the call's length.
 */
#include "engine/components/tarn_table.h"

#include <algorithm>
#include <cstring>

#include "engine/components/field_types.h"
#include "engine/lib/component_messages.h"
#include "engine/maintenance/maintenance_error.h"
#include "engine/maintenance/table_repair.h"
#include "engine/maintenance/table_snapshot.h"
#include "engine/maintenance/table_verifier.h"
#include "engine/storage/index_file.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_table.h"

namespace tarn {
namespace {

// Uppercases ASCII a–z and the single-byte range 0xE0–0xFE except 0xF7 by subtracting 0x20. For
// example 'a' (0x61) becomes 'A' (0x41), while 0xFF and all other bytes pass through unchanged.
std::string UpperAnsi(std::string text) {
  for (char& c : text) {
    auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7)) {
      c = static_cast<char>(b - 0x20);
    }
  }
  return text;
}

// Directory calls report failure as a negative number. Negating it gives the engine error code, so
// -5 raises error 5; zero and positive results are ignored.
void RaiseDirectoryResult(std::int32_t result, const std::string& table,
                          const TDataDirectory& dir) {
  if (result < 0) RaiseEngineError(static_cast<TErrorCode>(-result), table, dir.DatabaseName());
}

}  // namespace

// The master link reports changes through these callbacks. Capturing this ties their use to the
// table's lifetime.
TTarnTable::TTarnTable() : master_link_(*this) {
  master_link_.OnMasterChange = [this] { MasterChanged(); };
  master_link_.OnMasterDisable = [this] { MasterDisabled(); };
}

// Close may throw during teardown. The exception is swallowed so the lookup cursor is still
// released and the destructor never propagates.
TTarnTable::~TTarnTable() {
  try {
    Close();
  } catch (...) {
    // Destruction goes on; the cursor is freed below in any case.
  }
  FreeLookupCursor();
}

// ---- properties -----------------------------------------------------------------------

bool TTarnTable::InMemory() const noexcept { return SameText(DatabaseName(), "Memory"); }

// Splits a path at its last backslash or colon. For "data\orders", the database becomes "data\"
// (skipped for an in-memory table) and the name becomes "orders". A changed name marks the index
// list stale so it is read again.
void TTarnTable::SetTableName(std::string_view name) {
  std::string text = BackslashName(name);
  if (text == table_name_) return;
  CheckInactive();
  const std::size_t cut = text.find_last_of("\\:");
  if (cut != std::string::npos) {
    if (!InMemory()) SetDatabaseName(text.substr(0, cut + 1));
    text = text.substr(cut + 1);
  }
  table_name_ = std::move(text);
  index_defs_current_ = false;
}

void TTarnTable::SetExclusive(bool value) {
  CheckInactive();
  exclusive_ = value;
}

void TTarnTable::SetReadOnly(bool value) {
  CheckInactive();
  read_only_ = value;
}

void TTarnTable::SetMasterFields(std::string names) {
  master_link_.SetFieldNames(std::move(names));
  if (Active() && master_link_.Active()) MasterChanged();
}

// ---- cursor --------------------------------------------------------------------------------

std::unique_ptr<TDataCursor> TTarnTable::TemporaryCursor(bool exclusive, bool open) {
  // The cursor takes exclusive access, read-only mode and memory placement from this table. It
  // opens only when open is true; CreateTable passes false because the table does not exist yet.
  if (table_name_.empty()) DatabaseError(messages::kNoTableName);
  TTarnDatabase* database = Database();
  auto cursor = std::make_unique<TDataCursor>(*database->Handle());
  cursor->SetTableName(table_name_);
  cursor->SetExclusive(exclusive);
  cursor->SetReadOnly(read_only_);
  cursor->SetInMemory(InMemory());
  TTarnSession* session = &database->Session();
  // The callback keeps a raw pointer to the session, so the returned cursor must not outlive the
  // database's session.
  cursor->SetPasswordCallback([session] { return session->PasswordCallback(); });
  if (open) cursor->OpenCursor();
  return cursor;
}

// Called when the dataset opens; it produces the dataset's own cursor.
std::unique_ptr<TDataCursor> TTarnTable::CreateHandle() {
  if (table_name_.empty()) DatabaseError(messages::kNoTableName);
  index_defs_current_ = false;
  std::unique_ptr<TDataCursor> cursor = TemporaryCursor(exclusive_, true);
  // The engine may open the table read-only even when read-only was not asked for; the table then
  // adopts that mode.
  if (cursor->ReadOnly()) read_only_ = true;
  // Index definitions are read before the index name is resolved, because a field-list selection
  // is matched against them.
  ReadIndexDefs(*cursor);
  const std::string index = ResolveIndexName(index_text_, index_is_fields_);
  if (!index.empty()) cursor->SetIndexName(index);
  return cursor;
}

void TTarnTable::FreeLookupCursor() noexcept {
  if (lookup_cursor_ != nullptr) {
    try {
      lookup_cursor_->CloseCursor(true);
    } catch (...) {
      // Freed below either way.
    }
    lookup_cursor_.reset();
  }
  lookup_fields_.clear();
}

void TTarnTable::AfterOpenHook() {
  ReadIndexInfo();
  ApplyMasterRange();
}

void TTarnTable::InternalRefresh() {
  TTarnDataSet::InternalRefresh();
  if (lookup_cursor_ != nullptr) lookup_cursor_->Refresh();
}

// ---- index selection ------------------------------------------------------------------------

std::vector<TIndexDefinition>& TTarnTable::IndexDefs() { return index_defs_; }

// Slot 0 is the primary index and is skipped when the file has none; secondary slots run from 1
// through SecondaryCount inclusive.
void TTarnTable::ReadIndexDefs(const TDataCursor& cursor) {
  std::vector<TIndexDefinition> defs;
  const TIndexFile& file = cursor.Table().IndexFile();
  const int last = file.SecondaryCount();
  for (int slot = file.PrimaryIndexAbsent() ? 1 : 0; slot <= last; ++slot) {
    const TIndexDesc desc = file.Descriptor(slot);
    TIndexDefinition def;
    def.name = desc.name;
    for (std::uint16_t number : desc.KeyFields()) {
      // Key field numbers are 1-based; a number of zero or one past the cursor's field count is
      // dropped from the list.
      if (number == 0 || number > cursor.FieldCount()) continue;
      if (!def.fields.empty()) def.fields += ";";
      def.fields += cursor.FieldDescriptor(number).name;
    }
    // The primary slot is flagged primary and always counts as unique, whatever its descriptor
    // says.
    def.options = {slot == 0, desc.unique || slot == 0, desc.descending, desc.case_insensitive};
    defs.push_back(std::move(def));
  }
  index_defs_ = std::move(defs);
  index_defs_current_ = true;
}

// Uses the open cursor when there is one. Otherwise a temporary cursor lives only for the read,
// while the reason keeps the database open.
void TTarnTable::UpdateIndexDefs() {
  OpenReason(kReasonIndexDefs);
  try {
    if (Handle() != nullptr) {
      ReadIndexDefs(*Handle());
    } else {
      ReadIndexDefs(*TemporaryCursor(false, true));
    }
  } catch (...) {
    CloseReason(kReasonIndexDefs);
    throw;
  }
  CloseReason(kReasonIndexDefs);
}

void TTarnTable::UpdateFieldDefs() {
  if (Handle() != nullptr) {
    InitFieldDefs();
    return;
  }
  OpenReason(kReasonFieldDefs);
  try {
    std::unique_ptr<TDataCursor> temporary = TemporaryCursor(false, true);
    FieldDefsFrom(temporary->FieldDescs());
  } catch (...) {
    CloseReason(kReasonFieldDefs);
    throw;
  }
  CloseReason(kReasonFieldDefs);
}

// Text that is not a field list is taken as an index name as it stands. A field list such as
// "Last;First" is matched case-insensitively against the index definitions.
std::string TTarnTable::ResolveIndexName(const std::string& text, bool is_fields) {
  if (text.empty()) return {};
  if (!is_fields) return text;
  if (!index_defs_current_) UpdateIndexDefs();
  const std::vector<TIndexDefinition>& defs = index_defs_;
  const std::vector<std::string> wanted = SplitFieldNames(text);
  // An index on exactly these fields, else one that starts with them.
  for (int pass = 0; pass < 2; ++pass) {
    for (const TIndexDefinition& def : defs) {
      const std::vector<std::string> have = SplitFieldNames(def.fields);
      // Pass 0 accepts only an index with exactly the wanted fields. Pass 1 also accepts a longer
      // one whose leading fields match; for example, wanted "Last" then picks "Last;First".
      if (have.size() < wanted.size() || (pass == 0 && have.size() != wanted.size())) continue;
      bool match = true;
      for (std::size_t i = 0; i < wanted.size() && match; ++i) match = SameText(have[i], wanted[i]);
      // The primary index has an empty name, and an empty result selects it.
      if (match) return def.name.empty() ? std::string() : def.name;
    }
  }
  // Reached only when neither pass matched; the error carries the requested field list.
  DatabaseError(kNoIndexForFields, text);
}

// Selecting the same name or field list again does nothing. On an active table, the new index is
// resolved before anything changes, so a failed lookup leaves the old index in place.
void TTarnTable::SelectIndex(std::string text, bool is_fields) {
  if (Active()) CheckBrowseMode();
  if (text == index_text_ && is_fields == index_is_fields_) return;
  if (Active()) {
    const std::string index = ResolveIndexName(text, is_fields);
    FreeLookupCursor();
    SwitchToIndex(index);
    // The applied range belonged to the old index.
    for (TKeyIndex k : {kiCurRangeStart, kiCurRangeEnd}) {
      // Zeroing the current-range copies makes ApplyKeyRange see a difference, so the master range
      // is applied again under the new index.
      std::fill(KeyBuffer(k).begin(), KeyBuffer(k).end(), std::uint8_t{0});
    }
    ApplyMasterRange();
  }
  index_text_ = std::move(text);
  index_is_fields_ = is_fields;
  if (Active()) {
    Resync();
    DataEvent(TDataEvent::deDataSetChange);
  }
}

// ---- keys -------------------------------------------------------------------------------------

TField* TTarnTable::FieldByNumber(int number) const {
  for (const auto& field : Fields()) {
    if (field->FieldKind() == TFieldKind::fkData && field->FieldNo() == number) return field.get();
  }
  return nullptr;
}

// Maps a position in the current index to its field object. When no field object exists for that
// field number, the error names the field from the cursor's descriptor if the number is in range,
// otherwise by the number itself.
TField& TTarnTable::IndexField(int position) const {
  const TCurrentIndexInfo& info = IndexInfo();
  if (position >= info.field_count) DatabaseError(messages::kFieldIndexOutOfRange);
  const int number = info.fields[static_cast<std::size_t>(position)];
  TField* field = FieldByNumber(number);
  if (field == nullptr) {
    DatabaseError(messages::kIndexFieldAccess,
                  number <= Handle()->FieldCount()
                      ? Handle()->FieldDescriptor(static_cast<std::uint16_t>(number)).name
                      : std::to_string(number));
  }
  return *field;
}

// The dataset is put into the set-key state for the loop, so SetAsVariant writes into this key
// buffer instead of the record. The earlier state is restored whether or not a conversion throws.
void TTarnTable::FillKey(TKeyIndex which, const std::vector<TVariant>& values) {
  std::vector<std::uint8_t>& key = KeyBuffer(which);
  // A key holds only the values given: no field defaults (and no clock read).
  std::fill(key.begin(), key.end(), std::uint8_t{0});
  const TDataSetState previous = State();
  SetKeyBufferForState(&key);
  SetTempState(TDataSetState::dsSetKey);
  try {
    for (std::size_t i = 0; i < values.size(); ++i) {
      IndexField(static_cast<int>(i)).SetAsVariant(values[i]);
    }
  } catch (...) {
    SetTempState(previous);
    throw;
  }
  SetTempState(previous);
  // Two bytes after the record image store how many index fields were given and whether this bound
  // was given at all. Two values store 2 and 1; an empty list stores 0 and 0.
  key[RecordSizeBytes()] = static_cast<std::uint8_t>(values.size());
  key[RecordSizeBytes() + 1] = values.empty() ? 0 : 1;
}

// An unallocated buffer counts as having no key fields.
int TTarnTable::KeyFieldCount(TKeyIndex which) {
  std::vector<std::uint8_t>& key = KeyBuffer(which);
  return key.empty() ? 0 : key[RecordSizeBytes()];
}

// Starts a fresh lookup key; EditKey below keeps the existing values so they can be changed.
void TTarnTable::SetKey() {
  CheckBrowseMode();
  std::vector<std::uint8_t>& key = KeyBuffer(kiLookup);
  std::fill(key.begin(), key.end(), std::uint8_t{0});
  SetKeyBufferForState(&key);
  SetStateForKey(TDataSetState::dsSetKey);
}

void TTarnTable::EditKey() {
  CheckBrowseMode();
  SetKeyBufferForState(&KeyBuffer(kiLookup));
  SetStateForKey(TDataSetState::dsSetKey);
}

// Leaving set-key state first returns the dataset to browse mode, which CheckBrowseMode requires.
bool TTarnTable::GotoKey() {
  if (State() == TDataSetState::dsSetKey) SetStateForKey(TDataSetState::dsBrowse);
  CheckBrowseMode();
  std::vector<std::uint8_t>& key = KeyBuffer(kiLookup);
  // The key counts its leading index fields that hold a value.
  int count = 0;
  for (int i = 0; i < IndexInfo().field_count; ++i) {
    // For an index on (A, B, C) with A and B set and C null, counting stops at C, so the search
    // uses two fields. A missing field object stops the count too.
    TField* field = FieldByNumber(IndexInfo().fields[static_cast<std::size_t>(i)]);
    bool is_null = true;
    if (field == nullptr) break;
    Handle()->GetField(static_cast<std::uint16_t>(field->FieldNo()), key.data(), is_null, nullptr);
    if (is_null) break;
    ++count;
  }
  return SearchKey(key.data(), false, count);
}

void TTarnTable::GotoNearest() {
  if (State() == TDataSetState::dsSetKey) SetStateForKey(TDataSetState::dsBrowse);
  CheckBrowseMode();
  std::vector<std::uint8_t>& key = KeyBuffer(kiLookup);
  // Uses the count byte that FillKey stored for the lookup buffer.
  SearchKey(key.data(), true, std::max(KeyFieldCount(kiLookup), 0));
}

bool TTarnTable::FindKey(const std::vector<TVariant>& values) {
  CheckBrowseMode();
  FillKey(kiLookup, values);
  return SearchKey(KeyBuffer(kiLookup).data(), false, static_cast<int>(values.size()));
}

void TTarnTable::FindNearest(const std::vector<TVariant>& values) {
  CheckBrowseMode();
  FillKey(kiLookup, values);
  SearchKey(KeyBuffer(kiLookup).data(), true, static_cast<int>(values.size()));
}

// The scroll events bracket the move: DoBeforeScroll fires before the search, and DoAfterScroll
// only after a successful one.
bool TTarnTable::SearchKey(const std::uint8_t* key, bool nearest, int field_count) {
  DoBeforeScroll();
  const bool found = Handle()->Find(false, key, nullptr, 0, nearest, field_count);
  // A nearest search always stands on a record (or at the end); a missed exact
  // one leaves the cursor off the dataset's record.
  if (!found && !nearest) {
    MarkCursorMoved();
    return false;
  }
  Resync();
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterScroll();
  return true;
}

// Returns false without touching the cursor when the requested bounds equal the applied ones and a
// range is already active. Callers use this result to avoid jumping to the first record again.
bool TTarnTable::ApplyKeyRange() {
  std::vector<std::uint8_t>& start = KeyBuffer(kiRangeStart);
  std::vector<std::uint8_t>& end = KeyBuffer(kiRangeEnd);
  if (start == KeyBuffer(kiCurRangeStart) && end == KeyBuffer(kiCurRangeEnd) &&
      Handle()->RangeActive()) {
    return false;
  }
  const int low_count = start[RecordSizeBytes()];
  const int high_count = end[RecordSizeBytes()];
  const bool low_given = start[RecordSizeBytes() + 1] != 0;
  const bool high_given = end[RecordSizeBytes() + 1] != 0;
  // A bound whose "given" byte is zero is passed as null, leaving that end of the range open.
  Handle()->SetRange(false, low_given ? start.data() : nullptr, low_count,
                     high_given ? end.data() : nullptr, high_count);
  KeyBuffer(kiCurRangeStart) = start;
  KeyBuffer(kiCurRangeEnd) = end;
  // The cached lookup cursor is dropped; while a range is active, ChooseCursor will not build a
  // new one.
  FreeLookupCursor();
  return true;
}

void TTarnTable::SetRange(const std::vector<TVariant>& start, const std::vector<TVariant>& end) {
  CheckBrowseMode();
  FillKey(kiRangeStart, start);
  FillKey(kiRangeEnd, end);
  ApplyKeyRange();
  First();
}

// Before the range is reset, the cursor is set to the active record so the dataset keeps its place
// once all records are visible again. All four range buffers are then cleared.
void TTarnTable::CancelRange() {
  CheckBrowseMode();
  if (Handle() != nullptr && Handle()->RangeActive()) {
    InternalSetToRecord(ActiveBuffer());
    Handle()->ResetRange();
  }
  for (TKeyIndex k : {kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd}) {
    std::fill(KeyBuffer(k).begin(), KeyBuffer(k).end(), std::uint8_t{0});
  }
  FreeLookupCursor();
  Resync();
  DataEvent(TDataEvent::deDataSetChange);
}

bool TTarnTable::RangeActive() const noexcept {
  return Handle() != nullptr && Handle()->RangeActive();
}

// ---- master-detail -----------------------------------------------------------------------------

void TTarnTable::SetRangeFromMaster() {
  // The master supplies values for the leading fields of the current index, so it may not name
  // more fields than that index has.
  const std::vector<TField*> masters = master_link_.Fields();
  if (static_cast<int>(masters.size()) > IndexInfo().field_count) {
    DatabaseError(messages::kFieldIndexOutOfRange);
  }
  std::vector<TVariant> values;
  values.reserve(masters.size());
  for (TField* master : masters) values.push_back(master->AsVariant());
  FillKey(kiRangeStart, values);
  // A master without a current record has no values: the detail shows
  // nothing rather than everything.
  KeyBuffer(kiRangeStart)[RecordSizeBytes() + 1] = 1;
  // Both bounds hold the same key, so the range covers exactly the records whose leading index
  // fields equal the master's values.
  KeyBuffer(kiRangeEnd) = KeyBuffer(kiRangeStart);
}

// Runs when the table opens, and after SelectIndex on an active table. It does nothing unless the
// link is active and names fields.
void TTarnTable::ApplyMasterRange() {
  if (!master_link_.Active() || master_link_.FieldNames().empty()) return;
  SetRangeFromMaster();
  ApplyKeyRange();
}

void TTarnTable::MasterChanged() {
  if (!Active() || master_link_.FieldNames().empty()) return;
  CheckBrowseMode();
  SetRangeFromMaster();
  // The table moves to its first record only when the range actually changed.
  if (ApplyKeyRange()) First();
}

void TTarnTable::MasterDisabled() {
  if (!Active()) return;
  CancelRange();
}

// A new detail record gets the master's values in its leading index fields, so it falls inside the
// master's range.
void TTarnTable::DoOnNewRecord() {
  if (master_link_.Active() && !master_link_.FieldNames().empty()) {
    const std::vector<TField*> masters = master_link_.Fields();
    for (std::size_t i = 0; i < masters.size(); ++i) {
      IndexField(static_cast<int>(i)).SetAsVariant(masters[i]->AsVariant());
    }
  }
  TTarnDataSet::DoOnNewRecord();
}

// ---- Locate and Lookup
// ---------------------------------------------------------------------------

std::string TTarnTable::FieldListFor(const std::vector<TField*>& fields) const {
  std::string list;
  for (TField* field : fields) {
    if (!list.empty()) list += ";";
    list += field->FieldName();
  }
  return list;
}

// The dataset's own cursor is used when the fields are, in order, a prefix of the current index,
// and either no field is a string or the index's case sensitivity matches the request.
TDataCursor* TTarnTable::ChooseCursor(const std::vector<TField*>& fields, bool case_insensitive) {
  const TCurrentIndexInfo& info = IndexInfo();
  bool any_string = false;
  for (TField* field : fields) any_string = any_string || field->IsString();
  bool own = static_cast<int>(fields.size()) <= info.field_count;
  for (std::size_t i = 0; own && i < fields.size(); ++i) {
    own = fields[i]->FieldKind() == TFieldKind::fkData && fields[i]->FieldNo() == info.fields[i];
  }
  if (own && (!any_string || info.case_insensitive == case_insensitive)) return Handle();

  const std::string list = FieldListFor(fields);
  // A lookup cursor built earlier for the same field list and case rule is reused.
  if (lookup_cursor_ != nullptr && SameText(lookup_fields_, list) &&
      lookup_case_insensitive_ == case_insensitive) {
    return lookup_cursor_.get();
  }
  FreeLookupCursor();
  // With a range active, no clone is made and the caller falls back to a filtered scan.
  if (Handle()->RangeActive()) return nullptr;
  const std::vector<std::string> wanted = SplitFieldNames(list);
  for (int pass = 0; pass < 2; ++pass) {
    for (const TIndexDefinition& def : IndexDefs()) {
      // Descending indexes are skipped, and a string search needs an index with the requested case
      // rule. As in ResolveIndexName, an exact field match is preferred to a prefix match.
      if (def.options.descending) continue;
      if (any_string && def.options.case_insensitive != case_insensitive) continue;
      const std::vector<std::string> have = SplitFieldNames(def.fields);
      if (have.size() < wanted.size() || (pass == 0 && have.size() != wanted.size())) continue;
      bool match = true;
      for (std::size_t i = 0; i < wanted.size() && match; ++i) match = SameText(have[i], wanted[i]);
      if (!match) continue;
      lookup_cursor_ = Handle()->CloneCursor();
      lookup_cursor_->SetIndexName(def.name);
      lookup_fields_ = list;
      lookup_case_insensitive_ = case_insensitive;
      return lookup_cursor_.get();
    }
  }
  return nullptr;
}

// Checks a record image against the requested values by switching to filter state, so the fields
// read from image. A null value matches only a null field, and a null field matches no non-null
// value.
bool TTarnTable::ValuesMatch(const std::vector<TField*>& fields,
                             const std::vector<TVariant>& values, TLocateOptions options,
                             const std::uint8_t* image) {
  const TDataSetState previous = State();
  SetFilterBuffer(image);
  SetTempState(TDataSetState::dsFilter);
  bool match = true;
  try {
    for (std::size_t i = 0; i < fields.size() && match; ++i) {
      TField& field = *fields[i];
      const TVariant& value = i < values.size() ? values[i] : TVariant{};
      if (VarIsNull(value)) {
        match = field.IsNull();
        continue;
      }
      if (field.IsNull()) {
        match = false;
        continue;
      }
      if (field.IsString() || std::holds_alternative<std::string>(value)) {
        std::string have = field.AsString();
        std::string want;
        if (const auto* s = std::get_if<std::string>(&value)) {
          want = *s;
        } else if (const auto* n = std::get_if<std::int64_t>(&value)) {
          want = std::to_string(*n);
        } else {
          TVariant converted = field.AsVariant();
          match = converted == value;
          continue;
        }
        if (options.case_insensitive) {
          have = UpperAnsi(have);
          want = UpperAnsi(want);
        }
        // Only the last field may match partially. A stored "Smith" matches "Sm" because its first
        // two characters equal it, while "Smithson" sought in "Smith" fails.
        const bool partial = options.partial_key && i + 1 == fields.size();
        match = partial ? have.compare(0, want.size(), want) == 0 : have == want;
        continue;
      }
      const TVariant have = field.AsVariant();
      if (const auto* b = std::get_if<bool>(&value)) {
        match = field.AsBoolean() == *b;
      } else if (const auto* n = std::get_if<std::int64_t>(&value)) {
        // An integer compares exactly with an integer field, and otherwise through the field's
        // floating value, so 3 matches 3.0.
        match = std::holds_alternative<std::int64_t>(have)
                    ? std::get<std::int64_t>(have) == *n
                    : field.AsFloat() == static_cast<double>(*n);
      } else if (const auto* d = std::get_if<double>(&value)) {
        match = field.AsFloat() == *d;
      }
    }
  } catch (...) {
    SetTempState(previous);
    SetFilterBuffer(nullptr);
    throw;
  }
  SetTempState(previous);
  SetFilterBuffer(nullptr);
  return match;
}

// Returns true when a record matching the values is found, with the record image written to found.
// When move_dataset is true, the dataset's own cursor is also placed on that record.
bool TTarnTable::SearchKey(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                           TLocateOptions options, bool move_dataset, std::uint8_t* found) {
  TDataCursor* cursor = ChooseCursor(fields, options.case_insensitive);
  if (cursor != nullptr) {
    // The key is built as a record image by writing the values through the fields in filter state.
    // The image has 8 spare bytes after the record.
    std::vector<std::uint8_t> key(RecordSizeBytes() + 8u, 0);
    const TDataSetState previous = State();
    SetFilterBuffer(key.data());
    SetTempState(TDataSetState::dsFilter);
    int partial_length = 0;
    try {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const TVariant& value = i < values.size() ? values[i] : TVariant{};
        fields[i]->SetAsVariant(value);
        // A partial string key searches on the given prefix length. For "Sm" the length is 2, and
        // that field is left out of the whole-field count.
        if (options.partial_key && i + 1 == fields.size() && fields[i]->IsString()) {
          if (const auto* s = std::get_if<std::string>(&value)) {
            partial_length = static_cast<int>(s->size());
          }
        }
      }
    } catch (...) {
      SetTempState(previous);
      SetFilterBuffer(nullptr);
      throw;
    }
    SetTempState(previous);
    SetFilterBuffer(nullptr);
    const int field_count = static_cast<int>(fields.size()) - (partial_length > 0 ? 1 : 0);
    // The dataset's cursor is about to move, so the dataset's current record is marked as no
    // longer under it.
    if (cursor == Handle()) MarkCursorMoved();
    if (!cursor->Find(false, key.data(), found, partial_length, false, field_count)) return false;
    // Find compares strings by the index's collation; the values must also
    // match exactly as asked (a partial search stands on the first key at
    // or after the value).
    if (!ValuesMatch(fields, values, options, found)) return false;
    if (move_dataset && cursor != Handle()) {
      // A lookup cursor found the record; the dataset's cursor is moved onto the same record, and
      // any failure is raised as record-not-found.
      if (Handle()->SetToCursor(*cursor) != TARN_NONE) RaiseForStatus(TARN_RECNOTFOUND);
    }
    return true;
  }
  // No index fits: scan the dataset's cursor with a filter over the values.
  MarkCursorMoved();
  TFilter* filter =
      Handle()->AddFilter([&](void*, TDataCursor&, const std::uint8_t* image,
                              std::int32_t) { return ValuesMatch(fields, values, options, image); },
                          this);
  bool hit = false;
  try {
    Handle()->ActivateFilter(filter);
    Handle()->SetToBegin();
    // The first record that passes the filter is the hit; the filter is removed on every path.
    hit = Handle()->GetNextRecord(found) == TARN_NONE;
  } catch (...) {
    Handle()->DropFilter(filter);
    throw;
  }
  Handle()->DropFilter(filter);
  return hit;
}

// DoBeforeScroll fires before the field names are checked. A failed search returns false without
// the after-scroll event.
bool TTarnTable::Locate(const std::string& key_fields, const std::vector<TVariant>& values,
                        TLocateOptions options) {
  DoBeforeScroll();
  CheckBrowseMode();
  std::vector<TField*> fields;
  for (const std::string& name : SplitFieldNames(key_fields)) fields.push_back(&FieldByName(name));
  if (fields.empty()) DatabaseError(messages::kFieldNotFound, key_fields);
  std::vector<std::uint8_t> found(RecordSizeBytes(), 0);
  if (!SearchKey(fields, values, options, true, found.data())) return false;
  Resync();
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterScroll();
  return true;
}

std::vector<TVariant> TTarnTable::Lookup(const std::string& key_fields,
                                         const std::vector<TVariant>& values,
                                         const std::string& result_fields) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  for (const std::string& name : SplitFieldNames(key_fields)) fields.push_back(&FieldByName(name));
  std::vector<TField*> results;
  for (const std::string& name : SplitFieldNames(result_fields)) {
    results.push_back(&FieldByName(name));
  }
  // When the search finds nothing, the result holds one default value per result field.
  std::vector<TVariant> answer(results.size());
  if (fields.empty()) DatabaseError(messages::kFieldNotFound, key_fields);
  // The buffer is full buffer size, not record size, so calculated fields can be computed for the
  // found record. Lookup always uses default locate options.
  std::vector<std::uint8_t> found(BufferSize(), 0);
  if (!SearchKey(fields, values, TLocateOptions{}, false, found.data())) return answer;
  GetCalcFields(found.data());
  const TDataSetState previous = State();
  SetCalcBuffer(found.data());
  SetTempState(TDataSetState::dsCalcFields);
  try {
    for (std::size_t i = 0; i < results.size(); ++i) answer[i] = results[i]->AsVariant();
  } catch (...) {
    SetTempState(previous);
    SetCalcBuffer(nullptr);
    throw;
  }
  SetTempState(previous);
  SetCalcBuffer(nullptr);
  return answer;
}

// ---- maintenance
// ------------------------------------------------------------------------------------

bool TTarnTable::Exists() {
  // An open table counts as existing without asking the directory.
  if (Active()) return true;
  if (table_name_.empty()) return false;
  OpenReason(kReasonMaintenance);
  bool exists = false;
  try {
    exists = Database()->Handle()->TableExists(table_name_, InMemory());
  } catch (...) {
    CloseReason(kReasonMaintenance);
    throw;
  }
  CloseReason(kReasonMaintenance);
  return exists;
}

void TTarnTable::CreateTable() {
  CheckInactive();
  if (table_name_.empty()) DatabaseError(messages::kNoTableName);
  TCreateTableRequest request;
  for (const TFieldDef& def : FieldDefs()) {
    TFieldDesc desc;
    // Field numbers are 1-based and follow the order of FieldDefs. Names are cut to the engine's
    // maximum length.
    desc.number = static_cast<std::uint16_t>(request.fields.size() + 1);
    desc.name = def.name.substr(0, kMaxFieldNameLength);
    ApplyDataSetType(def.data_type, def.size, desc);
    desc.required = def.required;
    request.fields.push_back(std::move(desc));
  }
  // Resolves an index field name to the field number just assigned, case-insensitively; an unknown
  // name raises field-not-found.
  const auto field_number = [&](const std::string& name) -> std::uint16_t {
    for (const TFieldDesc& desc : request.fields) {
      if (SameText(desc.name, name)) return desc.number;
    }
    DatabaseError(messages::kFieldNotFound, name);
  };
  for (const TIndexDefinition& def : index_defs_) {
    TIndexDesc desc;
    // The primary index is stored without a name; secondary names are cut to 30 characters. Every
    // key field takes the index's single descending flag.
    desc.name = def.options.primary ? std::string() : def.name.substr(0, 30);
    desc.descending = def.options.descending;
    desc.case_insensitive = def.options.case_insensitive;
    desc.unique = def.options.unique || def.options.primary;
    const std::vector<std::string> names = SplitFieldNames(def.fields);
    if (names.size() > idx::kMaxKeyFields) RaiseEngineError(TARN_INDEXLIMIT, table_name_);
    desc.field_count = static_cast<std::uint8_t>(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      desc.fields[i] = field_number(names[i]);
      desc.field_descending[i] = def.options.descending ? 1 : 0;
    }
    if (def.options.primary) {
      request.primary = desc;
    } else {
      request.secondary.push_back(desc);
    }
  }
  request.text_index = TIndexDesc{};
  request.blob_block_size = 512;
  OpenReason(kReasonMaintenance);
  try {
    // Read-only is cleared while the cursor is built, so creation is not refused, and restored
    // straight after.
    const bool saved_read_only = read_only_;
    read_only_ = false;
    std::unique_ptr<TDataCursor> cursor = TemporaryCursor(true, false);
    read_only_ = saved_read_only;
    cursor->CreateTable(request);
  } catch (...) {
    CloseReason(kReasonMaintenance);
    throw;
  }
  CloseReason(kReasonMaintenance);
  // The index list is marked stale so it is read from the new table on next use.
  index_defs_current_ = false;
}

void TTarnTable::DeleteTable() {
  CheckInactive();
  if (table_name_.empty()) DatabaseError(messages::kNoTableName);
  OpenReason(kReasonMaintenance);
  try {
    TDataDirectory& directory = *Database()->Handle();
    RaiseDirectoryResult(directory.DeleteTable(table_name_, InMemory()), table_name_, directory);
  } catch (...) {
    CloseReason(kReasonMaintenance);
    throw;
  }
  CloseReason(kReasonMaintenance);
}

void TTarnTable::RenameTable(std::string_view new_name) {
  CheckInactive();
  if (table_name_.empty()) DatabaseError(messages::kNoTableName);
  OpenReason(kReasonMaintenance);
  try {
    TDataDirectory& directory = *Database()->Handle();
    RaiseDirectoryResult(directory.RenameTable(table_name_, new_name, false, InMemory()),
                         table_name_, directory);
  } catch (...) {
    CloseReason(kReasonMaintenance);
    throw;
  }
  CloseReason(kReasonMaintenance);
  // The stored name changes only after the directory reports success.
  table_name_ = std::string(new_name);
}

void TTarnTable::EmptyTable() {
  // Reads from the start and deletes each record read, with any range on the cursor cleared first.
  const auto empty_through = [](TDataCursor& cursor) {
    cursor.ResetRange();
    std::vector<std::uint8_t> image(cursor.RecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(image.data()) == TARN_NONE)
      cursor.DeleteRecord(image.data(), false);
  };
  if (Active()) {
    CheckBrowseMode();
    // Controls stay disabled during the deletes and are re-enabled on both paths; the dataset then
    // moves to its first record.
    DisableControls();
    try {
      // Ranges and filters would hide records; a clone sees them all.
      std::unique_ptr<TDataCursor> clone = Handle()->CloneCursor();
      clone->DropFilter();
      empty_through(*clone);
    } catch (...) {
      EnableControls();
      throw;
    }
    EnableControls();
    First();
    return;
  }
  if (table_name_.empty()) DatabaseError(messages::kNoTableName);
  OpenReason(kReasonMaintenance);
  try {
    // An inactive table is emptied through a temporary cursor opened with the table's exclusive
    // setting.
    std::unique_ptr<TDataCursor> cursor = TemporaryCursor(exclusive_, true);
    empty_through(*cursor);
  } catch (...) {
    CloseReason(kReasonMaintenance);
    throw;
  }
  CloseReason(kReasonMaintenance);
}

std::string TTarnTable::DirectoryPath() {
  OpenReason(kReasonMaintenance);
  std::string path;
  try {
    path = Database()->Handle()->Path();
  } catch (...) {
    CloseReason(kReasonMaintenance);
    throw;
  }
  CloseReason(kReasonMaintenance);
  return path;
}

namespace {

// Adds a trailing '/' to a non-empty directory, so "/db" and "orders" give the argument
// "/db/orders".
maintenance::TTableRef MaintenanceRef(const std::string& directory, const std::string& table) {
  maintenance::TTableRef ref;
  ref.directory = directory;
  if (!ref.directory.empty() && ref.directory.back() != '/') ref.directory += '/';
  ref.name = table;
  ref.argument = ref.directory + table;
  return ref;
}

}  // namespace

// Returns true when the verifier reports no problems; each problem line is passed to OnVerifyLog
// if a handler is set. Maintenance errors are raised again as database errors carrying their
// message.
bool TTarnTable::VerifyTable() {
  if (table_name_.empty()) DatabaseError(messages::kNoTableName);
  if (InMemory()) DatabaseError("Capability not supported");
  if (Active()) CheckBrowseMode();
  std::vector<std::string> problems;
  try {
    maintenance::TTableSnapshot snapshot(MaintenanceRef(DirectoryPath(), table_name_));
    problems = maintenance::VerifyTable(snapshot);
  } catch (const maintenance::TMaintenanceError& error) {
    DatabaseError("%s", error.what());
  }
  for (const std::string& line : problems) {
    if (OnVerifyLog) OnVerifyLog(*this, line);
  }
  return problems.empty();
}

// Works only on a closed, file-based table. Each action the repair reports is passed to
// OnRepairLog if a handler is set.
void TTarnTable::RepairTable() {
  CheckInactive();
  if (table_name_.empty()) DatabaseError(messages::kNoTableName);
  if (InMemory()) DatabaseError("Capability not supported");
  const std::string directory = DirectoryPath();
  // The repair opens the files exclusively; this session's idle directory
  // must not keep the table object open.
  std::vector<std::string> actions;
  try {
    actions = maintenance::RepairTable(MaintenanceRef(directory, table_name_)).actions;
  } catch (const maintenance::TMaintenanceError& error) {
    DatabaseError("%s", error.what());
  }
  for (const std::string& line : actions) {
    if (OnRepairLog) OnRepairLog(*this, line);
  }
}

}  // namespace tarn
