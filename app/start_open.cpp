// Opening the register in the main window, the wiring of its handlers, and
// the handling of other workstations' locks: the edit-error decision with
// its three questions and the 15-second warning of the data-bound boxes.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include "app/app_state.h"
#include "app/data/db_grid.h"
#include "app/field_text.h"
#include "app/messages.h"
#include "app/schema/register_schema.h"
#include "app/start.h"
#include "app/start_controls.h"
#include "engine/lib/error_codes.h"

namespace tarn::app {

namespace request = schema::request;
namespace event = schema::event;

void TfmStart::setupTables() {
  const std::string directory = AppState().databaseDir.toStdString() + "/";
  dsRequest.SetDataSet(&dbRequest);
  dsEvent.SetDataSet(&dbEvent);
  dbRequest.SetDatabaseName(directory);
  dbRequest.SetTableName(request::kTable);
  dbRequest.SetIndexName(request::kIndexService);
  dbEvent.SetDatabaseName(directory);
  dbEvent.SetTableName(event::kTable);
  dbEvent.SetIndexName(event::kIndexID);
  dbEvent.SetMasterSource(&dsRequest);
  dbEvent.SetMasterFields(std::string(schema::kEventsOfRequest.master_field));

  dbRequest.BeforeScroll = [this](TDataSet&) {
    // An event being entered or edited belongs to the request being left.
    if (eventState_ == TEventState::kEntering) btnAbortNewEventClick();
    if (eventState_ == TEventState::kEditing) btnAbortEditEventClick();
  };
  dbRequest.AfterScroll = [this](TDataSet&) {
    updateRequest();
    updateEvent();
  };
  dbRequest.BeforeDelete = [this](TDataSet&) {
    const QString id = FieldText(dbRequest, request::kID);
    dbEvent.First();
    while (!dbEvent.Eof()) {
      if (FieldText(dbEvent, event::kID) == id)
        dbEvent.Delete();  // the cursor then stands on the following event
      else
        dbEvent.Next();
    }
  };
  const auto onEditError = [this](TDataSet& dataset, EDatabaseError& error, TDataAction& action) {
    editError(dataset, error, action);
  };
  dbRequest.OnEditError = onEditError;
  dbEvent.OnEditError = onEditError;
}

void TfmStart::connectHandlers() {
  TControls& c = *ui_;
  const auto click = [this](QPushButton* button, void (TfmStart::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { RunHandler(this, [&] { (this->*handler)(); }); });
  };
  click(c.btnNewRequest, &TfmStart::btnNewRequestClick);
  click(c.btnPostNewRequest, &TfmStart::btnPostNewRequestClick);
  click(c.btnAbortNewRequest, &TfmStart::btnAbortNewRequestClick);
  click(c.btnEditRequest, &TfmStart::btnEditRequestClick);
  click(c.btnPostEditRequest, &TfmStart::btnPostEditRequestClick);
  click(c.btnAbortEditRequest, &TfmStart::btnAbortEditRequestClick);
  click(c.btnDeleteRequest, &TfmStart::btnDeleteRequestClick);
  click(c.btnNewEvent, &TfmStart::btnNewEventClick);
  click(c.btnPostNewEvent, &TfmStart::btnPostNewEventClick);
  click(c.btnAbortNewEvent, &TfmStart::btnAbortNewEventClick);
  click(c.btnEditEvent, &TfmStart::btnEditEventClick);
  click(c.btnPostEditEvent, &TfmStart::btnPostEditEventClick);
  click(c.btnAbortEditEvent, &TfmStart::btnAbortEditEventClick);
  click(c.btnDeleteEvent, &TfmStart::btnDeleteEventClick);
  click(c.btnEventTime, &TfmStart::btnEventTimeClick);
  click(c.btnUppdatera, &TfmStart::btnUppdateraClick);
  connect(c.lboxEventTypes, &QListWidget::itemDoubleClicked, this,
          [this] { RunHandler(this, [this] { lboxEventTypesDblClick(); }); });

  c.gdRequest->SetDataSource(&dsRequest);
  c.gdRequest->GridModel().SetRowFieldNames(
      {std::string(request::kPlanned), std::string(request::kColour)});
  c.gdRequest->CanChangeRow = [this] { return requestMoveAllowed(); };
  c.gdRequest->OnDrawCell = [this](const TGridRow& row, int, TCellStyle& style) {
    drawRequestCell(row.Value(request::kPlanned), row.Value(request::kColour), style);
  };
  connect(c.gdRequest, &TTarnDBGrid::TitleClick, this, [this](int, const QString& title) {
    RunHandler(this, [&] { gdRequestTitleClick(title); });
  });

  // Times of day without the milliseconds (and seconds) they never carry.
  const auto shown = [](const TField& field, const QString& text) {
    if (field.IsBlob()) return EventCellText(text);
    return field.DataType() == TFieldType::ftTime ? TimeOfDayText(text) : text;
  };
  c.gdRequest->GridModel().SetOnGetText(shown);
  c.gdEvent->SetDataSource(&dsEvent);
  // A new event must not be posted, nor an edited one left, by a click on
  // another event.
  c.gdEvent->CanChangeRow = [this] { return eventMoveAllowed(); };
  c.gdEvent->GridModel().SetOnGetText(shown);
  for (TDBEdit* box : {c.dbedRegNamnS, c.dbedRegDatumS, c.dbedRegtidS, c.dbedRegNamnH,
                       c.dbedRegDatumH, c.dbedRegTidH}) {
    box->OnGetText = shown;
  }
  c.gdEvent->OnDrawCell = [this](const TGridRow&, int, TCellStyle& style) {
    // Every event in the style of its request.
    const bool has = dbRequest.Active() && !dbRequest.IsEmpty();
    drawRequestCell(has ? FieldText(dbRequest, request::kPlanned) : QString(),
                    has ? FieldText(dbRequest, request::kColour) : QString(), style);
  };
  connect(c.gdEvent, &QAbstractItemView::clicked, this, [this] {
    // A pending event keeps its text; the click did not move the list.
    if (eventState_ == TEventState::kBrowsing) RunHandler(this, [this] { updateEvent(); });
  });

  // The windows' focus, to see the return from another non-modal window.
  // The last window to have the focus before this one counts: a non-modal
  // window opened from a modal one (the preview of the one-request browser)
  // hands the focus back to the modal window, whose closing does not repeat
  // the activation.
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
    if (focus == nullptr || focus == windowHandle()) return;
    const bool plainWindow = focus->type() == Qt::Window || focus->type() == Qt::Dialog;
    if (plainWindow) returnFromNonModal_ = focus->modality() == Qt::NonModal;
  });
}

