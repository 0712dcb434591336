/*
 * Serves the records of an engine dataset, reached through a data link, as a Qt table.
 * ActiveChanged rebuilds everything through a model reset. DataSetChanged instead inserts, removes
 * and updates rows, and a scroll only moves the current-row marker. Cells come from Row, which
 * keeps up to kCacheRows rows of display text in a least-recently-used cache filled by ReadRow
 * through a cloned cursor. The record being edited or inserted is read live from its fields. Read
 * errors are stored and raised again later from a queued call.
 */
#include "app/data/grid_model.h"

#include <QMetaObject>
#include <algorithm>
#include <exception>
#include <utility>

#include "app/data/ansi_text.h"
#include "engine/components/dataset.h"
#include "engine/components/db_common.h"
#include "engine/components/field.h"
#include "engine/components/tarn_dataset.h"
#include "engine/cursor/data_cursor.h"

namespace tarn::app {

// A layout change rebuilds like an open or close, and an edit-state change repaints the current
// row like a record change.
class TGridModel::TLink : public TDataLink {
 public:
  explicit TLink(TGridModel& model) : model_(model) {}

 protected:
  void ActiveChanged() override { model_.ActiveChanged(); }
  void DataSetChanged() override { model_.DataSetChanged(); }
  void LayoutChanged() override { model_.ActiveChanged(); }
  void DataSetScrolled() override { model_.Scrolled(); }
  void RecordChanged(TField* /*field*/) override { model_.RecordChanged(); }
  void EditingChanged() override { model_.RecordChanged(); }

 private:
  TGridModel& model_;
};

TGridModel::TGridModel(QObject* parent)
    : QAbstractTableModel(parent), link_(std::make_unique<TLink>(*this)) {}

TGridModel::~TGridModel() {
  link_->SetDataSource(nullptr);
  DropCache();
}

TDataSource* TGridModel::DataSource() const noexcept { return link_->DataSource(); }

void TGridModel::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  ActiveChanged();
}

// This is null while the link is inactive or the dataset is not a TTarnDataSet, and every caller
// checks for that.
tarn::TTarnDataSet* TGridModel::DataSet() const {
  if (!link_->Active()) return nullptr;
  return dynamic_cast<tarn::TTarnDataSet*>(link_->DataSet());
}

TField* TGridModel::ColumnField(int column) const {
  if (column < 0 || column >= columns_) return nullptr;
  return fields_[static_cast<std::size_t>(column)];
}

void TGridModel::SetColumnNames(std::vector<std::string> names) {
  column_names_ = std::move(names);
  ActiveChanged();
}

void TGridModel::SetRowFieldNames(std::vector<std::string> names) {
  row_field_names_ = std::move(names);
  ActiveChanged();
}

// Columns and row fields are searched alike, and the first case-insensitive match wins. The edited
// row reads the live field. Other rows read the cached text at the same index, since ReadRow fills
// values in fields_ order.
QString TGridModel::FieldText(int row, std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (!SameText(fields_[i]->FieldName(), name)) continue;
    if (row == EditedRow()) {
      try {
        return Display(*fields_[i]);
      } catch (const std::exception&) {
        KeepReadError();
        return {};
      }
    }
    const std::vector<QString>* values = Row(row);
    return values == nullptr ? QString() : (*values)[i];
  }
  return {};
}

// columns_ is counted before the row fields are appended, so row fields are read with each row but
// never shown. FieldByName throws on an unknown name, and ActiveChanged handles that.
void TGridModel::FindColumnFields() {
  fields_.clear();
  TTarnDataSet* dataset = DataSet();
  if (dataset != nullptr) {
    if (column_names_.empty()) {
      for (const auto& field : dataset->Fields()) fields_.push_back(field.get());
    } else {
      for (const std::string& name : column_names_) fields_.push_back(&dataset->FieldByName(name));
    }
  }
  columns_ = static_cast<int>(fields_.size());
  if (dataset != nullptr) {
    for (const std::string& name : row_field_names_) fields_.push_back(&dataset->FieldByName(name));
  }
}

int TGridModel::ColumnWidthChars(int column) const {
  const TField* field = ColumnField(column);
  if (field == nullptr) return 0;
  // Each type has a fixed hint, raised to the title's length: a string of Size 30 titled Name
  // gives 30, and a boolean titled Active gives 6.
  int chars = 10;
  switch (field->DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
      chars = field->Size();
      break;
    case TFieldType::ftBoolean:
      chars = 5;
      break;
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
      chars = 6;
      break;
    case TFieldType::ftDateTime:
      chars = 18;
      break;
    default:
      break;
  }
  const int title = static_cast<int>(field->DisplayLabel().size());
  return std::max(chars, title);
}

