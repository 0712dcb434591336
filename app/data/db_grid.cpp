/*
 * Builds the data grid as a read-only, row-select table view over a TGridModel and keeps the
 * view's selection and the dataset's current row in step both ways. A model reset restores the
 * default column widths and selects the current row again. A user move of the current index goes
 * to the model. If CanChangeRow refuses the move, or the move throws, a queued call puts the
 * selection back. The delegate lets OnDrawCell restyle each cell before it paints. Fit is guarded
 * by fit_columns_, loaded_, fitting_ and layout_lock_, and reshapes columns from the last one back
 * so that widths plus grid lines equal the client width.
 */
#include "app/data/db_grid.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "engine/components/db_common.h"
#include "engine/components/field.h"

namespace tarn::app {

namespace {

// Width of the row indicator column, as the platform grid draws it.
constexpr int kIndicatorWidth = 11;
// Room around a column's text.
constexpr int kTextMargin = 4;

}  // namespace

// The row object is built per cell inside the delegate's initStyleOption, so the model reference
// is only used during the hook call.
QString TGridRow::Value(std::string_view name) const { return model_.FieldText(row_, name); }

class TTarnDBGrid::TDelegate : public QStyledItemDelegate {
 public:
  explicit TDelegate(TTarnDBGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

 protected:
  // The base setup runs first, so the hook overrides only what it sets: an invalid colour or a
  // false flag leaves Qt's own choice.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // Without a hook the option is used as is and no TGridRow is built.
    if (!grid_.OnDrawCell) return;
    TCellStyle style;
    grid_.OnDrawCell(TGridRow(grid_.GridModel(), index.row()), index.column(), style);
    if (style.font_colour.isValid()) {
      option->palette.setColor(QPalette::Text, style.font_colour);
    }
    if (style.background.isValid()) option->backgroundBrush = style.background;
    if (style.italic) option->font.setItalic(true);
    if (style.keep_when_selected) option->state.setFlag(QStyle::State_HasFocus, false);
    // Dropping State_Selected makes the style paint the normal background, so this cell loses the
    // row highlight and shows the hook's colours.
    if (style.keep_when_selected && option->state.testFlag(QStyle::State_Selected)) {
      option->state.setFlag(QStyle::State_Selected, false);
      if (style.font_colour.isValid())
        option->palette.setColor(QPalette::HighlightedText, style.font_colour);
    }
  }

 private:
  TTarnDBGrid& grid_;
};

// The model and the delegate both have the grid as their Qt parent, so they are deleted with it.
TTarnDBGrid::TTarnDBGrid(QWidget* parent) : QTableView(parent), model_(new TGridModel(this)) {
  setModel(model_);
  setItemDelegate(new TDelegate(*this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  // A minimum of 0 lets Fit collapse a column to width 0.
  horizontalHeader()->setMinimumSectionSize(0);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setSectionsClickable(true);
  verticalHeader()->setMinimumSectionSize(0);
  // A row is one text line plus the margin: a 13-pixel line height gives 17-pixel rows.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + kTextMargin);
  // The section holds the indicator plus one grid line, matching ColumnWidth, which takes the line
  // off again.
  verticalHeader()->setFixedWidth(kIndicatorWidth + GridLineWidth());

  // Fit's own resizes also arrive here, but fitting_ makes those calls return at once.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { Fit(); });
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    emit TitleClick(column, model_->headerData(column, Qt::Horizontal).toString());
  });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { ModelChanged(); });
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { Fit(); });
  connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { Fit(); });
  // When the dataset moves, the selection follows it.
  connect(model_, &TGridModel::CurrentRowChanged, this, [this](int row) { FollowCurrentRow(row); });
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            // This ignores the echo of FollowCurrentRow: a selection that already sits on the
            // model's current row moves nothing.
            if (!current.isValid() || current.row() == model_->CurrentRow()) return;
            if (CanChangeRow && !CanChangeRow()) {
              // The restore is queued so that it runs after the selection model finishes the
              // change it is making.
              QMetaObject::invokeMethod(
                  this, [this] { FollowCurrentRow(model_->CurrentRow()); }, Qt::QueuedConnection);
              return;
            }
            try {
              model_->SetCurrentRow(current.row());
            } catch (...) {
              // The dataset stayed (a pending edit could not be posted):
              // the selection goes back to its row once this change is over.
              QMetaObject::invokeMethod(
                  this, [this] { FollowCurrentRow(model_->CurrentRow()); }, Qt::QueuedConnection);
              throw;
            }
          });
}

TTarnDBGrid::~TTarnDBGrid() = default;

// Widths go back to their defaults first, then the new current row is selected, and the fit runs
// on the fresh widths.
void TTarnDBGrid::ModelChanged() {
  DefaultColumnWidths();
  FollowCurrentRow(model_->CurrentRow());
  Fit();
}

// The widths stay here for DefaultColumnWidths. The model's reset then triggers ModelChanged
// through modelReset. An unknown name throws from the model.
void TTarnDBGrid::SetColumns(std::vector<TGridColumn> columns) {
  columns_ = std::move(columns);
  std::vector<std::string> names;
  for (const TGridColumn& column : columns_) names.push_back(column.field);
  model_->SetColumnNames(std::move(names));
}

