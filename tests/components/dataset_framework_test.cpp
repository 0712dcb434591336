// The dataset framework over a real table: event order, data links and
// DisableControls, bookmarks and record numbers, calculated fields, key
// search and ranges, filters, block reads.
#include "tests/components/components_fixture.h"

namespace tarn::test {
namespace {

// Data link that turns each notification it receives into a short string in events, so a test can
// compare the exact sequence of notifications with an expected list.
class RecordingLink : public TDataLink {
 public:
  // Filled in arrival order and never cleared by the link; tests clear it between steps so each
  // check sees only the notifications of that step.
  std::vector<std::string> events;

 protected:
  // Reads Active() at the moment of the call, so attaching to an open table records "active" and
  // closing it records "inactive".
  void ActiveChanged() override { events.push_back(Active() ? "active" : "inactive"); }
  // A null field means the whole record changed and is logged as "record"; otherwise the field's
  // name is logged, as in "field Name" after SetAsString.
  void RecordChanged(TField* field) override {
    events.push_back(field != nullptr ? "field " + field->FieldName() : "record");
  }
  void DataSetChanged() override { events.push_back("dataset"); }
  void DataSetScrolled() override { events.push_back("scrolled"); }
};

// Fixture with an open Request table holding five records appended out of alphabetical order, so a
// test can tell insertion order from Name index order.
class FrameworkTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    CreateRegisterTable(dir_.Path(), "Request");
    table_ = OpenTable("Request");
    // The order matters: the calculated-field test expects this order in the default index, and
    // the bookmark test expects alphabetical order under the Name index.
    for (const char* name : {"delta", "alpha", "echo", "bravo", "charlie"}) {
      AddRequest(*table_, name);
    }
    table_->First();
  }
  void TearDown() override {
    // The table is destroyed before the base teardown runs, so it goes away while everything
    // ComponentsTest set up is still in place.
    table_.reset();
    ComponentsTest::TearDown();
  }
  std::unique_ptr<TTarnTable> table_;
};

TEST_F(FrameworkTest, EventsRunInTheirOrder) {
  std::vector<std::string> log;
  // Each call builds a handler that appends one fixed name; log is captured by reference and
  // outlives every handler in this test, and what points to a string literal.
  const auto note = [&log](const char* what) {
    return [&log, what](TDataSet&) { log.push_back(what); };
  };
  TDataSet& d = *table_;
  d.BeforeInsert = note("BeforeInsert");
  d.AfterInsert = note("AfterInsert");
  d.OnNewRecord = note("OnNewRecord");
  d.BeforePost = note("BeforePost");
  d.AfterPost = note("AfterPost");
  d.BeforeEdit = note("BeforeEdit");
  d.AfterEdit = note("AfterEdit");
  d.BeforeCancel = note("BeforeCancel");
  d.AfterCancel = note("AfterCancel");
  d.BeforeDelete = note("BeforeDelete");
  d.AfterDelete = note("AfterDelete");
  d.BeforeScroll = note("BeforeScroll");
  d.AfterScroll = note("AfterScroll");
  // Append fires BeforeInsert, BeforeScroll, OnNewRecord, AfterInsert and AfterScroll in that
  // order; Post, Edit and Cancel fire no scroll events.
  d.Append();
  d.FieldByName("Name").SetAsString("new");
  d.Post();
  d.Edit();
  d.Cancel();
  // Delete moves to another record, so the scroll pair is nested inside BeforeDelete and
  // AfterDelete.
  d.Delete();
  d.Next();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeInsert", "BeforeScroll", "OnNewRecord",
                                           "AfterInsert", "AfterScroll", "BeforePost", "AfterPost",
                                           "BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel",
                                           "BeforeDelete", "BeforeScroll", "AfterDelete",
                                           "AfterScroll", "BeforeScroll", "AfterScroll"}));
  // An edit with changes is posted by moving on.
  d.Edit();
  d.FieldByName("Name").SetAsString("moved");
  // Prior with a changed field posts the edit first, so the dataset is back in dsBrowse
  // afterwards.
  d.Prior();
  EXPECT_EQ(d.State(), TDataSetState::dsBrowse);
  // Five rows: five seeded, one appended, one deleted, and the implicit post of the edit adds no
  // row.
  EXPECT_EQ(Column(d, "Name").size(), 5u);
}

TEST_F(FrameworkTest, DataLinksHearOfChangesAndDisableControlsHoldsThemBack) {
  TDataSource source(table_.get());
  RecordingLink link;
  // The table is already open, so attaching the link delivers "active" at once.
  link.SetDataSource(&source);
  EXPECT_EQ(link.events, std::vector<std::string>{"active"});
  link.events.clear();
  table_->Next();
  table_->Edit();
  table_->FieldByName("Name").SetAsString("x");
  table_->Cancel();
  // Next gives "scrolled", Edit gives "record", the assignment gives "field Name", and Cancel
  // gives "dataset".
  EXPECT_EQ(link.events, (std::vector<std::string>{"scrolled", "record", "field Name", "dataset"}));
  link.events.clear();
  // While controls are disabled, the three moves send no notifications; EnableControls then sends
  // one "dataset" in their place.
  table_->DisableControls();
  table_->First();
  table_->Next();
  table_->Next();
  EXPECT_TRUE(link.events.empty());
  table_->EnableControls();
  EXPECT_EQ(link.events, std::vector<std::string>{"dataset"});
  link.events.clear();
  table_->Close();
  EXPECT_EQ(link.events, std::vector<std::string>{"inactive"});
}

