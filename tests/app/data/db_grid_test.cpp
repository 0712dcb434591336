// The data grid: FitColumns in pixels (widening, narrowing past one or more
// columns, a column resized by hand, fit off, fit set while loading), the
// current row in both directions, title clicks and the draw hook.
#include "app/data/db_grid.h"

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/data_link.h"
#include "engine/components/tarn_session.h"
#include "engine/components/tarn_table.h"
#include "tests/app/data/data_test_tables.h"

using tarn::app::TTarnDBGrid;
using Widths = std::vector<int>;  // row indicator, then each column
Q_DECLARE_METATYPE(Widths)

namespace {

Widths WidthsOf(const TTarnDBGrid& grid) {
  Widths widths{grid.ColumnWidth(-1)};
  for (int column = 0; column < grid.GridModel().columnCount(); ++column) {
    widths.push_back(grid.ColumnWidth(column));
  }
  return widths;
}

}  // namespace

class DbGridTest : public tarn::app::test::TItemsTest {
  Q_OBJECT

 private slots:
  // Each test gets a fresh grid over an items table opened with three records, and the grid is
  // bound to source_ only once the table is open.
  void init() {
    QVERIFY(OpenItemsTable(3));
    grid_ = std::make_unique<TTarnDBGrid>();
    grid_->SetDataSource(source_.get());
  }
  // The grid is released before the table closes, which reverses the order used in init.
  void cleanup() {
    grid_.reset();
    CloseItemsTable();
  }

  // The widths account for a one-pixel grid line after each of the four parts: 11+1 + 100+1 + 80+1
  // + 60+1 = 255.
  void fitColumns_data() {
    QTest::addColumn<int>("change");  // of the client width, in pixels
    QTest::addColumn<Widths>("expected");
    // Start: indicator 11, columns 100, 80, 60, grid lines 1: total 255.
    QTest::newRow("wider by 50 widens the last column") << 50 << Widths{11, 100, 80, 110};
    QTest::newRow("narrower by 30 narrows the last column") << -30 << Widths{11, 100, 80, 30};
    // With a client width of 155, the indicator and the first column take 12+101 = 113. That
    // leaves 42, which goes to 40+1 for the middle column and 0+1 for the collapsed last one.
    QTest::newRow("narrower than the last column collapses it") << -100 << Widths{11, 100, 40, 0};
    // With a client width of 55, the indicator takes 12. The remaining 43 becomes 40+1 for the
    // first column plus two collapsed columns of 0+1 each.
    QTest::newRow("two columns collapse") << -200 << Widths{11, 40, 0, 0};
    // With a client width of 10, the three collapsed columns take one line each (3 pixels). The
    // indicator itself shrinks to 6+1 = 7.
    QTest::newRow("down to the indicator") << -245 << Widths{6, 0, 0, 0};
    QTest::newRow("equal: nothing changes") << 0 << Widths{11, 100, 80, 60};
  }
  // The widths start at an exact fit with fitting off, so turning fitting on must change nothing.
  // The widget is then resized by change pixels, and the client width must follow by the same
  // amount.
  void fitColumns() {
    QFETCH(int, change);
    QFETCH(Widths, expected);
    StartWidths();
    QCOMPARE(grid_->ClientWidth(), 255);
    grid_->SetFitColumns(true);
    QCOMPARE(WidthsOf(*grid_), (Widths{11, 100, 80, 60}));
    grid_->resize(grid_->width() + change, grid_->height());
    // Lets the resize event reach the grid before the widths are read.
    QCoreApplication::processEvents();
    QCOMPARE(grid_->ClientWidth(), 255 + change);
    QCOMPARE(WidthsOf(*grid_), expected);
  }

  // The client width stays at 255, so a hand resize is paid for by the last column. Column 0 grows
  // by 30, so the last column drops from 60 to 30. Column 1 then shrinks by 20, so the last column
  // climbs back to 50.
  void aColumnResizedByHandIsAbsorbedByTheLast() {
    StartWidths();
    grid_->SetFitColumns(true);
    // The header section is one pixel wider than ColumnWidth reports, so 101+30 = 131 reads back
    // as 130.
    grid_->horizontalHeader()->resizeSection(0, grid_->columnWidth(0) + 30);
    QCOMPARE(WidthsOf(*grid_), (Widths{11, 130, 80, 30}));
    grid_->horizontalHeader()->resizeSection(1, grid_->columnWidth(1) - 20);
    QCOMPARE(WidthsOf(*grid_), (Widths{11, 130, 60, 50}));
  }

  // Records 4 to 40 bring the table to 40 rows, which is enough to show a vertical scroll bar in a
  // 200-pixel-high grid. The bar's width then comes off the client width and only off the last
  // column.
  void aVerticalScrollBarTakesItsRoomFromTheLastColumn() {
    StartWidths();
    grid_->SetFitColumns(true);
    for (int i = 4; i <= 40; ++i)
      tarn::app::test::AddItem(*table_, i, tarn::app::test::ItemName(i));
    QCoreApplication::processEvents();
    // Polled, because the scroll bar can become visible only after later layout events.
    QTRY_VERIFY(grid_->verticalScrollBar()->isVisible());
    const int bar = grid_->verticalScrollBar()->width();
    QCOMPARE(grid_->ClientWidth(), 255 - bar);
    QCOMPARE(WidthsOf(*grid_), (Widths{11, 100, 80, 60 - bar}));
  }

