// Bad input through the dataset layer: unknown field names, values of the
// wrong type or too long, a required field left empty, writing outside an
// edit, read-only fields and read-only tables. Each gives its error and
// leaves the table unchanged.
#include <sys/stat.h>

#include "engine/lib/error_codes.h"
#include "engine/lib/value_text.h"
#include "tests/components/components_fixture.h"

namespace tarn::test {
namespace {

// Each test starts with a Request table holding exactly one record named "original", which
// ExpectUnchanged checks for afterwards.
class BadInputTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    CreateRegisterTable(dir_.Path(), "Request");
    requests_ = OpenTable("Request");
    AddRequest(*requests_, "original");
  }
  void TearDown() override {
    requests_.reset();
    ComponentsTest::TearDown();
  }
  // A second table is opened on the files, so the check sees what was stored and not what
  // requests_ holds in its buffer.
  void ExpectUnchanged() {
    auto fresh = OpenTable("Request");
    EXPECT_EQ(fresh->RecordCount(), 1);
    EXPECT_EQ(fresh->FieldByName("Name").AsString(), "original");
    EXPECT_TRUE(fresh->FieldByName("Date").IsNull());
    EXPECT_TRUE(fresh->FieldByName("Planned").IsNull());
  }
  std::unique_ptr<TTarnTable> requests_;
};

struct BadValue {
  const char* field;
  const char* text;
  const char* message;
};

TEST_F(BadInputTest, WrongTypesAndTooLongValuesAreRefusedAndNothingIsWritten) {
  const std::vector<BadValue> cases = {
      {"Date", "yesterday", "'yesterday' is not a valid date"},
      {"Time", "25:99", "'25:99' is not a valid time"},
      {"Planned", "perhaps", "'perhaps' is not a valid boolean"},
      {"Name", "a name much longer than twenty-five", "Value for field 'Name' is too long"},
  };
  for (const BadValue& c : cases) {
    SCOPED_TRACE(c.field);
    // Edit is called anew in each pass, because every pass ends the edit with Post.
    requests_->Edit();
    try {
      requests_->FieldByName(c.field).SetAsString(c.text);
      FAIL() << "accepted";
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.Message(), c.message);
    } catch (const EDatabaseError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
    // A rejected value leaves the record unmodified, so the Post that follows writes nothing.
    EXPECT_FALSE(requests_->Modified());
    requests_->Post();  // nothing modified: the edit is simply ended
    EXPECT_EQ(requests_->State(), TDataSetState::dsBrowse);
  }
  requests_->Edit();
  // Setters whose type the field cannot take are refused as well, here a fraction for a boolean
  // and a boolean for a date.
  EXPECT_THROW(requests_->FieldByName("Planned").SetAsFloat(1.5), EDatabaseError);
  EXPECT_THROW(requests_->FieldByName("Date").SetAsBoolean(true), EDatabaseError);
  requests_->Cancel();
  ExpectUnchanged();
}

TEST_F(BadInputTest, UnknownFieldsWritesOutsideAnEditAndReadOnlyFields) {
  try {
    // The trailing space is kept in the lookup, so "Colour " does not match any field and appears
    // unchanged in the message.
    requests_->FieldByName("Colour ");
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "Field 'Colour ' not found");
  }
  // FindField answers null where FieldByName throws, which gives callers a way to probe for a
  // field without exceptions.
  EXPECT_EQ(requests_->FindField("nothing"), nullptr);
  try {
    requests_->FieldByName("Name").SetAsString("browse");
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "Table is not in edit or insert mode.");
  }
  requests_->Edit();
  try {
    // ID is read-only, so even inside an edit, setting it is refused.
    requests_->FieldByName("ID").SetAsInteger(77);
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "Field ID cannot be modified.");
  }
  requests_->Cancel();
  ExpectUnchanged();
}

