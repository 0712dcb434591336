/*
 * Runs the browser window of the one-request report. The constructor builds the menu, the request
 * grid over dsRequest and a four-button navigator. FormActivate opens dbRequest and its linked
 * dbEvent the first time the window becomes active. A title click re-sorts the grid, Print builds
 * a fresh TfmqrOneRequest over both tables and previews it, and ShowModal runs a nested event loop
 * that closeEvent ends.
 */
#include "app/one_request.h"

#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/app_state.h"
#include "app/data/db_grid.h"
#include "app/help_system.h"
#include "app/messages.h"
#include "app/one_request_report.h"
#include "app/request_order.h"
#include "app/schema/register_schema.h"

namespace tarn::app {

namespace request = tarn::schema::request;
namespace event = tarn::schema::event;

TfmOneRequest::TfmOneRequest(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("TfmOneRequest"));
  setWindowTitle(QStringLiteral("Report - One request"));
  // The window survives a close, so ShowModal can hide it after its loop ends and the owner
  // decides when to destroy it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // dsRequest must point at dbRequest before the grid binds to it and before FormActivate makes it
  // the master of dbEvent.
  dsRequest.SetDataSet(&dbRequest);

  mnClose_ = menuBar()->addAction(QStringLiteral("Close"));
  mnPrint_ = menuBar()->addAction(QStringLiteral("Print"));
  mnHelp_ = menuBar()->addAction(QStringLiteral("Help"));
  mnClose_->setObjectName(QStringLiteral("mnClose"));
  mnPrint_->setObjectName(QStringLiteral("mnPrint"));
  mnHelp_->setObjectName(QStringLiteral("mnHelp"));
  connect(mnClose_, &QAction::triggered, this, &QWidget::close);
  connect(mnPrint_, &QAction::triggered, this, &TfmOneRequest::mnPrintClick);
  connect(mnHelp_, &QAction::triggered, this, &TfmOneRequest::mnHelpClick);

  auto* panel = new QWidget(this);
  auto* layout = new QVBoxLayout(panel);
  gdRequest_ = new TTarnDBGrid(panel);
  gdRequest_->setObjectName(QStringLiteral("gdRequest"));
  gdRequest_->setToolTip(QStringLiteral("Select one request and start print"));
  gdRequest_->SetFitColumns(false);
  gdRequest_->SetColumns(
      {{"Date"}, {"Time"}, {"Name"}, {"Sub"}, {"Area"}, {"Problem"}, {"Service"}});
  gdRequest_->SetDataSource(&dsRequest);
  connect(gdRequest_, &TTarnDBGrid::TitleClick, this,
          [this](int, const QString& title) { gdRequestTitleClick(title); });
  layout->addWidget(gdRequest_);

  // dbnStorning: first, prior, next, last.
  auto* navigator = new QHBoxLayout;
  // The icons, the hints and the connections below share one index: 0 first, 1 prior, 2 next, 3
  // last.
  const QStyle::StandardPixmap icons[4] = {
      QStyle::SP_MediaSkipBackward, QStyle::SP_MediaSeekBackward, QStyle::SP_MediaSeekForward,
      QStyle::SP_MediaSkipForward};
  const char* hints[4] = {"First record", "Prior record", "Next record", "Last record"};
  for (int i = 0; i < 4; ++i) {
    navigator_[i] = new QToolButton(panel);
    navigator_[i]->setIcon(style()->standardIcon(icons[i]));
    navigator_[i]->setToolTip(QString::fromLatin1(hints[i]));
    navigator->addWidget(navigator_[i]);
  }
  navigator->addStretch();
  connect(navigator_[0], &QToolButton::clicked, this, [this] { dbRequest.First(); });
  connect(navigator_[1], &QToolButton::clicked, this, [this] { dbRequest.Prior(); });
  connect(navigator_[2], &QToolButton::clicked, this, [this] { dbRequest.Next(); });
  connect(navigator_[3], &QToolButton::clicked, this, [this] { dbRequest.Last(); });
  layout->addLayout(navigator);
  layout->addStretch();
  setCentralWidget(panel);

