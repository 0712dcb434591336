// The event region of the main window: entering, editing and deleting the
// events of the current request, the standard phrases of the event-type
// list, the used time from a marked event and "&Update".
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTextCursor>

#include "app/app_state.h"
#include "app/data/db_grid.h"
#include "app/field_text.h"
#include "app/messages.h"
#include "app/pick_list_item.h"
#include "app/schema/register_schema.h"
#include "app/start.h"
#include "app/start_controls.h"
#include "app/used_time.h"

namespace tarn::app {

namespace request = schema::request;
namespace event = schema::event;

namespace {

// Longest first line the event list shows.
constexpr int kEventDisplayWidth = 400;

void FocusAtEnd(QPlainTextEdit* box) {
  box->moveCursor(QTextCursor::End);
  box->setFocus();
}

}  // namespace

// The first line of an event text, as the event list shows it.
QString EventCellText(const QString& text) {
  if (text.isEmpty()) return {};
  static const QRegularExpression kLineBreak(QStringLiteral("\r\n|\n|\r"));
  return text.section(kLineBreak, 0, 0).left(kEventDisplayWidth);
}

void TfmStart::showEventButtons(TEventState state) {
  TControls& c = *ui_;
  eventState_ = state;
  if (state == TEventState::kBrowsing) statusBar()->clearMessage();
  ShowRegionButtons({c.btnNewEvent, c.btnPostNewEvent, c.btnAbortNewEvent, c.btnEditEvent,
                     c.btnPostEditEvent, c.btnAbortEditEvent, c.btnDeleteEvent},
                    state);
  setRequestButtonsEnabled(state == TEventState::kBrowsing);
}

bool TfmStart::eventMoveAllowed() {
  if (eventState_ == TEventState::kBrowsing) return true;
  statusBar()->showMessage(QString::fromLatin1(kSaveOrAbortEventFirst));
  QApplication::beep();
  return false;
}

void TfmStart::btnNewEventClick() {
  // An event belongs to a request: with none listed it would be stored
  // without one and never be seen again.
  if (!dbRequest.Active() || dbRequest.IsEmpty()) return;
  showEventButtons(TEventState::kEntering);
  enableEventEditor();
  dbEvent.Append();
  fillStripOfNewRecord(dbEvent);
  ui_->reEvent->clear();
  ui_->reEvent->setFocus();
}

void TfmStart::btnPostNewEventClick() {
  showEventButtons(TEventState::kBrowsing);
  saveEvent();
  disableEventEditor();
}

void TfmStart::btnAbortNewEventClick() {
  showEventButtons(TEventState::kBrowsing);
  dbEvent.Cancel();
  updateEvent();
  disableEventEditor();
}

void TfmStart::btnEditEventClick() {
  // Nothing to edit in an empty list: a save would add an event without a
  // date or time.
  if (!dbEvent.Active() || dbEvent.IsEmpty()) return;
  showEventButtons(TEventState::kEditing);
  // The box may still show another event (after a delete, or after the
  // list was moved by the keys): the edit starts from the current event's
  // own text, which the save writes back into it.
  updateEvent();
  enableEventEditor();
  ui_->reEvent->setFocus();
}

void TfmStart::btnPostEditEventClick() {
  showEventButtons(TEventState::kBrowsing);
  saveEvent();
  disableEventEditor();
}

void TfmStart::btnAbortEditEventClick() {
  showEventButtons(TEventState::kBrowsing);
  updateEvent();
  disableEventEditor();
}

void TfmStart::btnDeleteEventClick() {
  if (dbEvent.Active() && !dbEvent.IsEmpty()) dbEvent.Delete();
}

void TfmStart::updateEvent() {
  const bool has = dbEvent.Active() && !dbEvent.IsEmpty();
  ui_->reEvent->setPlainText(has ? FieldText(dbEvent, event::kEvent) : QString());
}

void TfmStart::saveEvent() {
  // The strip's texts, read before the edit state re-reads the record.
  const QString date = ui_->dbedRegDatumH->text();
  const QString time = ui_->dbedRegTidH->text();
  const QString person = ui_->dbedRegNamnH->text();
  if (!dbEvent.InInsertOrEdit()) dbEvent.Edit();
  SetFieldText(dbEvent, event::kID, FieldText(dbRequest, request::kID));
  SetFieldText(dbEvent, event::kEvent, ui_->reEvent->toPlainText());
  SetFieldText(dbEvent, event::kTime, time);
  SetFieldText(dbEvent, event::kDate, date);
  SetFieldText(dbEvent, event::kPerson, person);
  dbEvent.Post();
}

void TfmStart::lboxEventTypesDblClick() {
  const QListWidgetItem* item = ui_->lboxEventTypes->currentItem();
  if (item == nullptr) return;  // nothing chosen: nothing to copy
  QPlainTextEdit* box = ui_->reEvent;
  box->setPlainText(box->toPlainText() + textBeforeSeparator(item->text()) + QLatin1Char(' '));
  FocusAtEnd(box);
}

void TfmStart::btnEventTimeClick() {
  // The used time is a new event of its own: an event being entered or
  // edited would lose its text to it, and its Save would then go to the
  // used-time event. A request being entered or edited would get an event
  // before it is saved.
  if (!requestMoveAllowed() || !eventMoveAllowed()) return;
  enableEventEditor();
  const bool has = dbEvent.Active() && !dbEvent.IsEmpty();
  const QDate date =
      has ? QDate::fromString(FieldText(dbEvent, event::kDate), Qt::ISODate) : QDate();
  const QString timeText = has ? FieldText(dbEvent, event::kTime) : QString();
  const QTime time = QTime::fromString(timeText.left(8), QStringLiteral("HH:mm:ss"));
  const QString text = has ? FieldText(dbEvent, event::kEvent) : QString();
  if (!date.isValid() || !time.isValid() || text.isEmpty()) {
    ShowError(this, QString::fromLatin1(kNotEnoughData));
    return;
  }
  ui_->reEvent->setPlainText(UsedTimeText(text, QDateTime(date, time), now()));
  dbEvent.Append();
  fillStripOfNewRecord(dbEvent);
  saveEvent();
  // The event box is disabled again; the focus stays on this button rather
  // than passing along the chain into a "Recorded:" box.
  ui_->btnEventTime->setFocus();
  disableEventEditor();
}

void TfmStart::btnUppdateraClick() {
  if (!requestMoveAllowed() || !eventMoveAllowed()) return;
  dbRequest.Refresh();
  dbEvent.Refresh();
  ui_->gdEvent->viewport()->update();
  ui_->gdRequest->viewport()->update();
}

}  // namespace tarn::app