// ---- the data link ------------------------------------------------------------------

void TGridModel::ActiveChanged() {
  // Every count and the cache are cleared inside the reset. In insert state the new record adds a
  // row at the end: a count of 10 gives rows_ 11 and insert_row_ 10.
  beginResetModel();
  DropCache();
  fields_.clear();
  columns_ = 0;
  rows_ = 0;
  insert_row_ = -1;
  current_row_ = -1;
  try {
    if (TTarnDataSet* dataset = DataSet(); dataset != nullptr) {
      FindColumnFields();
      rows_ = dataset->RecordCount();
      if (dataset->State() == TDataSetState::dsInsert) insert_row_ = rows_++;
      current_row_ = DataSetRow();
    }
  } catch (...) {
    // An unknown column name ("Field '%s' not found") or an engine error:
    // the model stays empty and the error goes on.
    fields_.clear();
    columns_ = 0;
    rows_ = 0;
    insert_row_ = -1;
    current_row_ = -1;
    // The reset is still closed and -1 announced, so views see an empty model before the error
    // goes on.
    endResetModel();
    emit CurrentRowChanged(-1);
    throw;
  }
  endResetModel();
  emit CurrentRowChanged(current_row_);
}

void TGridModel::DataSetChanged() {
  TTarnDataSet* dataset = DataSet();
  if (dataset == nullptr) return;
  // With automatic columns, a changed field count means a new layout, so a full rebuild is used.
  if (column_names_.empty() && dataset->FieldCount() != columns_) {
    ActiveChanged();
    return;
  }
  DropCache();
  // changing_ makes SetCurrentRow ignore selection moves that views make while rows come and go.
  // TChangeEnd clears it if a step throws.
  changing_ = true;
  struct TChangeEnd {
    bool& flag;
    ~TChangeEnd() { flag = false; }
  } change_end{changing_};
  const bool inserting = dataset->State() == TDataSetState::dsInsert;
  int rows = dataset->RecordCount();
  // The views read rows between begin and end of a change in the old
  // layout, so the layout switches only between the two, and rows read in
  // the old layout leave the cache afterwards.
  if (inserting && insert_row_ < 0) {
    // An appended record shows at the end, an inserted one at the place of
    // the record the cursor stood on.
    const int row = dataset->Appending() ? rows_ : std::clamp(current_row_, 0, rows_);
    beginInsertRows(QModelIndex(), row, row);
    insert_row_ = row;
    ++rows_;
    DropCache();
    endInsertRows();
    // The selection goes to the new row (the old row number may now name
    // another record).
    current_row_ = -1;
  } else if (!inserting && insert_row_ >= 0) {
    // Posted: the record now has a place of its own and the count grew, so
    // the rows change in place. Cancelled: the new row goes away.
    if (rows != rows_) {
      beginRemoveRows(QModelIndex(), insert_row_, insert_row_);
      insert_row_ = -1;
      --rows_;
      DropCache();
      endRemoveRows();
    }
    insert_row_ = -1;
    DropCache();
  }
  // A record being inserted adds its row to the count, as in ActiveChanged.
  if (inserting) ++rows;
  // Any remaining difference is cut or added at the end. Then every row is marked changed, since
  // all cached text is gone.
  if (rows < rows_) {
    beginRemoveRows(QModelIndex(), rows, rows_ - 1);
    rows_ = rows;
    DropCache();
    endRemoveRows();
  } else if (rows > rows_) {
    beginInsertRows(QModelIndex(), rows_, rows - 1);
    rows_ = rows;
    DropCache();
    endInsertRows();
  }
  if (rows_ > 0 && columns_ > 0) {
    emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1));
  }
  changing_ = false;
  UpdateCurrentRow();
}

void TGridModel::Scrolled() { UpdateCurrentRow(); }

void TGridModel::RecordChanged() {
  // Only the current row repaints, and its cached copy goes so that the next paint reads it again.
  if (current_row_ < 0 || current_row_ >= rows_ || columns_ == 0) return;
  const auto found = cache_.find(current_row_);
  if (found != cache_.end()) {
    ages_.erase(found->second.age);
    cache_.erase(found);
  }
  emit dataChanged(index(current_row_, 0), index(current_row_, columns_ - 1));
}

