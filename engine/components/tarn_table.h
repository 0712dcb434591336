// TTarnTable: the dataset the windows place on their forms. One table of the
// database named by DatabaseName, ordered by the index chosen with IndexName
// or IndexFieldNames, optionally restricted to the records that belong to
// the current record of a master dataset (MasterSource, MasterFields) by a
// key range on its current index.
//
// Key search: FindKey / FindNearest (and SetKey, EditKey, GotoKey,
// GotoNearest) search the current index for values of its leading fields.
// Ranges: SetRange(start, end) keeps the records whose leading index fields
// lie between the two value lists (both inclusive); CancelRange removes it.
// Locate / Lookup search by any fields: through the current index or an
// index that starts with the fields (on a clone of the cursor, the lookup
// cursor), else by a scan that keeps only records whose fields equal the
// values (all of them), honouring the case-insensitive and partial-key
// options. Lookup leaves the current record where it was.
//
// Maintenance: Exists, CreateTable (from FieldDefs and IndexDefs),
// DeleteTable, EmptyTable, RenameTable; each needs the table closed except
// EmptyTable, and each raises the engine's error (for example TARN_OSEACCES
// while the table is open elsewhere).
//
// Errors: "Missing table name.", "Circular data links are not allowed.",
// "Field index out of range.", "Cannot access index field %s.",
// "Field '%s' not found", "No index for fields '%s'", "Cannot perform this
// operation on an open dataset" (Exclusive, ReadOnly, TableName while open);
// engine errors unchanged (TARN_INVALIDINDEXNAME, TARN_OSENOENT, ...).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/components/data_link.h"
#include "engine/components/tarn_dataset.h"

namespace tarn {

struct TIndexOptions {
  bool primary = false;
  bool unique = false;
  bool descending = false;
  bool case_insensitive = false;
};

struct TIndexDefinition {
  std::string name;
  std::string fields;  // "A;B"
  TIndexOptions options;
};

inline constexpr std::string_view kNoIndexForFields = "No index for fields '%s'";

class TTarnTable : public TTarnDBDataSet {
 public:
  TTarnTable();
  ~TTarnTable() override;

  std::string_view EngineVersion() const noexcept { return kEngineVersion; }
  // A name with a path ("\" or ":" after "/" became "\") moves the path to
  // DatabaseName (with the trailing "\") unless the table is in memory.
  const std::string& TableName() const noexcept { return table_name_; }
  void SetTableName(std::string_view name);
  bool Exclusive() const noexcept { return exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const noexcept { return read_only_; }
  void SetReadOnly(bool value);
  bool InMemory() const noexcept;
  bool CanModify() const override { return TTarnDataSet::CanModify() && !read_only_; }

  // The two share one text; each reads empty while the other is in use.
  std::string IndexName() const { return index_is_fields_ ? std::string() : index_text_; }
  void SetIndexName(std::string_view name) { SelectIndex(std::string(name), false); }
  std::string IndexFieldNames() const { return index_is_fields_ ? index_text_ : std::string(); }
  void SetIndexFieldNames(std::string_view names) {
    SelectIndex(std::string(names), !names.empty());
  }
  // The index definitions: read from the table when it opens and by
  // UpdateIndexDefs (while closed through a temporary cursor); CreateTable
  // creates the indexes they list.
  std::vector<TIndexDefinition>& IndexDefs();
  void UpdateIndexDefs();
  void UpdateFieldDefs();

  TDataSource* MasterSource() const noexcept { return master_link_.DataSource(); }
  void SetMasterSource(TDataSource* source) { master_link_.SetDataSource(source); }
  const std::string& MasterFields() const noexcept { return master_link_.FieldNames(); }
  void SetMasterFields(std::string names);
  TDataSet* MasterDataSet() const noexcept override { return master_link_.DataSet(); }

  // ---- key search and ranges ----------------------------------------------------
  bool FindKey(const std::vector<TVariant>& values);
  void FindNearest(const std::vector<TVariant>& values);
  void SetKey();
  void EditKey();
  bool GotoKey();
  void GotoNearest();
  void SetRange(const std::vector<TVariant>& start, const std::vector<TVariant>& end);
  void CancelRange();
  bool RangeActive() const noexcept;

  bool Locate(const std::string& key_fields, const std::vector<TVariant>& values,
              TLocateOptions options) override;
  std::vector<TVariant> Lookup(const std::string& key_fields, const std::vector<TVariant>& values,
                               const std::string& result_fields) override;

  // ---- maintenance ------------------------------------------------------------
  bool Exists();
  void CreateTable();
  void DeleteTable();
  void EmptyTable();
  void RenameTable(std::string_view new_name);
  // The table checker and the repair of engine/maintenance, the same code as
  // `tarn verify` and `tarn repair` ("Capability not supported" for an
  // in-memory table; an encrypted table is refused). Verify works open or closed and
  // writes nothing; each problem goes to OnVerifyLog; answers whether the
  // table is sound. Repair needs the table closed here and nowhere else
  // open; each change goes to OnRepairLog.
  bool VerifyTable();
  void RepairTable();
  std::function<void(TDataSet&, const std::string&)> OnVerifyLog;
  std::function<void(TDataSet&, const std::string&)> OnRepairLog;

  std::string TableNameForErrors() const override { return table_name_; }

 protected:
  std::unique_ptr<TDataCursor> CreateHandle() override;
  void FreeLookupCursor() noexcept override;
  void AfterOpenHook() override;
  void DoOnNewRecord() override;
  void InternalRefresh() override;

 private:
  void ReadIndexDefs(const TDataCursor& cursor);
  std::string ResolveIndexName(const std::string& text, bool is_fields);
  void SelectIndex(std::string text, bool is_fields);
  std::string DirectoryPath();
  std::unique_ptr<TDataCursor> TemporaryCursor(bool exclusive, bool open);
  TField* FieldByNumber(int number) const;
  TField& IndexField(int position) const;
  // Fills key buffer `which` with `values` for the leading index fields.
  void FillKey(TKeyIndex which, const std::vector<TVariant>& values);
  int KeyFieldCount(TKeyIndex which);
  // Scrolls to the record of `key` over its first `field_count` fields (the
  // nearest one when `nearest`), with the scroll events; false when an exact
  // search found none.
  bool SearchKey(const std::uint8_t* key, bool nearest, int field_count);
  bool ApplyKeyRange();
  void SetRangeFromMaster();
  void MasterChanged();
  void MasterDisabled();
  void ApplyMasterRange();
  TDataCursor* ChooseCursor(const std::vector<TField*>& fields, bool case_insensitive);
  bool SearchKey(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                 TLocateOptions options, bool move_dataset, std::uint8_t* found);
  bool ValuesMatch(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                   TLocateOptions options, const std::uint8_t* image);
  std::string FieldListFor(const std::vector<TField*>& fields) const;

  std::string table_name_;
  bool exclusive_ = false;
  bool read_only_ = false;
  std::string index_text_;
  bool index_is_fields_ = false;
  std::vector<TIndexDefinition> index_defs_;
  bool index_defs_current_ = false;
  TMasterDataLink master_link_;
  std::unique_ptr<TDataCursor> lookup_cursor_;
  std::string lookup_fields_;
  bool lookup_case_insensitive_ = false;
};

}  // namespace tarn
