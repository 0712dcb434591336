// The pick lists of the main window: the four combo boxes that open over
// their edit boxes when a blank is typed into an empty box, the event-type
// list and the "Colour codes" legend, all filled from the reference tables.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QStringList>

#include "app/app_state.h"
#include "app/field_text.h"
#include "app/pick_list_item.h"
#include "app/schema/register_schema.h"
#include "app/start.h"
#include "app/start_controls.h"

namespace tarn::app {

namespace {

// The items of one reference list: name + "=" + colour text per record.
QStringList ReadList(TTarnTable& table, const schema::TReferenceList& list) {
  table.SetDatabaseName(AppState().databaseDir.toStdString() + "/");
  table.SetTableName(list.table);
  table.Open();
  QStringList items;
  try {
    table.First();
    const int count = table.RecordCount();
    for (int i = 0; i < count; ++i) {
      items << FieldText(table, list.name_field) + QLatin1Char('=') +
                   FieldText(table, list.colour_field);
      table.Next();
    }
  } catch (...) {
    table.Close();
    throw;
  }
  table.Close();  // no reference table stays open, so no lock is held
  return items;
}

void Fill(QComboBox* combo, const QStringList& items) {
  combo->clear();
  combo->addItems(items);
  combo->setCurrentIndex(-1);  // nothing chosen until the operator picks
}

void Fill(QListWidget* list, const QStringList& items) {
  list->clear();
  for (const QString& item : items) list->addItem(new TSortedListItem(item));
}

}  // namespace

void TfmStart::connectPickLists() {
  TControls& c = *ui_;
  for (const auto& [edit, combo] : pickLists()) {
    combo->setItemDelegate(new TPickListDelegate(combo));
    combo->installEventFilter(this);
    connect(edit, &QLineEdit::textChanged, this,
            [this, edit = edit, combo = combo] { openPickList(edit, combo); });
  }
  for (QListWidget* list : {c.lboxEventTypes, c.lboxColourCodes}) {
    list->setItemDelegate(new TPickListDelegate(list));
    list->setUniformItemSizes(true);
  }
}

void TfmStart::loadPickLists() {
  TControls& c = *ui_;
  Fill(c.lboxEventTypes, ReadList(dbListbase, schema::kEventTypesList));
  Fill(c.cbPriority, ReadList(dbListbase, schema::kPrioritiesList));
  Fill(c.cbProblems, ReadList(dbListbase, schema::kProblemList));
  Fill(c.cbArea, ReadList(dbListbase, schema::kAreasList));
  Fill(c.cbService, ReadList(dbListbase, schema::kServicesList));
  Fill(c.lboxColourCodes, ReadList(dbListbase, schema::kServicesList));
}

void TfmStart::openPickList(QLineEdit* edit, QComboBox* combo) {
  if (edit->text() != QLatin1String(" ")) return;
  edit->hide();
  combo->show();
  combo->setFocus();
  combo->showPopup();
}

void TfmStart::leavePickList(QLineEdit* edit, QComboBox* combo) {
  const QString item = combo->currentIndex() < 0 ? QString() : combo->currentText();
  edit->setText(textBeforeSeparator(item));
  if (combo == ui_->cbService)
    AppState().currentColour = item.isEmpty() ? QString() : textAfterSeparator(item);
  edit->show();
  combo->hide();
}

std::vector<std::pair<QLineEdit*, QComboBox*>> TfmStart::pickLists() const {
  const TControls& c = *ui_;
  return {{c.edService, c.cbService},
          {c.edArea, c.cbArea},
          {c.edPriority, c.cbPriority},
          {c.edProblems, c.cbProblems}};
}

void TfmStart::closePickLists() {
  TControls& c = *ui_;
  for (QComboBox* combo : {c.cbService, c.cbArea, c.cbProblems, c.cbPriority}) combo->hide();
  for (QLineEdit* edit : {c.edService, c.edArea, c.edProblems, c.edPriority}) edit->show();
}

}  // namespace tarn::app
