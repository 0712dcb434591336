/*
 * Builds one of the four colour-list windows from a TColourListMember. The grid and the edit box
 * share one data source over a table that is opened at construction. The buttons append, delete or
 * recolour the current record. The grid paints each name in its record's colour. Closing runs
 * FormClose before the dialog finishes, and done keeps the window open when FormClose throws.
 */
#include "app/colour_list_editor.h"

#include <QColorDialog>
#include <QHBoxLayout>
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

TfmColourList::TfmColourList(const TColourListMember& member, QWidget* parent)
    : QDialog(parent),
      member_(member),
      table_(std::make_unique<TTarnTable>()),
      source_(std::make_unique<TDataSource>(table_.get())) {
  setObjectName(QString::fromLatin1(member.window));
  setWindowTitle(QString::fromLatin1(member.caption));
  setModal(true);

  auto* layout = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  QAction* mnClose = menu->addAction(QStringLiteral("Close"));
  mnClose->setObjectName("mnClose");
  QAction* mnHelp = menu->addAction(QStringLiteral("Help"));
  mnHelp->setObjectName("mnHelp");
  layout->setMenuBar(menu);

  QLabel* header = BoldLabel(QString::fromLatin1(member.header), "lbHeader", this);
  header->setAlignment(Qt::AlignCenter);
  layout->addWidget(header);

  grid_ = new TTarnDBGrid(this);
  grid_->setObjectName(QString::fromLatin1(member.grid));
  grid_->SetColumns({{member.name_field, -1}});
  grid_->SetFitColumns(true);
  // The colour field has no column but is made readable per row, so OnDrawCell can read it.
  grid_->GridModel().SetRowFieldNames({std::string(schema::kColourField)});
  // GridColour reads the stored decimal text, and any other text, such as "clBlack", paints black.
  grid_->OnDrawCell = [this](const TGridRow& row, int /*column*/, TCellStyle& style) {
    style.font_colour = GridColour(row.Value(schema::kColourField));
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Text, Qt::black);
    edit_->setPalette(palette);
  };
  layout->addWidget(grid_, 1);

  auto* editRow = new QHBoxLayout;
  auto* caption = new QLabel(QString::fromLatin1(member.edit_caption), this);
  caption->setObjectName("lbCaption");
  edit_ = new TDBEdit(this);
  edit_->setObjectName(QString::fromLatin1(member.edit));
  caption->setBuddy(edit_);
  editRow->addWidget(caption);
  editRow->addWidget(edit_, 1);
  layout->addLayout(editRow);

  auto* buttons = new QHBoxLayout;
  btnNy_ = new QPushButton(QStringLiteral("New"), this);
  btnNy_->setObjectName("btnNy");
  btnRadera_ = new QPushButton(QStringLiteral("Delete"), this);
  btnRadera_->setObjectName("btnRadera");
  btnColour_ = new QPushButton(QString::fromLatin1(member.colour_button), this);
  btnColour_->setObjectName("btnColour");
  for (QPushButton* button : {btnNy_, btnRadera_, btnColour_}) {
    // With auto-default off, Enter in the edit box does not press New, Delete or the colour
    // button.
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);

  auto* hint = new QLabel(
      QStringLiteral("Select record in the table and edit or delete in the edit field"), this);
  hint->setObjectName("lbHint");
  layout->addWidget(hint);

  ColorDialog1_ = new QColorDialog(this);
  ColorDialog1_->setObjectName("ColorDialog1");
  ColorDialog1_->setOption(QColorDialog::DontUseNativeDialog);

  connect(btnNy_, &QPushButton::clicked, this, &TfmColourList::btnNyClick);
  connect(btnRadera_, &QPushButton::clicked, this, &TfmColourList::btnRaderaClick);
  connect(btnColour_, &QPushButton::clicked, this, &TfmColourList::btnColourClick);
  connect(mnClose, &QAction::triggered, this, &TfmColourList::mnCloseClick);
  connect(mnHelp, &QAction::triggered, this, &TfmColourList::mnHelpClick);

  // FormCreate
  table_->SetDatabaseName(AppState().databaseDir.toStdString());
  // Open comes last, after the database, the table, the index choice and both controls are set;
  // its engine error leaves the constructor.
  table_->SetTableName(member.table);
  // Only kEventTypesMember sets clear_index.
  if (member.clear_index) table_->SetIndexName("");
  grid_->SetDataSource(source_.get());
  edit_->SetDataSource(source_.get());
  edit_->SetDataField(member.name_field);
  table_->Open();
  SetHelpContext(this, member.help_context);
  SetHelpFile(this, HelpIndexPath(AppState().helpDir));
  InstallF1Help(this);
  resize(360, 420);
}

TfmColourList::~TfmColourList() {
  // The controls outlive these members (Qt deletes children later).
  grid_->SetDataSource(nullptr);
  edit_->SetDataSource(nullptr);
}

void TfmColourList::btnNyClick() {
  table_->Append();
  edit_->setFocus();
}

void TfmColourList::btnRaderaClick() {
  // The guard keeps Delete off an empty table.
  if (table_->RecordCount() > 0) table_->Delete();
}

void TfmColourList::btnColourClick() {
  // The dialog opens on the colour chosen last here, not on the record's.
  ColorDialog1_->setCurrentColor(last_colour_);
  // Cancelling leaves both the record and last_colour_ unchanged.
  if (ColorDialog1_->exec() != QDialog::Accepted) return;
  last_colour_ = ColorDialog1_->selectedColor();
  // Edit starts only from browse state, so an appended record keeps its insert state.
  if (!table_->InInsertOrEdit()) table_->Edit();
  // The field holds Windows-1252 bytes, so the colour text is converted before it is stored.
  table_->FieldByName(schema::kColourField).SetAsString(QStringToAnsi(ColourTextOf(last_colour_)));
  // The grid is repainted, so the new colour shows before the record is posted.
  grid_->viewport()->update();
}

void TfmColourList::mnCloseClick() { close(); }

void TfmColourList::mnHelpClick() {
  SetApplicationHelpFile(HelpIndexPath(AppState().helpDir));
  ShowHelpTopic(this, ApplicationHelpFile(), QString::fromLatin1(member_.help_topic));
}

void TfmColourList::done(int result) {
  try {
    FormClose();
  } catch (const EAbort&) {
    return;
  } catch (const std::exception& error) {
    // The window stays open with the change unposted, so nothing typed is lost.
    ShowException(this, QString::fromUtf8(error.what()));
    return;
  }
  // This is reached only when FormClose finished, so PickListsChanged follows a completed tidy.
  QDialog::done(result);
  emit PickListsChanged();
}

void TfmColourList::FormClose() {
  TTarnTable& table = *table_;
  // Post needs edit or insert state, so a table in browse state is put into one first.
  if (!table.InInsertOrEdit()) {
    // On an empty table this appends a blank entry, which the visit removes.
    if (table.IsEmpty())
      table.Append();
    else
      table.Edit();
  }
  table.Post();
  // Tidying after the post means a new entry typed without a colour is given black before the
  // lists reload.
  TidyColourEntries(table, member_.name_field);
}

}  // namespace tarn::app
