/*
 * Runs a modal editor over table Services through a grid and one data-bound name edit, with a
 * second handle on table Request used only for lookups. New appends a record and enables the name
 * edit; every scroll disables it again, so only a record being appended gets a name typed. Before
 * each post, the colour chosen in the dialog and the typed name are looked up in Request and a
 * match aborts the post; Delete looks up the name the same way. Closing goes through done, which
 * tidies the table first and only then closes and emits PickListsChanged.
 */
#include "app/services_editor.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "app/colour.h"
#include "app/colour_entries.h"
#include "app/data/ansi_text.h"
#include "app/data/db_controls.h"
#include "app/data/db_grid.h"
#include "app/help_system.h"
#include "app/messages.h"
#include "app/schema/colour_text.h"
#include "app/schema/register_schema.h"
#include "engine/components/data_link.h"
#include "engine/components/db_common.h"
#include "engine/components/tarn_table.h"

namespace tarn::app {

namespace {

constexpr int kServicesHelpContext = 2;
// The grid's only column, the field the name edit is bound to, and the field handed to
// TidyColourEntries on close.
constexpr char kServiceField[] = "Service";

}  // namespace

// dsConfig_ is built on dbConfig_.get(), which relies on dbConfig_ being declared before dsConfig_
// in the class.
TfmServices::TfmServices(QWidget* parent)
    : QDialog(parent),
      dbConfig_(std::make_unique<TTarnTable>()),
      dsConfig_(std::make_unique<TDataSource>(dbConfig_.get())),
      dbRequest_(std::make_unique<TTarnTable>()) {
  setObjectName("TfmServices");
  setWindowTitle(QStringLiteral("Service"));
  setModal(true);

  auto* layout = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  QAction* mnAter = menu->addAction(QStringLiteral("Close"));
  mnAter->setObjectName("mnAter");
  QAction* mnHelp = menu->addAction(QStringLiteral("Help"));
  mnHelp->setObjectName("mnHelp");
  layout->setMenuBar(menu);

  auto* header =
      BoldLabel(QStringLiteral("What kind of service requests will be handled?"), "lbHeader", this);
  header->setAlignment(Qt::AlignCenter);
  layout->addWidget(header);

  gdConfig_ = new TTarnDBGrid(this);
  gdConfig_->setObjectName("gdConfig");
  gdConfig_->SetColumns({{kServiceField, -1}});
  gdConfig_->SetFitColumns(true);
  // Makes each grid row carry the colour field, which OnDrawCell reads through TGridRow::Value.
  gdConfig_->GridModel().SetRowFieldNames({std::string(schema::kColourField)});
  // Not row-selecting, but no cell is edited in place.
  gdConfig_->setSelectionBehavior(QAbstractItemView::SelectItems);
  gdConfig_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Each row's text is drawn in the colour stored in its own record; the name edit's palette is
  // set to black text on every cell drawn.
  gdConfig_->OnDrawCell = [this](const TGridRow& row, int /*column*/, TCellStyle& style) {
    style.font_colour = GridColour(row.Value(schema::kColourField));
    QPalette palette = dbedService_->palette();
    palette.setColor(QPalette::Text, Qt::black);
    dbedService_->setPalette(palette);
  };
  // Lets Ctrl+Delete be caught before the grid handles it (see eventFilter).
  gdConfig_->installEventFilter(this);
  layout->addWidget(gdConfig_, 1);

  auto* editRow = new QHBoxLayout;
  auto* caption = new QLabel(QStringLiteral("Service:"), this);
  caption->setObjectName("lbService");
  dbedService_ = new TDBEdit(this);
  dbedService_->setObjectName("dbedService");
  caption->setBuddy(dbedService_);
  editRow->addWidget(caption);
  editRow->addWidget(dbedService_, 1);
  layout->addLayout(editRow);

  auto* buttons = new QHBoxLayout;
  btnNew_ = new QPushButton(QStringLiteral("New"), this);
  btnNew_->setObjectName("btnNew");
  btnDelete_ = new QPushButton(QStringLiteral("Delete"), this);
  btnDelete_->setObjectName("btnDelete");
  btnColour_ = new QPushButton(QStringLiteral("Set colour"), this);
  btnColour_->setObjectName("btnColour");
  for (QPushButton* button : {btnNew_, btnDelete_, btnColour_}) {
    // With autoDefault off, Enter in the name edit does not press New, Delete or Set colour.
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);

  layout->addWidget(BoldLabel(QStringLiteral("Note!"), "lbNote", this));
  auto* noEdit = new QLabel(
      QStringLiteral("You can not edit a service (delete and create a new instead)."), this);
  noEdit->setObjectName("lbNoEdit");
  layout->addWidget(noEdit);
  auto* noDelete =
      new QLabel(QStringLiteral("You can not delete a service that is in use! (See help)"), this);
  noDelete->setObjectName("lbNoDelete");
  layout->addWidget(noDelete);

  ColorDialog1_ = new QColorDialog(this);
  ColorDialog1_->setObjectName("ColorDialog1");
  ColorDialog1_->setOption(QColorDialog::DontUseNativeDialog);

  connect(btnNew_, &QPushButton::clicked, this, &TfmServices::btnNewClick);
  connect(btnDelete_, &QPushButton::clicked, this, &TfmServices::btnDeleteClick);
  connect(btnColour_, &QPushButton::clicked, this, &TfmServices::btnColourClick);
  connect(mnAter, &QAction::triggered, this, &TfmServices::mnAterClick);
  connect(mnHelp, &QAction::triggered, this, &TfmServices::mnHelpClick);

  // FormCreate
  const std::string databaseDir = AppState().databaseDir.toStdString();
  // Both tables live in the database directory held in AppState.
  dbConfig_->SetDatabaseName(databaseDir);
  dbConfig_->SetTableName(schema::kServicesTable);
  // BeforePost runs the in-use checks; AfterScroll locks the name edit whenever the current record
  // changes.
  dbConfig_->BeforePost = [this](TDataSet&) { dbConfigBeforePost(); };
  dbConfig_->AfterScroll = [this](TDataSet&) { dbedService_->setEnabled(false); };
  dbRequest_->SetDatabaseName(databaseDir);
  dbRequest_->SetTableName(schema::request::kTable);
  gdConfig_->SetDataSource(dsConfig_.get());
  dbedService_->SetDataSource(dsConfig_.get());
  dbedService_->SetDataField(kServiceField);
  dbConfig_->Open();
  dbedService_->setEnabled(false);
  SetHelpContext(this, kServicesHelpContext);
  SetHelpFile(this, HelpIndexPath(AppState().helpDir));
  InstallF1Help(this);
  resize(380, 460);
}

TfmServices::~TfmServices() {
  // The hooks capture this and the widgets are detached, because the tables are destroyed with the
  // members right after this body, while the child widgets are deleted later by the QDialog base.
  dbConfig_->BeforePost = nullptr;
  dbConfig_->AfterScroll = nullptr;
  gdConfig_->SetDataSource(nullptr);
  dbedService_->SetDataSource(nullptr);
}

bool TfmServices::InUse(std::string_view field, const QString& value) {
  // Request is closed on every exit, also when Locate throws (the error is rethrown), so the next
  // lookup opens it afresh.
  dbRequest_->Open();
  bool found = false;
  try {
    found = dbRequest_->Locate(std::string(field), {TVariant(QStringToAnsi(value))}, {});
  } catch (...) {
    dbRequest_->Close();
    throw;
  }
  dbRequest_->Close();
  return found;
}

void TfmServices::btnNewClick() {
  dbConfig_->Append();
  dbedService_->setEnabled(true);
  dbedService_->setFocus();
}

void TfmServices::btnDeleteClick() {
  // The name comes from the edit, which shows the current record's Service field.
  if (InUse(schema::request::kService, dbedService_->text())) {
    ShowError(this, QString::fromLatin1(kServiceDeleteInUse));
    return;
  }
  // On an empty table there is nothing to delete and the call is skipped.
  if (dbConfig_->RecordCount() > 0) dbConfig_->Delete();
}

void TfmServices::btnColourClick() {
  // The dialog opens on the colour last chosen in this window (black at first), not on the current
  // record's colour.
  ColorDialog1_->setCurrentColor(chosen_colour_);
  if (ColorDialog1_->exec() != QDialog::Accepted) return;
  chosen_colour_ = ColorDialog1_->selectedColor();
  // A browsed record is put into edit state so the new colour is written now and posted, through
  // BeforePost, with the next post.
  if (!dbConfig_->InInsertOrEdit()) dbConfig_->Edit();
  dbConfig_->FieldByName(schema::kColourField)
      .SetAsString(QStringToAnsi(ColourTextOf(chosen_colour_)));
  // Repaints so the row shows its new colour before the record is posted.
  gdConfig_->viewport()->update();
}

void TfmServices::dbConfigBeforePost() {
  // The colour held by the dialog (black before any choice), not the record's.
  if (InUse(schema::request::kColour, ColourTextOf(chosen_colour_))) {
    ShowError(this, QString::fromLatin1(kServiceColourInUse));
    // done catches EAbort, treats it as a refused post and keeps the window open.
    Abort();
  }
  // The name checked is the one in the edit, i.e. the name about to be posted.
  if (InUse(schema::request::kService, dbedService_->text())) {
    ShowError(this, QString::fromLatin1(kServiceNameInUse));
    Abort();
  }
}

bool TfmServices::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses to the grid are inspected; every other event goes to the base filter.
  if (watched == gdConfig_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
      // The grid's own deletion, with the same in-use check as "Delete".
      if (!dbConfig_->IsEmpty() && Confirm(this, QString::fromLatin1(kGridDeleteQuestion)))
        btnDeleteClick();
      // Ctrl+Delete is consumed in all cases, also on an empty table or a refused question, so the
      // grid never deletes a record by itself.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// close() reaches done through QDialog's close handling, so the menu item runs the same checks as
// Esc or the title bar.
void TfmServices::mnAterClick() { close(); }

void TfmServices::mnHelpClick() {
  // The application help file is set before the topic is looked up in it.
  SetApplicationHelpFile(HelpIndexPath(AppState().helpDir));
  ShowHelpTopic(this, ApplicationHelpFile(), QStringLiteral("IDH_Services"));
}

void TfmServices::done(int result) {
  try {
    // Any exception from the tidying keeps the window open: EAbort silently, others with their
    // message.
    FormClose();
  } catch (const EAbort&) {
    return;  // a check refused the pending post and has said why
  } catch (const std::exception& error) {
    ShowException(this, QString::fromUtf8(error.what()));
    return;
  }
  QDialog::done(result);
  // Emitted only after the base done has closed the dialog, so the main window reloads its lists
  // from the tidied table.
  emit PickListsChanged();
}

void TfmServices::FormClose() {
  TTarnTable& table = *dbConfig_;
  // Moving to the first entry posts a pending change through the checks.
  TidyColourEntries(table, kServiceField);
}

}  // namespace tarn::app
