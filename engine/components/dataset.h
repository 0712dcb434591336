// TDataSet: the generic dataset the windows work with. It owns the field
// objects, keeps the state (inactive, browse, edit, insert, set key, ...),
// the active record buffer and the position flags, runs the Before/After
// events in their fixed order, wraps edit, post and delete in the error
// events, and tells its data sources of every change. What a record is and
// where it comes from is left to a subclass (TTarnDataSet), through the
// protected Internal* and Get* operations.
//
// Event order of the operations:
//   Open    BeforeOpen, (cursor opened, fields made), AfterOpen, AfterScroll
//   Close   BeforeClose, (an edit is cancelled), AfterClose
//   Insert  BeforeInsert, BeforeScroll, (new buffer), OnNewRecord, AfterInsert,
//           AfterScroll; Append the same at the end of the dataset
//   Edit    BeforeEdit, (record read with the edit lock), AfterEdit
//   Post    BeforePost, (record written), AfterPost
//   Cancel  BeforeCancel, (edit released), AfterCancel
//   Delete  BeforeDelete, BeforeScroll, (record deleted), AfterDelete,
//           AfterScroll
//   moving  BeforeScroll, (moved), AfterScroll
//   fetching a record with calculated fields: OnCalcFields (state
//           dsCalcFields)
// Moving, searching and refreshing first call CheckBrowseMode, which posts a
// pending edit with changes and cancels one without; closing cancels it.
//
// Error events: an EDatabaseError (ETarnEngineError included) raised by the
// record operation of Edit, Post or Delete is handed to OnEditError,
// OnPostError or OnDeleteError with Action = daFail: daFail re-raises,
// daAbort ends the operation with EAbort (silent), daRetry runs the record
// operation again. Without a handler the error propagates. Either way the
// dataset stays in the state it had before the failed operation step.
//
// Thread rules: one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/data_link.h"
#include "engine/components/db_common.h"
#include "engine/components/field.h"

namespace tarn {

class TBlobStream;

inline constexpr std::string_view kDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr std::string_view kDataSetClosed =
    "Cannot perform this operation on a closed dataset";
inline constexpr std::string_view kDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr std::string_view kDataSetEmpty =
    "Cannot perform this operation on an empty dataset";
inline constexpr std::string_view kNotEditing = "Dataset not in edit or insert mode";
inline constexpr std::string_view kBookmarkNotFound = "Record not found";

using TBookmark = std::vector<std::uint8_t>;

class TDataSet {
 public:
  using TNotifyEvent = std::function<void(TDataSet&)>;
  using TErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;

  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // ---- state ------------------------------------------------------------------
  TDataSetState State() const noexcept { return state_; }
  // Whether a record is being edited or inserted (a change not yet posted).
  bool InInsertOrEdit() const noexcept {
    return state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert;
  }
  bool Active() const noexcept { return state_ != TDataSetState::dsInactive; }
  // In insert state: the new record was started by Append, so it will take
  // its place at the end of the dataset (Insert: at the current record).
  bool Appending() const noexcept { return appending_; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Bof() const noexcept { return bof_; }
  bool Eof() const noexcept { return eof_; }
  bool IsEmpty() const noexcept { return !has_record_; }
  bool Modified() const noexcept { return modified_; }
  virtual bool CanModify() const { return true; }

  // ---- moving -----------------------------------------------------------------
  void First();
  void Last();
  void Next();
  void Prior();
  // Moves up to `distance` records (negative: backwards); answers the records
  // actually moved.
  int MoveBy(int distance);
  void Refresh();
  // 1-based number of the current record; -1 for a new record, 0 none.
  virtual int RecNo() const { return 0; }
  virtual void SetRecNo(int /*value*/) {}
  virtual int RecordCount() { return 0; }

  // ---- changing ---------------------------------------------------------------
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  // Posts a pending edit or insert (also what moving does first).
  void CheckBrowseMode();
  // Asks the data links to write their edited values into the fields.
  void UpdateRecord();
  // Appends (inserts) a record with these values in field order and posts it.
  void AppendRecord(const std::vector<TVariant>& values);

  // ---- fields -----------------------------------------------------------------
  const std::vector<std::unique_ptr<TField>>& Fields() const noexcept { return fields_; }
  int FieldCount() const noexcept { return static_cast<int>(fields_.size()); }
  TField* FindField(std::string_view name) const noexcept;
  // "Field '%s' not found" for an unknown name.
  TField& FieldByName(std::string_view name) const;
  // The definitions the default fields are made from (updated from the
  // cursor at open, or by a subclass while closed).
  std::vector<TFieldDef>& FieldDefs() { return field_defs_; }
  // Declares a calculated field (only while closed); OnCalcFields sets it.
  void AddCalculatedField(std::string name, TFieldType type, int size = 0);
  bool AutoCalcFields = true;

  // ---- bookmarks --------------------------------------------------------------
  // The position of the current record; empty without one.
  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& bookmark);
  bool BookmarkValid(const TBookmark& bookmark);
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;