void TTarnDBGrid::DefaultColumnWidths() {
  // Digits are often wider than the average character.
  const int chars =
      std::max(fontMetrics().averageCharWidth(), fontMetrics().horizontalAdvance(QLatin1Char('0')));
  // The lock keeps each SetColumnWidth from refitting, and EndLayout fits once at the end. A
  // 20-character hint with a 7-pixel digit gives 20*7+4 = 144 pixels.
  BeginLayout();
  for (int column = 0; column < model_->columnCount(); ++column) {
    // A column past the chosen ones, or with width -1, falls back to the model's hint.
    const int given = column < static_cast<int>(columns_.size())
                          ? columns_[static_cast<std::size_t>(column)].width
                          : -1;
    SetColumnWidth(column,
                   given >= 0 ? given : model_->ColumnWidthChars(column) * chars + kTextMargin);
  }
  EndLayout();
}

void TTarnDBGrid::FollowCurrentRow(int row) {
  // Row -1 (no record) or any row out of range clears the selection.
  if (row < 0 || row >= model_->rowCount()) {
    selectionModel()->clearSelection();
    return;
  }
  const QModelIndex current = selectionModel()->currentIndex();
  // The current column is kept, so the cursor does not jump to column 0 on each dataset move.
  const int column = current.isValid() ? current.column() : 0;
  selectionModel()->setCurrentIndex(
      model_->index(row, column), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// ---- FitColumns ------------------------------------------------------------------------

void TTarnDBGrid::SetFitColumns(bool value) {
  if (value == fit_columns_) return;
  fit_columns_ = value;
  // With fitting on, the columns always fill the client width, so no horizontal bar is needed.
  setHorizontalScrollBarPolicy(value ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  Fit();
}

void TTarnDBGrid::Loaded() {
  // Only the first call marks the grid loaded and fits.
  if (loaded_) return;
  loaded_ = true;
  Fit();
}

void TTarnDBGrid::EndLayout() {
  // A release at zero does nothing rather than going negative. Only the release that reaches zero
  // fits.
  if (layout_lock_ > 0 && --layout_lock_ == 0) Fit();
}

int TTarnDBGrid::ColumnWidth(int column) const {
  const int section = column < 0 ? verticalHeader()->width() : columnWidth(column);
  // Column -1 reads the vertical header. The grid line is left out and the result is never below
  // 0.
  return std::max(0, section - GridLineWidth());
}

void TTarnDBGrid::SetColumnWidth(int column, int width) {
  // This is the inverse of ColumnWidth: 50 with the grid shown makes a 51-pixel section, and a
  // negative width counts as 0.
  const int section = std::max(0, width) + GridLineWidth();
  if (column < 0) {
    verticalHeader()->setFixedWidth(section);
  } else {
    setColumnWidth(column, section);
  }
}

int TTarnDBGrid::ClientWidth() const {
  int client = width() - 2 * frameWidth();
  // isVisibleTo counts the bar even before the grid itself is shown.
  if (verticalScrollBar()->isVisibleTo(this)) client -= verticalScrollBar()->width();
  return std::max(0, client);
}

void TTarnDBGrid::Fit() {
  // Fit returns while fitting is off, before loading ends, under the layout lock, or when
  // re-entered from its own resizes.
  if (!fit_columns_ || !loaded_ || fitting_ || layout_lock_ > 0) return;
  if (model_->columnCount() == 0) return;
  fitting_ = true;
  // This clears fitting_ on every exit, exceptions included.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{fitting_};

  std::vector<int> columns;
  // The visible indicator comes first in the list, so it is the last to shrink.
  if (!verticalHeader()->isHidden()) columns.push_back(-1);
  for (int column = 0; column < model_->columnCount(); ++column) columns.push_back(column);
  const int line = GridLineWidth();
  int total = 0;
  for (int column : columns) total += ColumnWidth(column) + line;
  const int client = ClientWidth();
  for (auto it = columns.rbegin(); it != columns.rend() && total != client; ++it) {
    const int width = ColumnWidth(*it);
    if (total > client) {
      const int excess = total - client;
      if (width < excess) {
        SetColumnWidth(*it, 0);
        total -= width;
      } else {
        SetColumnWidth(*it, width - excess);
        total = client;
      }
    } else {
      // All spare room goes to the last column in one step.
      SetColumnWidth(*it, width + client - total);
      total = client;
    }
  }
}

// Each event override calls Qt first and then refits. Fit's guards make the call cheap while
// fitting is off.
void TTarnDBGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  Fit();
}

// A show counts as the end of loading. Loaded acts on the first call only.
void TTarnDBGrid::showEvent(QShowEvent* event) {
  QTableView::showEvent(event);
  Loaded();
}

void TTarnDBGrid::updateGeometries() {
  // A refit here catches a vertical scroll bar appearing or going, which changes ClientWidth.
  QTableView::updateGeometries();
  Fit();
}

void TTarnDBGrid::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  Fit();
}

}  // namespace tarn::app