  // With fitting off, widening the grid leaves every width alone. The header section includes the
  // one-pixel grid line that ColumnWidth leaves out, so a section of 40 reads back as 39.
  void withFitOffTheWidthsStay() {
    StartWidths();
    grid_->resize(grid_->width() + 50, grid_->height());
    QCoreApplication::processEvents();
    QCOMPARE(WidthsOf(*grid_), (Widths{11, 100, 80, 60}));
    grid_->horizontalHeader()->resizeSection(0, 40);
    QCOMPARE(WidthsOf(*grid_), (Widths{11, 39, 80, 60}));
  }

  // A local grid with fitting set before it is sized: Fit while loading must not make the widths
  // fill the client width. Loaded must then fill it.
  void fitSetWhileLoadingWaitsForTheEnd() {
    TTarnDBGrid grid;
    grid.SetDataSource(source_.get());
    grid.SetFitColumns(true);
    grid.resize(600, 200);
    grid.Fit();
    const Widths before = WidthsOf(grid);
    int sum = 0;
    // Each width counts with its grid line, the same accounting that gives 251 + 4 = 255.
    for (int width : before) sum += width + 1;
    QVERIFY(sum != grid.ClientWidth());
    grid.Loaded();
    const Widths after = WidthsOf(grid);
    sum = 0;
    for (int width : after) sum += width + 1;
    QCOMPARE(sum, grid.ClientWidth());
    // Only the last column took the room.
    QCOMPARE(after[0], before[0]);
    QCOMPARE(after[1], before[1]);
    QCOMPARE(after[2], before[2]);
  }

  // SetColumns picks the columns and their widths, and the indicator keeps its default of 11.
  // Column 0 is now Name, so row 0 shows the first item's name.
  void chosenColumnsWithTheirWidths() {
    grid_->SetColumns({{"Name", 70}, {"Number", 50}});
    QCOMPARE(grid_->GridModel().columnCount(), 2);
    QCOMPARE(WidthsOf(*grid_), (Widths{11, 70, 50}));
    QCOMPARE(grid_->GridModel().data(grid_->GridModel().index(0, 0)).toString(),
             QString("Item 00001"));
  }

