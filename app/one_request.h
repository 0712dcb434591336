// TfmOneRequest: the browser of the one-request report. It has request and
// event tables of its own (events linked to the current request by "ID"),
// a read-only grid of the requests with a navigator under it, and the menu
// Close, Print and Help. "Print" runs the report of the current request into
// the preview window. Each activation (opening, and the return from the
// preview) opens the tables or puts the list back in service order.
#pragma once

#include <QMainWindow>
#include <memory>

#include "engine/components/data_link.h"
#include "engine/components/tarn_table.h"

class QAction;
class QEventLoop;
class QToolButton;

namespace tarn::app {

class TTarnDBGrid;

class TfmOneRequest : public QMainWindow {
  Q_OBJECT

 public:
  explicit TfmOneRequest(QWidget* parent = nullptr);
  ~TfmOneRequest() override;

  TTarnTable dbRequest;
  TTarnTable dbEvent;
  TDataSource dsRequest;

  TTarnDBGrid* gdRequest() const { return gdRequest_; }
  QAction* mnClose() const { return mnClose_; }
  QAction* mnPrint() const { return mnPrint_; }
  QAction* mnHelp() const { return mnHelp_; }
  QToolButton* navigatorButton(int i) const { return navigator_[i]; }  // first, prior, next, last

  // Shows the window modal to the whole program; returns when it closes.
  void ShowModal();

  // The handlers, callable from tests.
  void FormActivate();
  void gdRequestTitleClick(const QString& title);
  void mnPrintClick();
  void mnHelpClick();

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  TTarnDBGrid* gdRequest_;
  QToolButton* navigator_[4] = {};
  QAction* mnClose_;
  QAction* mnPrint_;
  QAction* mnHelp_;
  bool gridSized_ = false;
  QEventLoop* modalLoop_ = nullptr;  // while ShowModal runs
};

}  // namespace tarn::app