bool TfmStart::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate && (!activated_ || returnFromNonModal_)) {
    activated_ = true;
    returnFromNonModal_ = false;
    FormActivate();
  }
  return QMainWindow::event(event);
}

void TfmStart::FormActivate() {
  // An entry or an edit in progress stays as it is: repeating the opening
  // would move the request it belongs to.
  if (requestState_ != TRequestState::kBrowsing || eventState_ != TEventState::kBrowsing) return;
  RunHandler(this, [this] {
    dbRequest.SetIndexName(request::kIndexTime);
    closePickLists();
    disableRequestEditors();
    disableEventEditor();
    loadPickLists();
    dbRequest.Open();
    dbEvent.Open();
    dbRequest.Last();
  });
}

void TfmStart::editError(TDataSet& dataset, EDatabaseError& error, TDataAction& action) {
  action = TDataAction::daAbort;
  const auto* engine = dynamic_cast<const ETarnEngineError*>(&error);
  const TErrorCode code = engine ? engine->ErrorCode() : 0;
  const auto ask = [this](const char* question) {
    return ShowMessage(this, TMessageKind::kWarning, QString::fromLatin1(question),
                       QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  if (code == TARN_RECLOCKFAILED) {
    if (ask(kRecordLockedQuestion)) action = TDataAction::daRetry;
  } else if (code == TARN_LOCKED) {
    if (ask(kTableLockedQuestion)) action = TDataAction::daRetry;
  } else if (code == TARN_KEYORRECDELETED) {
    ShowWarning(this, QString::fromLatin1(kRecordModifiedMessage));
    dataset.Refresh();
    action = TDataAction::daRetry;
  } else {
    ShowError(this, QString::fromLocal8Bit(error.what()));
  }
}

void TfmStart::connectWarningTimer() {
  WarningTimer_ = new QTimer(this);
  WarningTimer_->setObjectName(QStringLiteral("WarningTimer"));
  WarningTimer_->setInterval(kWarningInterval);
  connect(WarningTimer_, &QTimer::timeout, this, &TfmStart::WarningTimerTimer);
  TControls& c = *ui_;
  for (TDBEdit* box : {c.dbedRegNamnS, c.dbedRegDatumS, c.dbedRegtidS, c.dbedRegNamnH,
                       c.dbedRegDatumH, c.dbedRegTidH}) {
    box->installEventFilter(this);
    // Typing into a box puts its record in edit state (which locks it for
    // other workstations) and writes the text into the field.
    connect(box, &QLineEdit::textEdited, this, [this, box](const QString& text) {
      TDataSet* dataset = box->DataLink().DataSet();
      if (dataset == nullptr || !dataset->Active() || dataset->InInsertOrEdit()) return;
      RunHandler(this, [&] {
        dataset->Edit();
        SetFieldText(*dataset, box->DataLink().FieldName(), text);
      });
    });
  }
}

void TfmStart::WarningTimerTimer() {
  QApplication::beep();
  WarningTimer_->stop();
  ShowInformation(this, QString::fromLatin1(kLingerWarning));
}

bool TfmStart::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
    const bool in = event->type() == QEvent::FocusIn;
    if (qobject_cast<TDBEdit*>(watched) != nullptr) {
      if (in)
        WarningTimer_->start();
      else
        WarningTimer_->stop();
    }
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    for (const auto& [edit, combo] : pickLists()) {
      // The list dropping down takes the focus too; that is not leaving it.
      const bool dropped = combo->view()->window()->isVisible();
      if (!in && watched == combo && reason != Qt::PopupFocusReason && !dropped &&
          combo->isVisible())
        leavePickList(edit, combo);
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

QDateTime TfmStart::now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

}  // namespace tarn::app
