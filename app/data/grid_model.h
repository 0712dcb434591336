// TGridModel: a Qt table model over the dataset of a data source. Columns
// are the dataset's field objects (title, alignment, width in characters);
// rows are read by record number through a clone of the dataset's cursor
// into a small row cache, so a table of any size opens at once and only the
// rows a view asks for are read.
//
// The model hangs a data link on the source. A change of the dataset's
// records, range or index (and a refresh, which shows other workstations'
// changes) drops the cache and the clone and tells the view by removing or
// inserting rows at the end and changing the rest, never by a reset; a
// scroll only moves the current row. The current record in edit or insert
// state shows its edited values; a record being inserted shows as a row of
// its own at the place of the record the dataset stood on, and takes its
// place in the order once posted.
//
// Engine errors raised while a row is read are not thrown through a paint:
// the row shows empty, the error is kept for LastReadError(), and once the
// paint is over the first such error is raised again from an event of its
// own, so that it reaches the program's error box like any other (one box
// for a burst of failing rows, not one per cell). Thread rules: the GUI
// thread only.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/components/data_link.h"

namespace tarn {
class TDataCursor;
class TTarnDataSet;
}  // namespace tarn

namespace tarn::app {

class TGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Rows kept in the cache; the visible rows of a grid fit in it.
  static constexpr int kCacheRows = 256;

  explicit TGridModel(QObject* parent = nullptr);
  ~TGridModel() override;

  // The source is not owned; it must be a source of an engine dataset
  // (TTarnDataSet) or nothing.
  TDataSource* DataSource() const noexcept;
  void SetDataSource(TDataSource* source);

  // The row of the dataset's current record; -1 without one.
  int CurrentRow() const noexcept { return current_row_; }
  // Moves the dataset to `row` (Before/AfterScroll fire once).
  void SetCurrentRow(int row);
  // The fields shown, by name in this order; empty (the default): every
  // field of the dataset. An unknown name raises "Field '%s' not found"
  // whenever the dataset opens (and here when it is open).
  const std::vector<std::string>& ColumnNames() const noexcept { return column_names_; }
  void SetColumnNames(std::vector<std::string> names);
  // Fields read with every row besides the columns, for a draw hook that
  // decides a row's look by a field it does not show (a colour). An unknown
  // name raises "Field '%s' not found" as a column name does.
  void SetRowFieldNames(std::vector<std::string> names);
  // The display text of field `name` (ASCII case ignored) in `row`, for the
  // columns and the row fields; empty for any other field or row.
  QString FieldText(int row, std::string_view name) const;
  // The field object shown in `column`; null outside the columns.
  TField* ColumnField(int column) const;
  // The width hint of a column in characters.
  int ColumnWidthChars(int column) const;
  // The text a cell shows: called with the field and the text it would
  // show otherwise (for a blob field, the start of its value as text: at
  // most kBlobTextBytes bytes). Without it a blob shows "(MEMO)", or
  // "(memo)" when empty.
  static constexpr std::uint32_t kBlobTextBytes = 4096;
  using TGetText = std::function<QString(const TField& field, const QString& text)>;
  void SetOnGetText(TGetText hook);

  // Rows read from the cursor since the model was made (for tests and
  // benchmarks: the table is never read whole).
  std::int64_t RowsRead() const noexcept { return rows_read_; }
  // The cached rows now held (never more than kCacheRows).
  int CachedRows() const noexcept { return static_cast<int>(cache_.size()); }
  const QString& LastReadError() const noexcept { return last_error_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 signals:
  void CurrentRowChanged(int row);

 private:
  class TLink;
  friend class TLink;
  struct TRow {
    std::vector<QString> values;  // display text per column, then per row field
    std::list<int>::iterator age;
  };

  tarn::TTarnDataSet* DataSet() const;
  // The display texts of `row`, from the cache or read through the clone.
  const std::vector<QString>* Row(int row) const;
  std::vector<QString> ReadRow(int row) const;
  QString Display(TField& field) const;
  // The start of blob field `field` of the row image just read.
  QString BlobText(const TField& field) const;
  void EnsureClone() const;
  void FindColumnFields();
  void DropCache() const;
  // Keeps the exception being handled for LastReadError() and, unless one
  // is already waiting, posts ReraiseReadError().
  void KeepReadError() const;
  void ReraiseReadError();

  // Data link callbacks.
  void ActiveChanged();
  void DataSetChanged();
  void Scrolled();
  void RecordChanged();
  void UpdateCurrentRow();
  int DataSetRow() const;
  // The row showing the record in edit or insert; -1 in browse state.
  int EditedRow() const;

  std::unique_ptr<TLink> link_;
  std::vector<std::string> column_names_;
  std::vector<std::string> row_field_names_;
  // The field of each column, then the row fields, while active.
  std::vector<TField*> fields_;
  int rows_ = 0;
  int columns_ = 0;
  int current_row_ = -1;
  // The row of the record being inserted; -1 outside insert state.
  int insert_row_ = -1;
  // Set while rows are inserted or removed: a view moving its selection
  // off a removed row must not move the dataset.
  bool changing_ = false;
  mutable std::unique_ptr<tarn::TDataCursor> clone_;
  mutable std::vector<std::uint8_t> image_;
  mutable std::unordered_map<int, TRow> cache_;
  mutable std::list<int> ages_;  // most recently used first
  mutable std::int64_t rows_read_ = 0;
  TGetText on_get_text_;
  mutable QString last_error_;
  // The read error waiting to be raised again; null when none is.
  mutable std::exception_ptr pending_error_;
};

}  // namespace tarn::app
