// TTarnDataSet: the dataset over one engine cursor. It lays out the record
// buffers (record image, calculated-field area, record info, position
// record), maps engine fields to field definitions, fetches records through
// the cursor, turns Edit, Post, Delete and Cancel into cursor operations and
// every engine status into a dataset result or an ETarnEngineError.
//
// TTarnDBDataSet binds it to a database by DatabaseName and SessionName: the
// dataset holds its database exactly while one of its open reasons (0 cursor
// open, 3 table maintenance, 4 field definitions, 5 index definitions) is
// set.
//
// Record buffer layout, in this order: the engine record image (record size
// bytes), the calculated-field area (per calculated field a has-value byte
// and the value), the record info (int32 record number, -1 for a new record;
// then the bookmark flag byte), the position record (bookmark size bytes).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/dataset.h"
#include "engine/components/tarn_session.h"
#include "engine/cursor/data_cursor.h"

namespace tarn {

class TTarnDatabase;

// Open reasons of a TTarnDBDataSet.
inline constexpr int kReasonCursor = 0;
inline constexpr int kReasonMaintenance = 3;
inline constexpr int kReasonFieldDefs = 4;
inline constexpr int kReasonIndexDefs = 5;

class TTarnDataSet : public TDataSet {
 public:
  TTarnDataSet();
  ~TTarnDataSet() override;

  // The engine cursor while open (null while closed).
  TDataCursor* Handle() const noexcept { return cursor_.get(); }
  bool CanModify() const override { return can_modify_; }
  int RecNo() const override;
  void SetRecNo(int value) override;
  int RecordCount() override;

  bool AutoDisplayLabels = false;
  bool CopyOnAppend = false;
  // Expression filter (filter_expression.h) and callback filter; both act
  // while Filtered is on.
  const std::string& Filter() const noexcept { return filter_text_; }
  void SetFilter(std::string text);
  bool Filtered() const noexcept { return filtered_; }
  void SetFiltered(bool value);
  TFilterOptions FilterOptions;
  std::function<void(TDataSet&, bool& accept)> OnFilterRecord;

  // Searches forward (or backward) from the start (restart) or from the
  // current record for the next record the filters keep, even while
  // Filtered is off. Answers whether one was found (then current).
  bool FindRecord(bool restart, bool go_forward);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindNext() { return FindRecord(false, true); }

  // Block reads: `records` >= 1 reads that many records per cursor call
  // while walking forward with BlockReadNext; < 1 returns to normal reading.
  void SetBlockReadSize(int records);
  int BlockReadSize() const noexcept { return block_capacity_; }
  // Moves to the next record of the block (reading the next block when it
  // is used up); false at the end.
  bool BlockReadNext();

  std::unique_ptr<TBlobStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;
  bool GetFieldData(const TField& field, std::uint8_t* value) override;
  void SetFieldData(TField& field, const std::uint8_t* value) override;

  // The buffer field values come from in the current state; null when none.
  std::uint8_t* CurrentRecordBuffer();
  // Table and database names for error contexts.
  virtual std::string TableNameForErrors() const { return {}; }
  std::string DatabaseNameForErrors() const;
  // The number of records the cursor may read ahead (1 after creation).
  std::int32_t ReadAheadHint() const noexcept { return read_ahead_; }

  // A blob stream wrote `field`: the record counts as modified and the data
  // links hear of the change.
  void BlobFieldChanged(TField& field);
  // The current index as the dataset knows it.
  const TCurrentIndexInfo& IndexInfo() const noexcept { return index_info_; }
  // Runs `reader` with the data fields reading `image` (a record image of
  // this dataset's table, such as a clone of Handle() reads) instead of the
  // current record; calculated fields read as null and blob fields must not
  // be read. The state and the data links are left as they were, also when
  // `reader` raises.
  void ReadRecordImage(const std::uint8_t* image, const std::function<void()>& reader);

 protected:
  // ---- hooks of the engine dataset ---------------------------------------------
  virtual std::unique_ptr<TDataCursor> CreateHandle() { return nullptr; }
  virtual void DestroyHandle() noexcept;
  virtual void FreeLookupCursor() noexcept {}
  virtual void AfterOpenHook() {}
  virtual void OpenReason(int /*reason*/) {}
  virtual void CloseReason(int /*reason*/) noexcept {}