// Record numbers start at 1 and rows at 0, so RecNo 5 is row 4. During insert the new row wins,
// and an empty dataset has no row.
int TGridModel::DataSetRow() const {
  TTarnDataSet* dataset = DataSet();
  if (dataset == nullptr) return -1;
  if (insert_row_ >= 0) return insert_row_;
  if (dataset->IsEmpty()) return -1;
  return dataset->RecNo() - 1;
}

int TGridModel::EditedRow() const {
  TTarnDataSet* dataset = DataSet();
  if (dataset == nullptr) return -1;
  if (dataset->State() == TDataSetState::dsInsert) return insert_row_;
  if (dataset->State() == TDataSetState::dsEdit) return current_row_;
  return -1;
}

void TGridModel::UpdateCurrentRow() {
  const int row = DataSetRow();
  if (row == current_row_) return;
  const int old = current_row_;
  current_row_ = row;
  // Both the old and the new header rows repaint so the marker moves. Rows out of range, such as
  // -1, are skipped.
  for (int changed : {old, row}) {
    if (changed >= 0 && changed < rows_) emit headerDataChanged(Qt::Vertical, changed, changed);
  }
  emit CurrentRowChanged(row);
}

void TGridModel::SetCurrentRow(int row) {
  TTarnDataSet* dataset = DataSet();
  // Row 4 goes to record 5. UpdateCurrentRow then reads back where the dataset actually stands.
  if (dataset == nullptr || changing_ || row < 0 || row >= rows_ || row == current_row_) return;
  dataset->SetRecNo(row + 1);
  UpdateCurrentRow();
}

// ---- reading rows ---------------------------------------------------------------------

void TGridModel::DropCache() const {
  cache_.clear();
  ages_.clear();
  // The clone goes with the cache, so the next read clones a fresh cursor over the current
  // records.
  clone_.reset();
}

void TGridModel::KeepReadError() const {
  // This must run inside a catch block. last_error_ takes the newest message, while pending_error_
  // keeps the oldest until it is raised.
  const std::exception_ptr error = std::current_exception();
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    last_error_ = AnsiToQString(e.what());
  }
  if (pending_error_ != nullptr) return;
  pending_error_ = error;
  QMetaObject::invokeMethod(const_cast<TGridModel*>(this), &TGridModel::ReraiseReadError,
                            Qt::QueuedConnection);
}

void TGridModel::ReraiseReadError() {
  // The slot is cleared before the throw, so a later failure can queue again.
  const std::exception_ptr error = std::exchange(pending_error_, nullptr);
  if (error != nullptr) std::rethrow_exception(error);
}

// The clone is made lazily, and again after DropCache or a read error. image_ holds one record of
// it. Without a handle the reads return empty rows.
void TGridModel::EnsureClone() const {
  if (clone_ != nullptr) return;
  TTarnDataSet* dataset = DataSet();
  if (dataset == nullptr || dataset->Handle() == nullptr) return;
  clone_ = dataset->Handle()->CloneCursor();
  image_.assign(clone_->RecordSize(), 0);
}

// The hook changes every cell's text, so the cache is dropped and all cells repaint.
void TGridModel::SetOnGetText(TGetText hook) {
  on_get_text_ = std::move(hook);
  DropCache();
  if (rows_ > 0 && columns_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1));
}

QString TGridModel::Display(TField& field) const {
  if (!field.IsBlob()) {
    const QString text = AnsiToQString(field.AsString());
    return on_get_text_ ? on_get_text_(field, text) : text;
  }
  if (!on_get_text_) return field.IsNull() ? QStringLiteral("(memo)") : QStringLiteral("(MEMO)");
  // The edited record reads its blob through the dataset, a stored row
  // through the clone that read its image.
  const TTarnDataSet* dataset = DataSet();
  // In the dsFilter state the blob is read from the clone's image through BlobText. Otherwise its
  // own value is used, cut to kBlobTextBytes.
  if (dataset != nullptr && dataset->State() == TDataSetState::dsFilter) {
    return on_get_text_(field, BlobText(field));
  }
  std::string text = field.AsString();
  if (text.size() > kBlobTextBytes) text.resize(kBlobTextBytes);
  return on_get_text_(field, AnsiToQString(text));
}