TEST_F(FrameworkTest, BookmarksAndRecordNumbers) {
  EXPECT_EQ(table_->RecordCount(), 5);
  // Under the Name index the records come out alphabetically: alpha, bravo, charlie, delta, echo.
  table_->SetIndexName("Name");
  EXPECT_EQ(Column(*table_, "Name"),
            (std::vector<std::string>{"alpha", "bravo", "charlie", "delta", "echo"}));
  table_->First();
  // From alpha, MoveBy(2) lands on charlie; RecNo is one-based, so it reads 3.
  table_->MoveBy(2);
  EXPECT_EQ(table_->RecNo(), 3);
  const TBookmark charlie = table_->GetBookmark();
  table_->Last();
  EXPECT_EQ(table_->RecNo(), 5);
  // A negative result means charlie comes before echo in the current index.
  EXPECT_LT(table_->CompareBookmarks(charlie, table_->GetBookmark()), 0);
  table_->GotoBookmark(charlie);
  EXPECT_EQ(table_->FieldByName("Name").AsString(), "charlie");
  // SetRecNo(2) positions on the second record in Name order, bravo.
  table_->SetRecNo(2);
  EXPECT_EQ(table_->FieldByName("Name").AsString(), "bravo");
  EXPECT_TRUE(table_->BookmarkValid(charlie));
  // Walking after BookmarkValid moved the cursor starts from the current record.
  table_->Next();
  // bravo's successor in Name order is charlie.
  EXPECT_EQ(table_->FieldByName("Name").AsString(), "charlie");
  // An appended record has no position yet: RecNo is -1 and its bookmark is empty.
  table_->Append();
  EXPECT_EQ(table_->RecNo(), -1);
  EXPECT_TRUE(table_->GetBookmark().empty());
  EXPECT_TRUE(table_->Appending());
  table_->Cancel();
  EXPECT_FALSE(table_->Appending());
  // Insert puts the dataset into insert state too, but Appending stays false for it.
  table_->Insert();
  EXPECT_FALSE(table_->Appending());
  table_->Cancel();
  // Switching the index changes the bookmark size: old bookmarks are not valid.
  table_->SetIndexName("");
  EXPECT_FALSE(table_->BookmarkValid(charlie));
  // The current record stays charlie across the index switch, even though the old bookmark no
  // longer is valid.
  EXPECT_EQ(table_->FieldByName("Name").AsString(), "charlie");
}

TEST_F(FrameworkTest, CalculatedFieldsAreComputedForEveryRecord) {
  // The table is closed while the calculated field and its handler are set, then opened again; the
  // test covers only this order.
  table_->Close();
  table_->AddCalculatedField("Shout", TFieldType::ftString, 30);
  table_->OnCalcFields = [](TDataSet& dataset) {
    std::string name = dataset.FieldByName("Name").AsString();
    // The cast to unsigned char keeps std::toupper defined for characters with negative char
    // values.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    dataset.FieldByName("Shout").SetAsString(name + "!");
  };
  table_->Open();
  // Every record gets its calculated value, listed in the default order, which is the order the
  // fixture appended them.
  EXPECT_EQ(Column(*table_, "Shout"),
            (std::vector<std::string>{"DELTA!", "ALPHA!", "ECHO!", "BRAVO!", "CHARLIE!"}));
  // Lookup can return a calculated field: the handler runs for the record found by Name.
  EXPECT_EQ(table_->Lookup("Name", {std::string("echo")}, "Shout")[0],
            TVariant{std::string("ECHO!")});
}