  // FormCreate: the grid takes half the client panel; help context 11.
  SetHelpFile(this, HelpIndexPath(AppState().helpDir));
  SetHelpContext(this, 11);
  InstallF1Help(this);
  setWindowState(Qt::WindowMaximized);
}

TfmOneRequest::~TfmOneRequest() {
  // The QWidget base destructor deletes child widgets only after the members dbRequest, dbEvent
  // and dsRequest are gone, so the grid is detached here while dsRequest still exists; the detail
  // table then closes before its master.
  gdRequest_->SetDataSource(nullptr);
  dbEvent.Close();
  dbRequest.Close();
}

void TfmOneRequest::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The grid takes half the client panel, once, as the window first shows.
  if (!gridSized_) {
    gridSized_ = true;
    // Example: a central panel 900 px high at first show gives the grid a fixed 450 px, and later
    // resizes leave it at that.
    gdRequest_->setFixedHeight(centralWidget()->height() / 2);
  }
}

void TfmOneRequest::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // ActivationChange arrives both on gaining and on losing activation; only gaining it runs
  // FormActivate.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TfmOneRequest::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  // A close that was refused leaves the modal loop running.
  if (event->isAccepted() && modalLoop_ != nullptr) modalLoop_->quit();
}

void TfmOneRequest::ShowModal() {
  setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  // Set before show() so any close while the loop runs can quit it, and cleared after exec because
  // the loop lives on this stack frame.
  modalLoop_ = &loop;
  show();
  loop.exec(QEventLoop::DialogExec);
  modalLoop_ = nullptr;
  hide();
}

void TfmOneRequest::FormActivate() {
  try {
    if (!dbRequest.Active()) {
      const std::string directory = AppState().databaseDir.toStdString() + "/";
      dbRequest.SetDatabaseName(directory);
      dbRequest.SetTableName(request::kTable);
      dbRequest.SetIndexName(request::kIndexService);
      // dbRequest opens first because dbEvent takes dsRequest, which reads from it, as its master
      // source.
      dbRequest.Open();
      dbEvent.SetDatabaseName(directory);
      dbEvent.SetTableName(event::kTable);
      dbEvent.SetIndexName(event::kIndexID);
      dbEvent.SetMasterSource(&dsRequest);
      dbEvent.SetMasterFields(std::string(event::kID));
      dbEvent.Open();
    } else if (dbRequest.IndexName() != request::kIndexService) {
      // A sort chosen by a title click lasts only until the next activation, such as the return
      // from the preview.
      dbRequest.SetIndexName(request::kIndexService);
    }
  } catch (const std::exception& e) {
    ShowError(this, QString::fromLocal8Bit(e.what()));
  }
}

void TfmOneRequest::gdRequestTitleClick(const QString& title) {
  try {
    dbRequest.SetIndexName(RequestIndexOfTitle(title));
  } catch (const std::exception& e) {
    ShowError(this, QString::fromLocal8Bit(e.what()));
  }
  // The selection is cleared whether or not the index change threw.
  gdRequest_->clearSelection();
}

void TfmOneRequest::mnPrintClick() {
  try {
    // The report form is made afresh each time, so the footer shows the
    // company data of this moment.
    TfmqrOneRequest form(&dbRequest, &dbEvent, AppState(),
                         [this](const QString& message) { ShowError(this, message); });
    // previewReport returns only when the preview closes, so the form and its data sources outlive
    // it. A logo error goes to the callback and the report still runs; anything thrown is shown
    // below.
    form.previewReport();
  } catch (const std::exception& e) {
    ShowError(this, QString::fromLocal8Bit(e.what()));
  }
}

void TfmOneRequest::mnHelpClick() {
  // The application help file is set again from the current help directory on each click, before
  // the topic is shown.
  SetApplicationHelpFile(HelpIndexPath(AppState().helpDir));
  ShowHelpTopic(this, ApplicationHelpFile(), QStringLiteral("IDH_PrintOne"));
}

}  // namespace tarn::app
