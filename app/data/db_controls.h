// Data-bound controls: an edit box, a check box and a memo box that show
// one field of a data source's current record. They show the field again
// after every scroll or change, and write what the operator types (or
// ticks) into the field while the dataset is in edit or insert state; in
// browse state the typed text is not written and the next change of record
// shows the field again. The dataset's read-only state never disables them:
// a window makes one read-only or disabled itself.
//
// A write the field refuses (a value it cannot hold) raises its error out
// of the key or mouse handler, to the program's error box; in the edit box a
// text the field cannot take yet (a date half typed) is kept and written
// when the record is posted (or left for another), and only then reported.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>
#include <string>

#include "app/data/field_data_link.h"

namespace tarn::app {

class TDBEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TDBEdit(QWidget* parent = nullptr);
  void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(std::string name) { link_.SetFieldName(std::move(name)); }
  TFieldDataLink& DataLink() noexcept { return link_; }
  // The text shown for the field, given the field and its display text
  // (without it: the display text). What the operator types is written as
  // typed.
  std::function<QString(const TField& field, const QString& text)> OnGetText;

 private:
  void ShowField();
  void WritePending();
  TFieldDataLink link_;
  bool pending_ = false;  // typed text not yet in the field
};

class TDBCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  explicit TDBCheckBox(QWidget* parent = nullptr);
  void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(std::string name) { link_.SetFieldName(std::move(name)); }
  TFieldDataLink& DataLink() noexcept { return link_; }

 private:
  void ShowField();
  TFieldDataLink link_;
};

class TDBMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TDBMemo(QWidget* parent = nullptr);
  void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(std::string name) { link_.SetFieldName(std::move(name)); }
  TFieldDataLink& DataLink() noexcept { return link_; }

 private:
  void ShowField();
  TFieldDataLink link_;
  bool showing_ = false;
};

}  // namespace tarn::app