  // Last puts the view on row 2, the third of three records. Setting the view's index to row 0
  // moves the dataset to Number 1 with exactly one AfterScroll, and leaves one row selected.
  void currentRowInBothDirections() {
    grid_->show();
    table_->Last();
    QCOMPARE(grid_->currentIndex().row(), 2);
    int scrolls = 0;
    table_->AfterScroll = [&](tarn::TDataSet&) { ++scrolls; };
    grid_->setCurrentIndex(grid_->GridModel().index(0, 1));
    QCOMPARE(table_->FieldByName("Number").AsInteger(), 1);
    QCOMPARE(scrolls, 1);
    QCOMPARE(grid_->selectionModel()->selectedRows().size(), 1);
    // A click on a row's cell moves the dataset there, once.
    int before = 0;
    table_->BeforeScroll = [&](tarn::TDataSet&) { ++before; };
    const QRect cell = grid_->visualRect(grid_->GridModel().index(1, 2));
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(table_->FieldByName("Number").AsInteger(), 2);
    QCOMPARE(before, 1);
    QCOMPARE(scrolls, 2);
    QCOMPARE(grid_->GridModel().CurrentRow(), 1);
    QCOMPARE(grid_->selectionModel()->selectedRows().value(0).row(), 1);

    // A pending edit that cannot be posted keeps the dataset, and the
    // selection, where they were; the error goes on to the error box.
    table_->Edit();
    table_->FieldByName("Number").Clear();
    const QRect other = grid_->visualRect(grid_->GridModel().index(2, 2));
    bool raised = false;
    try {
      QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, other.center());
    } catch (const tarn::EDatabaseError&) {
      raised = true;
    }
    QVERIFY(raised);
    QCOMPARE(table_->State(), tarn::TDataSetState::dsEdit);
    QCOMPARE(grid_->GridModel().CurrentRow(), 1);
    // Polled, because the view's current index may be put back through later events.
    QTRY_COMPARE(grid_->currentIndex().row(), 1);
    QCOMPARE(grid_->selectionModel()->selectedRows().value(0).row(), 1);
    // Drops the pending edit before cleanup closes the table.
    table_->Cancel();
  }

  // An appended record shows as the last row with the selection on it; an
  // inserted one at the current row. Cancelling leaves the dataset on the
  // record it stood on, whatever the view does with its selection.
  void aNewRowTakesTheSelection_data() {
    // An append lands after the three rows at row 3; an insert lands at the current row, 1.
    QTest::addColumn<bool>("append");
    QTest::addColumn<int>("newRow");
    QTest::newRow("append") << true << 3;
    QTest::newRow("insert") << false << 1;
  }
  void aNewRowTakesTheSelection() {
    QFETCH(bool, append);
    QFETCH(int, newRow);
    grid_->show();
    // Starting on row 1 (Number 2) gives the insert its place and gives the cancel a record to
    // return to.
    grid_->setCurrentIndex(grid_->GridModel().index(1, 1));
    QCOMPARE(table_->FieldByName("Number").AsInteger(), 2);
    if (append)
      table_->Append();
    else
      table_->Insert();
    QCOMPARE(grid_->GridModel().rowCount(), 4);
    QCOMPARE(grid_->GridModel().CurrentRow(), newRow);
    QCOMPARE(grid_->currentIndex().row(), newRow);
    QCOMPARE(grid_->selectionModel()->selectedRows().value(0).row(), newRow);
    table_->Cancel();
    QCOMPARE(grid_->GridModel().rowCount(), 3);
    QCOMPARE(table_->FieldByName("Number").AsInteger(), 2);
    QCOMPARE(grid_->GridModel().CurrentRow(), 1);
    QCOMPARE(grid_->currentIndex().row(), 1);
  }

  // CanChangeRow refuses a move: neither a click nor a key moves the dataset.
  void aRefusedMoveKeepsTheRow() {
    // CanChangeRow is asked once for the click and once for the Down key, which makes two. Once it
    // returns true, Down moves the dataset from Number 1 to Number 2.
    grid_->show();
    table_->First();
    int asked = 0;
    grid_->CanChangeRow = [&] {
      ++asked;
      return false;
    };
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {},
                      grid_->visualRect(grid_->GridModel().index(2, 1)).center());
    QTRY_COMPARE(grid_->currentIndex().row(), 0);
    grid_->setFocus();
    QTest::keyClick(grid_.get(), Qt::Key_Down);
    QCoreApplication::processEvents();
    QCOMPARE(asked, 2);
    QCOMPARE(table_->FieldByName("Number").AsInteger(), 1);
    QCOMPARE(grid_->GridModel().CurrentRow(), 0);
    QTRY_COMPARE(grid_->currentIndex().row(), 0);
    grid_->CanChangeRow = [] { return true; };
    QTest::keyClick(grid_.get(), Qt::Key_Down);
    QCOMPARE(table_->FieldByName("Number").AsInteger(), 2);
  }

  // The click lands 5 pixels inside section 1. TitleClick carries the column index and the field's
  // display label, not its field name.
  void titleClickNamesTheColumn() {
    table_->FieldByName("Name").SetDisplayLabel("Item name");
    QSignalSpy clicks(grid_.get(), &TTarnDBGrid::TitleClick);
    grid_->show();
    const QHeaderView* header = grid_->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toInt(), 1);
    QCOMPARE(clicks.at(0).at(1).toString(), QString("Item name"));
  }

  // The hook paints yellow only for the record whose "number" value is "2", which is row 1. The
  // check reads a pixel near the right edge of the painted cell.
  void drawHookSeesTheRowValues() {
    grid_->OnDrawCell = [](const tarn::app::TGridRow& row, int /*column*/,
                           tarn::app::TCellStyle& style) {
      if (row.Value("number") == "2") {
        style.italic = true;
        style.font_colour = Qt::red;
        style.background = Qt::yellow;
      }
    };
    // The delegate applies the hook as it paints a cell.
    QStyleOptionViewItem item;
    QImage image(200, 30, QImage::Format_ARGB32);
    for (int row : {0, 1}) {
      // The image is refilled on each pass, so a yellow pixel can only come from this row's paint.
      image.fill(Qt::white);
      QPainter painter(&image);
      item.rect = QRect(0, 0, 200, 30);
      item.font = grid_->font();
      grid_->itemDelegate()->paint(&painter, item, grid_->GridModel().index(row, 1));
      painter.end();
      const bool yellow = image.pixelColor(190, 15) == QColor(Qt::yellow);
      QCOMPARE(yellow, row == 1);
    }
  }

 private:
  // Indicator 11, columns 100, 80, 60; a client width equal to their total.
  void StartWidths() {
    // Fitting is off while the widths are set, so none of them is adjusted on the way.
    grid_->SetFitColumns(false);
    grid_->SetColumnWidth(-1, 11);
    grid_->SetColumnWidth(0, 100);
    grid_->SetColumnWidth(1, 80);
    grid_->SetColumnWidth(2, 60);
    // Adding the frame on both sides leaves a client width of exactly 255.
    grid_->resize(255 + 2 * grid_->frameWidth(), 200);
    grid_->show();
    QCoreApplication::processEvents();
    QCOMPARE(WidthsOf(*grid_), (Widths{11, 100, 80, 60}));
  }

  std::unique_ptr<TTarnDBGrid> grid_;
};

// Supplies main, which creates the application object and runs every private slot as a test.
QTEST_MAIN(DbGridTest)
#include "db_grid_test.moc"
