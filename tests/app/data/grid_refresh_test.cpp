// Changes made by another process reach the grid at the next refresh: a
// second process (this executable, started with --peer) appends and
// deletes records on the same files; after the refresh the model shows
// exactly the table's records, and the current row is still the record it
// was on, now at its new place.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <memory>
#include <string>

#include "app/data/db_grid.h"
#include "app/data/grid_model.h"
#include "engine/components/data_link.h"
#include "engine/components/tarn_session.h"
#include "engine/components/tarn_table.h"
#include "tests/app/data/data_test_tables.h"

using tarn::app::test::AddItem;
using tarn::app::test::ItemName;

namespace {

// The other workstation: adds numbers 0 and 11, deletes number 8.
int RunPeer(const std::string& dir) {
  try {
    auto table = tarn::app::test::OpenItems(dir);
    AddItem(*table, 0, ItemName(0));
    AddItem(*table, 11, ItemName(11));
    if (!table->FindKey({std::int64_t{8}})) return 2;
    table->Delete();
    table->Close();
    tarn::DefaultTarnSession().Close();
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "peer: %s\n", error.what());
    return 1;
  }
}

}  // namespace

class GridRefreshTest : public QObject {
  Q_OBJECT

 private slots:
  void otherProcessChangesShowAfterRefresh() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.path().toStdString() + "/";
    tarn::app::test::CreateItems(path);
    auto table = tarn::app::test::OpenItems(path);
    for (int i = 1; i <= 10; ++i) AddItem(*table, i, ItemName(i));
    tarn::TDataSource source(table.get());
    tarn::app::TTarnDBGrid grid;
    QAbstractItemModelTester tester(&grid.GridModel(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    grid.SetDataSource(&source);
    grid.GridModel().SetCurrentRow(4);
    QCOMPARE(table->FieldByName("Number").AsInteger(), 5);

    QProcess peer;
    peer.start(QCoreApplication::applicationFilePath(), {"--peer", QString::fromStdString(path)});
    QVERIFY(peer.waitForFinished(30000));
    QCOMPARE(peer.exitCode(), 0);

    table->Refresh();
    tarn::app::TGridModel& model = grid.GridModel();
    QCOMPARE(model.rowCount(), 11);
    const int expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11};
    for (int row = 0; row < 11; ++row) {
      QCOMPARE(model.data(model.index(row, 0)).toString(), QString::number(expected[row]));
    }
    QCOMPARE(table->FieldByName("Number").AsInteger(), 5);
    QCOMPARE(model.CurrentRow(), 5);
    QCOMPARE(grid.currentIndex().row(), 5);
    table->Close();
    tarn::DefaultTarnSession().Close();
  }
};

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peer") == 0) return RunPeer(argv[2]);
  QApplication app(argc, argv);
  GridRefreshTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "grid_refresh_test.moc"
