// The request region of the main window: the three states and their
// buttons, new/save/abort/edit/delete, the first event of a saved request,
// the colours of the list and the order chosen by a title click.
//
// While a request is entered or edited, the list keeps its current request:
// a click, a key or a title click that would move it is refused with a word
// in the status bar, so the boxes, the colour and the first event can only
// ever go into the request they were typed for.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>

#include "app/app_state.h"
#include "app/colour.h"
#include "app/data/db_grid.h"
#include "app/field_text.h"
#include "app/messages.h"
#include "app/request_order.h"
#include "app/schema/register_schema.h"
#include "app/start.h"
#include "app/start_controls.h"

namespace tarn::app {

namespace request = schema::request;
namespace event = schema::event;

void TfmStart::showRequestButtons(TRequestState state) {
  TControls& c = *ui_;
  requestState_ = state;
  ShowRegionButtons({c.btnNewRequest, c.btnPostNewRequest, c.btnAbortNewRequest, c.btnEditRequest,
                     c.btnPostEditRequest, c.btnAbortEditRequest, c.btnDeleteRequest},
                    state);
  setEventButtonsEnabled(state == TRequestState::kBrowsing);
}

bool TfmStart::requestMoveAllowed() {
  if (requestState_ == TRequestState::kBrowsing) return true;
  statusBar()->showMessage(QString::fromLatin1(kSaveOrAbortFirst));
  QApplication::beep();
  return false;
}

void TfmStart::fillStripOfNewRecord(TTarnTable& table) {
  const QDateTime stamp = now();
  SetFieldText(table, request::kPerson, AppState().currentUser);
  SetFieldText(table, request::kDate, stamp.date().toString(Qt::ISODate));
  SetFieldText(table, request::kTime, stamp.time().toString(QStringLiteral("HH:mm")));
}

void TfmStart::btnNewRequestClick() {
  TControls& c = *ui_;
  // The record first: when the table cannot take one, the window stays in
  // browsing.
  dbRequest.Append();
  showRequestButtons(TRequestState::kEntering);
  enableRequestEditors();
  for (QLineEdit* edit : {c.edName, c.edPhone, c.edAddress, c.edSub, c.edService, c.edPriority,
                          c.edProblems, c.edArea}) {
    edit->clear();
  }
  c.reFreeText->clear();
  c.cbPlanned->setChecked(false);
  fillStripOfNewRecord(dbRequest);
  c.edName->setFocus();
}

void TfmStart::btnPostNewRequestClick() {
  TControls& c = *ui_;
  if (c.edName->text().isEmpty()) {
    QApplication::beep();
    ShowError(this, QString::fromLatin1(kNoNameMessage));
    c.edName->setFocus();
    return;
  }
  showRequestButtons(TRequestState::kBrowsing);
  statusBar()->clearMessage();
  saveRequest();

  dbEvent.Append();
  SetFieldText(dbEvent, event::kID, FieldText(dbRequest, request::kID));
  SetFieldText(dbEvent, event::kEvent,
               QString::fromLatin1(c.cbPlanned->isChecked() ? kPlannedRecordedEvent
                                                            : kRequestRecordedEvent));
  for (std::string_view field : {event::kDate, event::kTime, event::kPerson})
    SetFieldText(dbEvent, field, FieldText(dbRequest, field));
  dbEvent.Post();

  updateEvent();
  c.gdEvent->Fit();
  disableRequestEditors();
  closePickLists();
}

void TfmStart::btnAbortNewRequestClick() {
  TControls& c = *ui_;
  dbRequest.Cancel();
  c.cbPlanned->setChecked(false);
  showRequestButtons(TRequestState::kBrowsing);
  statusBar()->clearMessage();
  disableRequestEditors();
  closePickLists();
  updateRequest();
}

void TfmStart::btnEditRequestClick() {
  if (dbRequest.IsEmpty()) return;  // nothing to edit in an empty list
  AppState().currentColour = FieldText(dbRequest, request::kColour);
  showRequestButtons(TRequestState::kEditing);
  enableRequestEditors();
  ui_->edName->setFocus();
}

void TfmStart::btnPostEditRequestClick() {
  showRequestButtons(TRequestState::kBrowsing);
  statusBar()->clearMessage();
  saveRequest();
  disableRequestEditors();
  closePickLists();
}

void TfmStart::btnAbortEditRequestClick() {
  showRequestButtons(TRequestState::kBrowsing);
  statusBar()->clearMessage();
  disableRequestEditors();
  closePickLists();
  updateRequest();
}

void TfmStart::btnDeleteRequestClick() {
  if (!Confirm(this, QString::fromLatin1(kDeleteRequestQuestion))) return;
  if (!dbRequest.Active() || dbRequest.IsEmpty()) return;
  dbRequest.Delete();
  updateEvent();
}

void TfmStart::updateRequest() {
  TControls& c = *ui_;
  closePickLists();
  const bool has = dbRequest.Active() && !dbRequest.IsEmpty();
  const auto text = [&](std::string_view field) {
    return has ? FieldText(dbRequest, field) : QString();
  };
  c.edName->setText(text(request::kName));
  c.edPhone->setText(text(request::kPhone));
  c.edAddress->setText(text(request::kAddress));
  c.edSub->setText(text(request::kSub));
  c.edService->setText(text(request::kService));
  c.edArea->setText(text(request::kArea));
  c.edProblems->setText(text(request::kProblem));
  c.edPriority->setText(text(request::kPriority));
  c.reFreeText->setPlainText(text(request::kFreeText));
  c.cbPlanned->setChecked(has && dbRequest.FieldByName(request::kPlanned).AsBoolean());
}

void TfmStart::saveRequest() {
  TControls& c = *ui_;
  if (!dbRequest.InInsertOrEdit()) dbRequest.Edit();
  SetFieldText(dbRequest, request::kName, c.edName->text());
  SetFieldText(dbRequest, request::kPhone, c.edPhone->text());
  SetFieldText(dbRequest, request::kAddress, c.edAddress->text());
  SetFieldText(dbRequest, request::kSub, c.edSub->text());
  SetFieldText(dbRequest, request::kService, c.edService->text());
  SetFieldText(dbRequest, request::kColour, AppState().currentColour);
  SetFieldText(dbRequest, request::kPriority, c.edPriority->text());
  SetFieldText(dbRequest, request::kProblem, c.edProblems->text());
  SetFieldText(dbRequest, request::kArea, c.edArea->text());
  SetFieldText(dbRequest, request::kFreeText, c.reFreeText->toPlainText());
  dbRequest.FieldByName(request::kPlanned).SetAsBoolean(c.cbPlanned->isChecked());
  dbRequest.Post();
}

void TfmStart::drawRequestCell(const QString& planned, const QString& colour, TCellStyle& style) {
  style.italic = planned == QLatin1String("True");
  style.font_colour = GridColour(colour);
  // Every row in the grid's own colour: the row indicator marks the current one.
  style.background = palette().color(QPalette::Button);
  style.keep_when_selected = true;
}

void TfmStart::gdRequestTitleClick(const QString& title) {
  if (!requestMoveAllowed()) return;
  // The list's own titles are Date, Time, Name and Area.
  dbRequest.SetIndexName(RequestIndexOfTitle(title));
  ui_->gdRequest->clearSelection();
}

}  // namespace tarn::app
