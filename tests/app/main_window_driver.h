// Drives the main window on the fixture's register in the window's tests.
#pragma once

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/data/db_grid.h"
#include "app/start.h"
#include "engine/components/tarn_session.h"
#include "register_fixture.h"

namespace tarn::app::test {

// The fixed moment the window's clock shows in these tests.
inline const QDateTime kNow(QDate(2026, 2, 3), QTime(14, 35, 20));

class TMainWindowDriver {
 protected:
  std::unique_ptr<TRegisterFixture> fixture_;
  std::unique_ptr<TfmStart> window_;

  template <class T = QWidget>
  T* w(const char* name) const {
    T* found = window_->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) qFatal("no control %s", name);
    return found;
  }
  TTarnDBGrid* requests() const { return w<TTarnDBGrid>("gdRequest"); }
  TTarnDBGrid* events() const { return w<TTarnDBGrid>("gdEvent"); }
  QString text(const char* name) const { return w<QLineEdit>(name)->text(); }
  QString cell(TTarnDBGrid* grid, int row, int column) const {
    return grid->model()->index(row, column).data().toString();
  }
  QString currentName() {
    return QString::fromStdString(window_->dbRequest.FieldByName("Name").AsString());
  }

  void clickRow(TTarnDBGrid* grid, int row) {
    const QRect rect = grid->visualRect(grid->model()->index(row, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
    QCoreApplication::processEvents();
  }
  // A click on a column title; a column the fit has squeezed to nothing on
  // the small test screen gets the header's click signal instead.
  void clickTitle(int column) {
    QHeaderView* header = requests()->horizontalHeader();
    if (header->sectionSize(column) < 4) {
      emit header->sectionClicked(column);
      return;
    }
    QTest::mouseClick(
        header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
               header->height() / 2));
  }
  void click(const char* button) { QTest::mouseClick(w<QPushButton>(button), Qt::LeftButton); }
  // Opens the window on the fixture's register and waits for its activation.
  void openWindow() {
    window_ = std::make_unique<TfmStart>(
        TStartEnvironment{fixture_->path(), [] { return std::optional<QString>("operator1"); }});
    window_->setClock([] { return kNow; });
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }
  // The row of the request named `name` in the list.
  int rowOf(const QString& name) const {
    for (int row = 0; row < requests()->model()->rowCount(); ++row)
      if (cell(requests(), row, 2) == name) return row;
    return -1;
  }
  bool shown(const char* name) const { return !w(name)->isHidden(); }
  bool enabled(const char* name) const { return w(name)->isEnabled(); }

  // A fresh register and the window on it (call from init()).
  void start() {
    fixture_ = std::make_unique<TRegisterFixture>();
    QVERIFY(fixture_->ok());
    openWindow();
  }
  void stop() {
    window_.reset();
    fixture_.reset();
    DefaultTarnSession().Close();
  }
};

}  // namespace tarn::app::test