  // ---- search -----------------------------------------------------------------
  // Fields named "A;B" compared with `values` (one per field).
  virtual bool Locate(const std::string& key_fields, const std::vector<TVariant>& values,
                      TLocateOptions options);
  virtual std::vector<TVariant> Lookup(const std::string& key_fields,
                                       const std::vector<TVariant>& values,
                                       const std::string& result_fields);

  // ---- controls ---------------------------------------------------------------
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const noexcept { return disable_count_ > 0; }
  const std::vector<TDataSource*>& DataSources() const noexcept { return sources_; }
  // The dataset this one follows as a detail, if any.
  virtual TDataSet* MasterDataSet() const noexcept { return nullptr; }

  // ---- blobs ------------------------------------------------------------------
  enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };
  virtual std::unique_ptr<TBlobStream> CreateBlobStream(TField& field, TBlobStreamMode mode);
  // Whole values of blob fields (used by TField::AsString on memos).
  std::string ReadBlobField(const TField& field);
  void WriteBlobField(TField& field, std::string_view value);

  // ---- field data (TField calls these) ----------------------------------------
  // Copies the value of `field` from the buffer of the current state into
  // `value` (DataSize() bytes) when it has one; answers whether it has.
  virtual bool GetFieldData(const TField& field, std::uint8_t* value) = 0;
  virtual void SetFieldData(TField& field, const std::uint8_t* value) = 0;

  // ---- events -----------------------------------------------------------------
  TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert,
      BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete,
      AfterDelete, BeforeScroll, AfterScroll, BeforeRefresh, AfterRefresh, OnCalcFields,
      OnNewRecord;
  TErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  // ---- what a subclass supplies ------------------------------------------------
  // Creates the cursor and the field definitions; InternalOpen then lays out
  // the buffers once the field objects exist and runs the after-open hook.
  virtual void OpenCursor() = 0;
  virtual void InternalOpen() = 0;
  // Frees the buffers and the cursor; must not raise.
  virtual void CloseCursor() noexcept = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual std::size_t BufferSize() const = 0;
  virtual TGetResult GetRecord(std::uint8_t* buffer, TGetMode mode, bool check) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  // Puts the cursor on the record of `buffer`.
  virtual void InternalSetToRecord(std::uint8_t* buffer) = 0;
  virtual void InternalInitRecord(std::uint8_t* buffer) = 0;
  virtual void InternalEdit() = 0;
  virtual void InternalPost() = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalCancel() = 0;
  virtual void InternalRefresh() = 0;
  virtual void InternalGotoBookmark(const std::uint8_t* bookmark) = 0;
  virtual bool InternalBookmarkValid(const std::uint8_t* bookmark) = 0;
  virtual int InternalCompareBookmarks(const std::uint8_t* a, const std::uint8_t* b) const = 0;
  virtual TBookmark BookmarkOf(const std::uint8_t* buffer) const = 0;
  // Fills the master fields and the old values of a new record, then calls
  // OnNewRecord.
  virtual void DoOnNewRecord();
  virtual void InitFieldDefs() = 0;
  // Computes the calculated fields of `buffer` (state dsCalcFields).
  void GetCalcFields(std::uint8_t* buffer);
  virtual void ClearCalcFields(std::uint8_t* /*buffer*/) {}
  virtual void SetCalcBuffer(std::uint8_t* /*buffer*/) {}

