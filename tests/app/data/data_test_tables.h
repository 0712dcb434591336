// A small table for the tests of the Qt data adapters: Items (Number
// integer, primary key; Name string 20 with the case-insensitive index
// ByName; Note memo), made through the dataset layer in a temporary
// directory and filled with `rows` records "Item 00001", "Item 00002", ...
#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/components/data_link.h"
#include "engine/components/tarn_session.h"
#include "engine/components/tarn_table.h"

namespace tarn::app::test {

inline std::string ItemName(int number) {
  char text[32];
  std::snprintf(text, sizeof text, "Item %05d", number);
  return text;
}

inline void CreateItems(const std::string& dir) {
  TTarnTable table;
  table.SetDatabaseName(dir);
  table.SetTableName("Items");
  TFieldDef number;
  number.name = "Number";
  number.data_type = TFieldType::ftInteger;
  number.required = true;
  TFieldDef name;
  name.name = "Name";
  name.data_type = TFieldType::ftString;
  name.size = 20;
  TFieldDef note;
  note.name = "Note";
  note.data_type = TFieldType::ftMemo;
  note.size = 10;
  table.FieldDefs() = {number, name, note};
  TIndexDefinition primary;
  primary.fields = "Number";
  primary.options.primary = true;
  primary.options.unique = true;
  TIndexDefinition by_name;
  by_name.name = "ByName";
  by_name.fields = "Name";
  by_name.options.case_insensitive = true;
  table.IndexDefs() = {primary, by_name};
  table.CreateTable();
}

inline std::unique_ptr<TTarnTable> OpenItems(const std::string& dir) {
  auto table = std::make_unique<TTarnTable>();
  table->SetDatabaseName(dir);
  table->SetTableName("Items");
  table->Open();
  return table;
}

inline void AddItem(TTarnTable& table, int number, const std::string& name) {
  table.Append();
  table.FieldByName("Number").SetAsInteger(number);
  table.FieldByName("Name").SetAsString(name);
  table.Post();
}

// The base of a test object whose cases each start from a fresh Items
// table in a temporary directory, open, with a data source on it.
class TItemsTest : public QObject {
 protected:
  // Makes and opens the table with `rows` items; false when the temporary
  // directory could not be made.
  bool OpenItemsTable(int rows) {
    dir_ = std::make_unique<QTemporaryDir>();
    if (!dir_->isValid()) return false;
    path_ = dir_->path().toStdString() + "/";
    CreateItems(path_);
    table_ = OpenItems(path_);
    for (int i = 1; i <= rows; ++i) AddItem(*table_, i, ItemName(i));
    source_ = std::make_unique<TDataSource>(table_.get());
    return true;
  }
  void CloseItemsTable() {
    source_.reset();
    table_.reset();
    DefaultTarnSession().Close();
    dir_.reset();
  }

  std::unique_ptr<QTemporaryDir> dir_;
  std::string path_;
  std::unique_ptr<TTarnTable> table_;
  std::unique_ptr<TDataSource> source_;
};

}  // namespace tarn::app::test
