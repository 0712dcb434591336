/*
 * Each control holds a TFieldDataLink whose OnChange shows the field again, and the control's own
 * signals write through link_.Write. A QSignalBlocker or showing_ keeps that redisplay from being
 * taken as operator input. The edit box also keeps a pending flag for text the field could not
 * take yet; OnUpdateData writes that text.
 */
#include "app/data/db_controls.h"

#include <QSignalBlocker>

#include "app/data/ansi_text.h"
#include "engine/components/field.h"
#include "engine/lib/value_text.h"

namespace tarn::app {

// ---- edit box ------------------------------------------------------------------------

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
  link_.OnChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] { WritePending(); };
  // textEdited fires only for operator edits, not for setText, so ShowField never writes back.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
    try {
      link_.Write([&](TField& field) { field.SetAsString(QStringToAnsi(text)); });
      // A successful write leaves nothing pending.
      pending_ = false;
    } catch (const EConvertError&) {
      // A text on its way to a value (a date half typed): written when the
      // record is posted, where a wrong one is reported.
      pending_ = link_.Editing();
    }
  });
}

void TDBEdit::WritePending() {
  // The flag is cleared before the write, so a conversion error raised here leaves it false.
  if (!pending_) return;
  pending_ = false;
  const QString typed = text();
  link_.Write([&](TField& field) { field.SetAsString(QStringToAnsi(typed)); });
}

void TDBEdit::ShowField() {
  TField* field = link_.Field();
  // Showing the field again drops any pending typed text.
  pending_ = false;
  const QSignalBlocker block(this);
  if (field == nullptr) {
    setText({});
    // 32767 is QLineEdit's default maximum length.
    setMaxLength(32767);
    return;
  }
  // A sized string field limits typing; for example, Size 30 allows 30 characters. Other fields
  // get the default.
  setMaxLength(field->IsString() && field->Size() > 0 ? field->Size() : 32767);
  QString text = AnsiToQString(field->AsString());
  if (OnGetText) text = OnGetText(*field, text);
  // Text is set only when it differs, so an unchanged field does not move the cursor.
  if (text != this->text()) setText(text);
}

// ---- check box -----------------------------------------------------------------------

TDBCheckBox::TDBCheckBox(QWidget* parent) : QCheckBox(parent) {
  link_.OnChange = [this] { ShowField(); };
  connect(this, &QCheckBox::clicked, this, [this](bool checked) {
    if (!link_.Editing()) {
      // In browse state a click does not change the record.
      ShowField();
      return;
    }
    link_.Write([&](TField& field) { field.SetAsBoolean(checked); });
  });
}

void TDBCheckBox::ShowField() {
  TField* field = link_.Field();
  const QSignalBlocker block(this);
  // A missing field or a null value shows as unchecked.
  setChecked(field != nullptr && !field->IsNull() && field->AsBoolean());
}

// ---- memo box ------------------------------------------------------------------------

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
  link_.OnChange = [this] { ShowField(); };
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    // textChanged also fires for setPlainText, so a redisplay is not written back.
    if (showing_) return;
    const std::string text = QStringToAnsi(toPlainText());
    link_.Write([&](TField& field) { field.SetAsString(text); });
  });
}

void TDBMemo::ShowField() {
  TField* field = link_.Field();
  const QString text = field != nullptr ? AnsiToQString(field->AsString()) : QString();
  // Equal text is skipped, which avoids a textChanged and a needless write.
  if (text == toPlainText()) return;
  showing_ = true;
  setPlainText(text);
  showing_ = false;
}

}  // namespace tarn::app
