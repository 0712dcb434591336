// TTarnDBGrid: the data grid. A read-only, row-select table view over a
// TGridModel with a title row, a row indicator column (the vertical
// header), title clicks as a signal, a per-cell draw hook that sees the
// row's field values, and FitColumns.
//
// FitColumns keeps the sum of the column widths, the row indicator
// included, equal to the client width: spare room goes to the last column,
// missing room is taken from the last columns first, collapsing whole
// columns to width 0 when one is not enough. A column's width here is its
// section size less the grid line (1 pixel while the grid is shown). The
// fit runs when FitColumns changes, when a column width, the row or column
// count, the scroll position, the layout or the size changes, and when
// loading ends; never while loading, while the layout lock is held, or
// inside another fit.
#pragma once

#include <QColor>
#include <QTableView>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/data/grid_model.h"

namespace tarn::app {

// How one cell is drawn; the draw hook may change any of it.
struct TCellStyle {
  QColor font_colour;  // invalid: the palette's text colour
  QColor background;   // invalid: the palette's base colour
  bool italic = false;
  // The colours above hold for the selected row and the current cell too,
  // instead of the selection colours and the focus mark.
  bool keep_when_selected = false;
};

// A column the window chooses: the field it shows and its width in pixels
// (-1: from the field's width in characters).
struct TGridColumn {
  std::string field;
  int width = -1;
};

// The row a cell belongs to, for the draw hook.
class TGridRow {
 public:
  TGridRow(const TGridModel& model, int row) : model_(model), row_(row) {}
  int Row() const noexcept { return row_; }
  // The displayed value of the field `name` in this row: a column or one of
  // the model's row fields; empty for any other field.
  QString Value(std::string_view name) const;

 private:
  const TGridModel& model_;
  int row_;
};

class TTarnDBGrid : public QTableView {
  Q_OBJECT

 public:
  using TDrawCellHook = std::function<void(const TGridRow& row, int column, TCellStyle& style)>;

  explicit TTarnDBGrid(QWidget* parent = nullptr);
  ~TTarnDBGrid() override;

  TGridModel& GridModel() const noexcept { return *model_; }
  void SetDataSource(TDataSource* source) { model_->SetDataSource(source); }
  // The columns shown; none (the default): every field at its own width.
  void SetColumns(std::vector<TGridColumn> columns);

  bool FitColumns() const noexcept { return fit_columns_; }
  void SetFitColumns(bool value);
  // Loading of the window that holds the grid has finished (also on the
  // first show); fitting starts from here.
  void Loaded();
  bool IsLoaded() const noexcept { return loaded_; }
  // The layout lock: no fit while held; releasing the last hold fits.
  void BeginLayout() { ++layout_lock_; }
  void EndLayout();

  // Widths in pixels, as the fit counts them. Column -1 is the row indicator.
  int ColumnWidth(int column) const;
  void SetColumnWidth(int column, int width);
  int GridLineWidth() const noexcept { return showGrid() ? 1 : 0; }
  // The width the columns share: inside the frame, without a vertical scroll bar.
  int ClientWidth() const;
  // Runs the fit now (the application asks for it after some saves).
  void Fit();

  TDrawCellHook OnDrawCell;
  // Asked before a click or a key moves the dataset to another row; false
  // keeps the current record (and the selection on its row).
  std::function<bool()> CanChangeRow;

 signals:
  // A click on a column's title.
  void TitleClick(int column, const QString& title);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  class TDelegate;
  void ModelChanged();
  void FollowCurrentRow(int row);
  void DefaultColumnWidths();

  TGridModel* model_;
  std::vector<TGridColumn> columns_;
  bool fit_columns_ = false;
  bool loaded_ = false;
  bool fitting_ = false;
  int layout_lock_ = 0;
};

}  // namespace tarn::app