TEST_F(FrameworkTest, KeySearchRangesAndFilters) {
  table_->SetIndexFieldNames("Name");
  EXPECT_TRUE(table_->FindKey({std::string("charlie")}));
  EXPECT_EQ(table_->FieldByName("Name").AsString(), "charlie");
  // A failed FindKey leaves the current record where it was.
  EXPECT_FALSE(table_->FindKey({std::string("cat")}));
  EXPECT_EQ(table_->FieldByName("Name").AsString(), "charlie");
  // FindNearest goes to the first key at or after the one given: "cat" sorts before "charlie"
  // because 'a' < 'h', so charlie is found.
  table_->FindNearest({std::string("cat")});
  EXPECT_EQ(table_->FieldByName("Name").AsString(), "charlie");
  // SetKey starts key entry, so the next field assignment sets the search key rather than the
  // record; GotoKey then finds delta at RecNo 4 (alpha, bravo, charlie, delta).
  table_->SetKey();
  table_->FieldByName("Name").SetAsString("delta");
  EXPECT_TRUE(table_->GotoKey());
  EXPECT_EQ(table_->RecNo(), 4);
  table_->SetKey();
  try {
    // Only fields of the current index may be set in a key; Person is not one of them, so the
    // assignment throws.
    table_->FieldByName("Person").SetAsString("x");
    FAIL() << "a field outside the index was set in a key";
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "Field Person is not in the current index.");
  }
  // Cancel ends key entry, which would otherwise still be active for the range calls below.
  table_->Cancel();

  // Both ends are inclusive: bravo through delta gives three records, and RecordCount counts only
  // the range.
  table_->SetRange({std::string("bravo")}, {std::string("delta")});
  EXPECT_EQ(Column(*table_, "Name"), (std::vector<std::string>{"bravo", "charlie", "delta"}));
  EXPECT_EQ(table_->RecordCount(), 3);
  table_->CancelRange();
  EXPECT_EQ(table_->RecordCount(), 5);

  // Accepts names containing 'a': alpha, bravo, charlie and delta; echo is rejected.
  table_->OnFilterRecord = [](TDataSet& dataset, bool& accept) {
    accept = dataset.FieldByName("Name").AsString().find('a') != std::string::npos;
  };
  table_->Close();
  table_->Open();
  // FindFirst and FindNext apply the handler even though Filtered is still false.
  EXPECT_TRUE(table_->FindFirst());
  EXPECT_EQ(table_->FieldByName("Name").AsString(), "alpha");
  EXPECT_TRUE(table_->FindNext());
  EXPECT_EQ(table_->FieldByName("Name").AsString(), "bravo");
  table_->SetFiltered(true);
  EXPECT_EQ(Column(*table_, "Name"),
            (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}));
  table_->SetFiltered(false);
  table_->SetFilter("Name = 'echo'");
  table_->SetFiltered(true);
  // echo passes the expression but has no 'a', so the handler rejects it and nothing remains.
  EXPECT_TRUE(Column(*table_, "Name").empty());  // both filters hold
  table_->OnFilterRecord = nullptr;
  table_->Close();
  table_->Open();
  // With the handler removed and the table reopened, only the expression applies and echo is the
  // single record left.
  EXPECT_EQ(Column(*table_, "Name"), std::vector<std::string>{"echo"});
}

TEST_F(FrameworkTest, BlockReadsWalkTheSameRecords) {
  table_->SetIndexName("Name");
  // The expected list comes from an ordinary walk in Name order, so the block read is compared
  // with the same order.
  const std::vector<std::string> expected = Column(*table_, "Name");
  table_->First();
  // The first record is taken before block reading starts; each BlockReadNext moves on one record
  // and returns false past the end.
  table_->SetBlockReadSize(2);
  std::vector<std::string> got{table_->FieldByName("Name").AsString()};
  while (table_->BlockReadNext()) got.push_back(table_->FieldByName("Name").AsString());
  EXPECT_EQ(got, expected);
  // Reaching the end resets the block size to 0 and leaves the last record, echo, current.
  EXPECT_EQ(table_->BlockReadSize(), 0);
  EXPECT_EQ(table_->FieldByName("Name").AsString(), "echo");
}

}  // namespace
}  // namespace tarn::test

namespace tarn::test {
namespace {

TEST_F(FrameworkTest, TableMaintenanceCalls) {
  // The range holds two records, IDs 2 and 3, in the table's default index.
  table_->SetRange({std::int64_t{2}}, {std::int64_t{3}});
  EXPECT_EQ(table_->RecordCount(), 2);
  table_->EmptyTable();  // the whole table, not just the range
  table_->CancelRange();
  EXPECT_TRUE(table_->IsEmpty());
  AddRequest(*table_, "kept");
  table_->Close();
  // Exists, RenameTable and, below, EmptyTable are all called on the closed table.
  EXPECT_TRUE(table_->Exists());
  // The rename changes TableName as well, so the following Open reads the renamed table with its
  // kept record.
  table_->RenameTable("Renamed");
  EXPECT_EQ(table_->TableName(), "Renamed");
  table_->Open();
  EXPECT_EQ(Column(*table_, "Name"), std::vector<std::string>{"kept"});
  table_->Close();
  table_->EmptyTable();
  table_->Open();
  EXPECT_TRUE(table_->IsEmpty());
  // A second handle on the renamed table makes DeleteTable fail with an engine error until that
  // handle is released.
  auto other = OpenTable("Renamed");
  table_->Close();
  EXPECT_THROW(table_->DeleteTable(), ETarnEngineError);  // open elsewhere
  other.reset();
  // The default session is closed after the other handle is gone, and only then does DeleteTable
  // succeed.
  DefaultTarnSession().Close();
  table_->DeleteTable();
  EXPECT_FALSE(table_->Exists());
  table_->SetTableName("Request");
  // Pointing back at the old name finds nothing, because the rename moved the table away from it.
  EXPECT_FALSE(table_->Exists());
}

}  // namespace
}  // namespace tarn::test