TEST_F(BadInputTest, ARequiredFieldLeftEmptyFailsThePostThroughOnPostError) {
  TTarnTable table;
  table.SetDatabaseName(dir_.Path());
  table.SetTableName("Strict");
  table.FieldDefs() = {
      {.name = "Key", .data_type = TFieldType::ftInteger, .required = true},
      {.name = "Text", .data_type = TFieldType::ftString, .size = 10, .required = true},
  };
  table.IndexDefs() = {{"", "Key", {.primary = true, .unique = true}}};
  table.CreateTable();
  table.Open();
  int calls = 0;
  // The handler sees the engine's error and the dataset while it is still in insert state. The
  // action it is given is left alone, so the Post still throws.
  table.OnPostError = [&](TDataSet& dataset, EDatabaseError& error, TDataAction&) {
    ++calls;
    EXPECT_EQ(EngineErrorCode(error), TARN_REQDERR);
    EXPECT_EQ(error.Message(),
              "Tarn Engine Error # 9732 A value must be provided for the field 'Text' in the "
              "table 'Strict'");
    EXPECT_EQ(dataset.State(), TDataSetState::dsInsert);
  };
  table.Append();
  table.FieldByName("Key").SetAsInteger(1);
  EXPECT_THROW(table.Post(), ETarnEngineError);
  EXPECT_EQ(calls, 1);
  // The failed Post leaves the insert open, so setting the missing field and posting again stores
  // the record.
  EXPECT_EQ(table.State(), TDataSetState::dsInsert);
  table.FieldByName("Text").SetAsString("now set");
  table.Post();
  EXPECT_EQ(table.RecordCount(), 1);
  // A duplicate key is refused the same way and stores nothing.
  table.OnPostError = nullptr;
  table.Append();
  table.FieldByName("Key").SetAsInteger(1);
  table.FieldByName("Text").SetAsString("twice");
  EXPECT_THROW(table.Post(), ETarnEngineError);
  // A duplicate key also leaves the dataset in insert state, and Cancel is needed to get back to
  // browsing.
  table.Cancel();
  EXPECT_EQ(table.RecordCount(), 1);
}

TEST_F(BadInputTest, ReadOnlyTablesRefuseChanges) {
  requests_->Close();
  requests_->SetReadOnly(true);
  requests_->Open();
  // Each of the three changes must throw the same message and leave the dataset browsing.
  for (int operation = 0; operation < 3; ++operation) {
    try {
      if (operation == 0) requests_->Edit();
      if (operation == 1) requests_->Append();
      if (operation == 2) requests_->Delete();
      FAIL() << "operation " << operation << " changed a read-only table";
    } catch (const EDatabaseError& error) {
      EXPECT_EQ(error.Message(), "Cannot modify a read-only dataset");
    }
    EXPECT_EQ(requests_->State(), TDataSetState::dsBrowse);
  }
  requests_->Close();
  requests_->SetReadOnly(false);
  DefaultTarnSession().Close();
  // Files without write permission open read-only.
  ASSERT_EQ(::chmod(dir_.File("Request.DAT").c_str(), 0444), 0);
  requests_->Open();
  EXPECT_TRUE(requests_->ReadOnly());
  EXPECT_THROW(requests_->Edit(), EDatabaseError);
  requests_->Close();
  ::chmod(dir_.File("Request.DAT").c_str(), 0644);
  ExpectUnchanged();
}

TEST_F(BadInputTest, MissingTableNameAndUnknownIndex) {
  TTarnTable table;
  table.SetDatabaseName(dir_.Path());
  try {
    table.Open();
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "Missing table name.");
  }
  table.SetTableName("Request");
  // An unknown index name surfaces as an engine error with its own code, and the table stays
  // closed.
  table.SetIndexName("NoSuchIndex");
  try {
    table.Open();
    FAIL();
  } catch (const ETarnEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TARN_INVALIDINDEXNAME);
  }
  EXPECT_FALSE(table.Active());
  // IndexFieldNames needs an index over exactly the named fields, and no index of the table is on
  // "Colour".
  table.SetIndexFieldNames("Colour");
  try {
    table.Open();
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "No index for fields 'Colour'");
  }
  // The field name is matched regardless of case, and IndexName stays empty because the index was
  // chosen by fields. The index is reported under its stored name, "Name".
  table.SetIndexFieldNames("name");
  table.Open();
  EXPECT_EQ(table.IndexName(), "");
  EXPECT_EQ(table.IndexFieldNames(), "name");
  EXPECT_EQ(table.IndexInfo().name, "Name");
}

}  // namespace
}  // namespace tarn::test