  // ---- helpers for subclasses ---------------------------------------------------
  void SetState(TDataSetState state);
  // Changes the state for an internal step (a key, a filter test, a lookup
  // result) without telling the data links; answers the previous state.
  TDataSetState SetTempState(TDataSetState state) noexcept {
    const TDataSetState previous = state_;
    state_ = state;
    return previous;
  }
  void DataEvent(TDataEvent event, TField* field = nullptr);
  void CheckActive() const;
  void CheckInactive() const;
  // Gives every record buffer the subclass's BufferSize() again (after a
  // change of index changed the bookmark size); contents up to the smaller
  // size are kept.
  void ReallocateBuffers();
  // Re-reads the current record after a change of position made by the
  // subclass (centred on the cursor's record; empty when there is none).
  void Resync();
  // The current record's buffer; null in browse state on an empty dataset.
  std::uint8_t* ActiveBuffer() noexcept {
    return has_record_ || InInsertOrEdit() ? buffer_.data() : nullptr;
  }
  const std::uint8_t* ActiveBuffer() const noexcept {
    return has_record_ || InInsertOrEdit() ? buffer_.data() : nullptr;
  }
  std::uint8_t* TempBuffer() noexcept { return temp_.data(); }
  void SetModified(bool value) noexcept { modified_ = value; }
  // The cursor was moved away from the active record (a search that missed,
  // a lookup); the next move or change puts it back first.
  void MarkCursorMoved() noexcept { cursor_off_ = true; }
  bool HasCalcFields() const noexcept { return calc_size_ > 0; }
  int CalcFieldsSize() const noexcept { return calc_size_; }
  void DoBeforeScroll();
  void DoAfterScroll();
  void Notify(const TNotifyEvent& event) {
    if (event) event(*this);
  }
  // Runs `operation` inside the error event `handler` (see the header).
  template <class Operation>
  void CheckOperation(Operation&& operation, const TErrorEvent& handler);

 private:
  friend class TDataSource;
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void DoOpen();
  void DoClose();
  void CreateFields();
  void DestroyFields();
  bool Fetch(TGetMode mode);
  void SyncCursor();
  void BeginInsert(bool append);

  TDataSetState state_ = TDataSetState::dsInactive;
  std::vector<std::unique_ptr<TField>> fields_;
  std::vector<TFieldDef> field_defs_;
  std::vector<TFieldDef> calc_defs_;
  int calc_size_ = 0;
  std::vector<std::uint8_t> buffer_;  // the active record
  std::vector<std::uint8_t> temp_;    // fetch target, swapped in on success
  std::vector<std::uint8_t> saved_;   // the active record before an insert or edit
  bool saved_has_record_ = false;
  bool has_record_ = false;
  bool bof_ = true;
  bool eof_ = true;
  // The cursor stands on a crack next to the active record, not on it.
  bool cursor_off_ = false;
  bool modified_ = false;
  bool appending_ = false;
  int disable_count_ = 0;
  bool event_pending_ = false;
  std::vector<TDataSource*> sources_;
};

template <class Operation>
void TDataSet::CheckOperation(Operation&& operation, const TErrorEvent& handler) {
  for (;;) {
    try {
      operation();
      return;
    } catch (EDatabaseError& error) {
      TDataAction action = TDataAction::daFail;
      if (handler) handler(*this, error, action);
      if (action == TDataAction::daFail) throw;
      if (action == TDataAction::daAbort) Abort();
    }
  }
}

// A stream over one blob value (TTarnBlobStream implements it).
class TBlobStream {
 public:
  virtual ~TBlobStream() = default;
  virtual std::int64_t Read(void* destination, std::int64_t count) = 0;
  virtual std::int64_t Write(const void* source, std::int64_t count) = 0;
  // origin 0 from the start, 1 from the current position, 2 from the end.
  virtual std::int64_t Seek(std::int64_t offset, int origin) = 0;
  virtual std::int64_t Size() = 0;
  // Cuts the value at the current position.
  virtual void Truncate() = 0;
};

}  // namespace tarn
