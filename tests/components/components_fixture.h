// Helpers of the dataset component tests: a scratch directory with the
// register's tables made through TTarnTable::CreateTable, and tables opened
// on it through the default session.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/schema/register_schema.h"
#include "engine/components/field_types.h"
#include "engine/components/tarn_session.h"
#include "engine/components/tarn_table.h"
#include "tests/support/scratch_dir.h"

namespace tarn::test {

// Creates table `name` of the register schema in `dir` through the
// component layer's CreateTable.
inline void CreateRegisterTable(const std::string& dir, std::string_view name) {
  const schema::TTableDef* def = schema::FindRegisterTable(name);
  ASSERT_NE(def, nullptr);
  TTarnTable table;
  table.SetDatabaseName(dir);
  table.SetTableName(std::string(def->name));
  for (const schema::TFieldDef& field : def->fields) {
    TFieldDesc desc;
    desc.type = field.type;
    desc.subtype = field.subtype;
    desc.size = field.size;
    const TFieldTypeMapping mapping = MapEngineField(desc);
    TFieldDef out;
    out.name = std::string(field.name);
    out.data_type = mapping.type;
    out.size = mapping.size;
    out.required = field.required;
    table.FieldDefs().push_back(out);
  }
  for (const schema::TIndexDef& index : def->indexes) {
    TIndexDefinition out;
    out.name = std::string(index.name);
    for (std::string_view field : index.fields) {
      if (!out.fields.empty()) out.fields += ";";
      out.fields += std::string(field);
    }
    out.options = {index.primary, index.unique, index.descending, index.case_insensitive};
    table.IndexDefs().push_back(out);
  }
  table.CreateTable();
}

class ComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DefaultTarnSession().SetLockRetryCount(0);
    DefaultTarnSession().SetLockWaitTime(10);
  }
  void TearDown() override {
    // Every test leaves the default session as it found it: inactive.
    DefaultTarnSession().Close();
    DefaultTarnSession().SetLockProtocol(TLockProtocol::lpPessimistic);
  }

  std::unique_ptr<TTarnTable> OpenTable(std::string_view name, std::string_view index = {}) {
    auto table = std::make_unique<TTarnTable>();
    table->SetDatabaseName(dir_.Path());
    table->SetTableName(name);
    if (!index.empty()) table->SetIndexName(index);
    table->Open();
    return table;
  }

  // Appends a request and answers its ID.
  static std::int32_t AddRequest(TTarnTable& requests, const std::string& name,
                                 const std::string& memo = {}) {
    requests.Append();
    requests.FieldByName("Name").SetAsString(name);
    requests.FieldByName("Person").SetAsString("op");
    if (!memo.empty()) requests.FieldByName("Free text").SetAsString(memo);
    requests.Post();
    return requests.FieldByName("ID").AsInteger();
  }

  static void AddEvent(TTarnTable& events, std::int32_t id, const std::string& person) {
    events.Append();
    events.FieldByName("ID").SetAsInteger(id);
    events.FieldByName("Person").SetAsString(person);
    events.Post();
  }

  // The values of one field over the whole dataset, from the first record.
  static std::vector<std::string> Column(TDataSet& dataset, std::string_view field) {
    std::vector<std::string> values;
    dataset.First();
    while (!dataset.Eof()) {
      values.push_back(dataset.FieldByName(field).AsString());
      dataset.Next();
    }
    return values;
  }

  ScratchDir dir_;
};

}  // namespace tarn::test