QString TGridModel::BlobText(const TField& field) const {
  if (clone_ == nullptr || field.IsNull()) return {};
  const auto number = static_cast<std::uint16_t>(field.FieldNo());
  // Of a 10000-byte blob, only the first 4096 bytes are copied. The blob is freed on both paths,
  // and copied trims the text to what was read.
  const std::uint32_t size = clone_->OpenBlob(number, image_.data(), TBlobOpenMode::kRead);
  std::string text(std::min(size, kBlobTextBytes), '\0');
  std::uint32_t copied = 0;
  try {
    if (!text.empty()) {
      clone_->GetBlob(number, image_.data(), 0, static_cast<std::uint32_t>(text.size()),
                      text.data(), copied);
    }
  } catch (...) {
    clone_->FreeBlob(number, image_.data());
    throw;
  }
  clone_->FreeBlob(number, image_.data());
  text.resize(copied);
  return AnsiToQString(text);
}

std::vector<QString> TGridModel::ReadRow(int row) const {
  TTarnDataSet* dataset = DataSet();
  std::vector<QString> values(fields_.size());
  if (dataset == nullptr) return values;
  try {
    // Rows after a new record's row hold the records one place up.
    const int number = insert_row_ >= 0 && row > insert_row_ ? row : row + 1;
    EnsureClone();
    // A record that is not found, or a non-zero read status, leaves the row empty, and it is
    // cached that way.
    if (clone_ == nullptr || !clone_->SetToRecNo(number)) return values;
    if (clone_->GetCurRecord(image_.data()) != 0) return values;
    ++rows_read_;
    // Display runs inside ReadRecordImage, with the image just read.
    dataset->ReadRecordImage(image_.data(), [&] {
      for (std::size_t i = 0; i < fields_.size(); ++i) values[i] = Display(*fields_[i]);
    });
  } catch (const std::exception&) {
    // Qt cannot carry an exception through a paint; the row stays empty.
    KeepReadError();
    // The clone is dropped so that the next read starts from a fresh one.
    clone_.reset();
  }
  return values;
}

const std::vector<QString>* TGridModel::Row(int row) const {
  if (row < 0 || row >= rows_) return nullptr;
  const auto found = cache_.find(row);
  if (found != cache_.end()) {
    // A hit moves the row to the front. splice keeps the TRow's list iterator valid.
    ages_.splice(ages_.begin(), ages_, found->second.age);
    return &found->second.values;
  }
  std::vector<QString> values = ReadRow(row);
  // A full cache evicts the least recently used row, at the back of ages_.
  if (static_cast<int>(cache_.size()) >= kCacheRows) {
    cache_.erase(ages_.back());
    ages_.pop_back();
  }
  ages_.push_front(row);
  TRow& entry = cache_[row];
  entry.values = std::move(values);
  entry.age = ages_.begin();
  return &entry.values;
}

// ---- QAbstractTableModel ----------------------------------------------------------------

int TGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_;
}

QVariant TGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_ || index.column() >= columns_) return {};
  if (role == Qt::DisplayRole) {
    // The edited record is read from the fields and never cached: its
    // values change with every keystroke.
    if (index.row() == EditedRow()) {
      TField* field = ColumnField(index.column());
      if (field == nullptr) return {};
      try {
        return Display(*field);
      } catch (const std::exception&) {
        KeepReadError();
        return {};
      }
    }
    const std::vector<QString>* row = Row(index.row());
    if (row == nullptr) return {};
    return (*row)[static_cast<std::size_t>(index.column())];
  }
  if (role == Qt::TextAlignmentRole) {
    const TField* field = ColumnField(index.column());
    if (field == nullptr) return {};
    // Numeric types align right and all others align left.
    switch (field->DataType()) {
      case TFieldType::ftSmallint:
      case TFieldType::ftInteger:
      case TFieldType::ftWord:
      case TFieldType::ftAutoInc:
      case TFieldType::ftLargeint:
      case TFieldType::ftFloat:
      case TFieldType::ftCurrency:
      case TFieldType::ftBCD:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
      default:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
  }
  return {};
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    // The row indicator marks the current row only.
    if (role != Qt::DisplayRole) return {};
    // Only current_row_ carries a marker, so a move repaints just two header sections.
    return section == current_row_ ? QStringLiteral("\u25B6") : QString();
  }
  if (role != Qt::DisplayRole) return {};
  const TField* field = ColumnField(section);
  if (field == nullptr) return {};
  return AnsiToQString(field->DisplayLabel());
}

}  // namespace tarn::app