  // ---- TDataSet ----------------------------------------------------------------
  void OpenCursor() override;
  void InternalOpen() override;
  void CloseCursor() noexcept override;
  bool IsCursorOpen() const override { return cursor_ != nullptr; }
  std::size_t BufferSize() const override { return buffer_size_; }
  TGetResult GetRecord(std::uint8_t* buffer, TGetMode mode, bool check) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(std::uint8_t* buffer) override;
  void InternalInitRecord(std::uint8_t* buffer) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  void InternalGotoBookmark(const std::uint8_t* bookmark) override;
  bool InternalBookmarkValid(const std::uint8_t* bookmark) override;
  int InternalCompareBookmarks(const std::uint8_t* a, const std::uint8_t* b) const override;
  TBookmark BookmarkOf(const std::uint8_t* buffer) const override;
  void DoOnNewRecord() override;
  void InitFieldDefs() override;
  // The field definitions of a table with these engine fields: hidden and
  // unmapped fields left out, a name used twice numbered ("Name_1").
  void FieldDefsFrom(const std::vector<TFieldDesc>& descs);
  void ClearCalcFields(std::uint8_t* buffer) override;
  void SetCalcBuffer(std::uint8_t* buffer) override { calc_buffer_ = buffer; }

  // ---- for the table -------------------------------------------------------------
  // Re-reads the current index's description from the cursor.
  void ReadIndexInfo();
  // Switches the cursor to another index (range reset, buffers re-laid out
  // for the new bookmark size) keeping the current record.
  void SwitchToIndex(const std::string& index_name);
  // Key buffers: lookup key, range start, range end, applied range start,
  // applied range end, saved key. Record size + 8 bytes each; byte
  // record size holds the number of key fields given.
  enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
  std::vector<std::uint8_t>& KeyBuffer(TKeyIndex index) { return key_buffers_[index]; }
  void SetKeyBufferForState(std::vector<std::uint8_t>* buffer) noexcept { key_buffer_ = buffer; }
  // Writes the image of `buffer` to a filter-state evaluation of OnFilterRecord.
  void SetFilterBuffer(const std::uint8_t* buffer) noexcept {
    filter_buffer_ = const_cast<std::uint8_t*>(buffer);
  }
  std::uint16_t RecordSizeBytes() const noexcept { return record_size_; }
  void SetStateForKey(TDataSetState state) { SetState(state); }
  using TDataSet::SetTempState;
  std::vector<std::uint8_t>& OldValues() noexcept { return old_values_; }
  [[noreturn]] void RaiseForStatus(TErrorCode code) const;
  void ReleaseBlobs(std::uint8_t* buffer) noexcept;

 private:
  void LayOutBuffers();
  void RegisterFilters();
  void DropFilters() noexcept;
  bool ReadBlock();

  std::unique_ptr<TDataCursor> cursor_;
  std::uint16_t record_size_ = 0;
  std::size_t bookmark_size_ = 0;
  std::size_t info_offset_ = 0;
  std::size_t bookmark_offset_ = 0;
  std::size_t buffer_size_ = 0;
  bool can_modify_ = false;
  std::vector<std::uint8_t> old_values_;
  std::array<std::vector<std::uint8_t>, 6> key_buffers_;
  std::vector<std::uint8_t>* key_buffer_ = nullptr;
  std::uint8_t* calc_buffer_ = nullptr;
  std::uint8_t* filter_buffer_ = nullptr;
  TCurrentIndexInfo index_info_;
  std::int32_t read_ahead_ = 1;

  std::string filter_text_;
  bool filtered_ = false;
  TFilter* expression_filter_ = nullptr;
  TFilter* callback_filter_ = nullptr;

  // Block read: records of the block, their count and the one current.
  std::vector<std::uint8_t> block_;
  int block_capacity_ = 0;
  int block_count_ = 0;
  int block_index_ = 0;
  bool block_short_ = false;
};

class TTarnDBDataSet : public TTarnDataSet {
 public:
  TTarnDBDataSet() = default;
  ~TTarnDBDataSet() override;

  // Stored with "/" replaced by "\". Only while inactive; DatabaseName also
  // not while a database is held ("Cannot perform this operation on an open
  // database.").
  const std::string& DatabaseName() const noexcept { return database_name_; }
  void SetDatabaseName(std::string_view name);
  const std::string& SessionName() const noexcept { return session_name_; }
  void SetSessionName(std::string_view name);
  // The database held while an open reason is set; else null.
  TTarnDatabase* Database() const noexcept { return database_; }
  TTarnSession& DBSession() const;
  std::uint16_t OpenReasons() const noexcept { return reasons_; }

  void OpenReason(int reason) override;
  void CloseReason(int reason) noexcept override;

 private:
  friend class TTarnDatabase;
  // The database closes: close the dataset and forget the database.
  void ReleaseDatabase() noexcept;

  std::string database_name_;
  std::string session_name_;
  std::uint16_t reasons_ = 0;
  TTarnDatabase* database_ = nullptr;
};

}  // namespace tarn
