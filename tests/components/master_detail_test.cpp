// The register's master-detail link: the events of the current request.
#include <map>

#include "tests/components/components_fixture.h"

namespace tarn::test {
namespace {

// Fixture in which events_ follows requests_ through source_, matching the event's ID to the
// request's ID; events_ is set up but not opened, so each test opens it when it is ready.
class MasterDetailTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    CreateRegisterTable(dir_.Path(), "Request");
    CreateRegisterTable(dir_.Path(), "Event");
    requests_ = OpenTable("Request");
    source_.SetDataSet(requests_.get());
    events_ = std::make_unique<TTarnTable>();
    events_->SetDatabaseName(dir_.Path());
    events_->SetTableName("Event");
    // The detail is ordered by ID, the field matched against the master's ID.
    events_->SetIndexName("ID");
    events_->SetMasterFields("ID");
    events_->SetMasterSource(&source_);
  }
  void TearDown() override {
    // Detail first, then master: the reverse of the link direction.
    events_.reset();
    requests_.reset();
    ComponentsTest::TearDown();
  }

  std::unique_ptr<TTarnTable> requests_;
  // Declared between the two tables, so members are destroyed in the order events_, then source_,
  // then requests_.
  TDataSource source_;
  std::unique_ptr<TTarnTable> events_;
};

TEST_F(MasterDetailTest, MovingThroughRequestsShowsExactlyEachRequestsEvents) {
  // Requests 1..4 with 0, 3, 1 and 2 events, appended interleaved.
  std::map<std::int32_t, std::vector<std::string>> expected;
  std::vector<std::int32_t> ids;
  // ids[0..3] hold the IDs of "none", "three", "one" and "two".
  for (const char* name : {"none", "three", "one", "two"})
    ids.push_back(AddRequest(*requests_, name));
  {
    auto raw = OpenTable("Event");
    // The first number indexes ids: ids[1] gets a, c and f; ids[3] gets b and e; ids[2] gets d;
    // and ids[0] gets none, which makes 0, 3, 1 and 2 events.
    const std::vector<std::pair<int, const char*>> plan = {{1, "a"}, {3, "b"}, {1, "c"},
                                                           {2, "d"}, {3, "e"}, {1, "f"}};
    for (const auto& [which, person] : plan) {
      AddEvent(*raw, ids[static_cast<std::size_t>(which)], person);
      expected[ids[static_cast<std::size_t>(which)]].push_back(person);
    }
  }
  events_->Open();
  requests_->First();
  int seen = 0;
  while (!requests_->Eof()) {
    const std::int32_t id = requests_->FieldByName("ID").AsInteger();
    std::vector<std::string> persons = Column(*events_, "Person");
    // Sorted, because only which events belong to each request is checked, not their order.
    std::sort(persons.begin(), persons.end());
    EXPECT_EQ(persons, expected[id]) << "request " << id;
    // RecordCount counts only the current request's events.
    EXPECT_EQ(events_->RecordCount(), static_cast<int>(expected[id].size()));
    events_->First();
    while (!events_->Eof()) {
      EXPECT_EQ(events_->FieldByName("ID").AsInteger(), id);
      events_->Next();
    }
    ++seen;
    requests_->Next();
  }
  EXPECT_EQ(seen, 4);
  // Backwards as well, and by bookmark.
  requests_->Last();
  // The last request, "two", has two events; the first, "none", has none.
  EXPECT_EQ(Column(*events_, "Person").size(), 2u);
  requests_->First();
  EXPECT_TRUE(events_->IsEmpty());
}

TEST_F(MasterDetailTest, NewEventGetsTheMastersIdBeforeOnNewRecord) {
  const std::int32_t first = AddRequest(*requests_, "first");
  const std::int32_t second = AddRequest(*requests_, "second");
  std::int32_t seen_in_handler = 0;
  // The handler reads the ID the link has already put into the new record.
  events_->OnNewRecord = [&](TDataSet& dataset) {
    seen_in_handler = dataset.FieldByName("ID").AsInteger();
  };
  events_->Open();
  ASSERT_TRUE(requests_->Locate("ID", {std::int64_t{second}}, {}));
  events_->Append();
  EXPECT_EQ(seen_in_handler, second);
  events_->FieldByName("Person").SetAsString("new");
  events_->Post();
  EXPECT_EQ(events_->FieldByName("ID").AsInteger(), second);
  EXPECT_EQ(Column(*events_, "Person"), std::vector<std::string>{"new"});
  // With the first request current, the event appended for the second one is out of sight.
  ASSERT_TRUE(requests_->Locate("ID", {std::int64_t{first}}, {}));
  EXPECT_TRUE(events_->IsEmpty());
}

TEST_F(MasterDetailTest, DeletingARequestWithItsEventsLeavesOtherRequestsEvents) {
  const std::int32_t keep = AddRequest(*requests_, "keep");
  const std::int32_t drop = AddRequest(*requests_, "drop");
  events_->Open();
  for (std::int32_t id : {keep, drop}) {
    ASSERT_TRUE(requests_->Locate("ID", {std::int64_t{id}}, {}));
    for (int i = 0; i < 3; ++i) {
      events_->Append();
      // Each event's Person is "<id>-<i>", which tells the two requests' events apart below.
      events_->FieldByName("Person").SetAsString(std::to_string(id) + "-" + std::to_string(i));
      events_->Post();
    }
  }
  // The program's way: the request's events first, then the request.
  ASSERT_TRUE(requests_->Locate("ID", {std::int64_t{drop}}, {}));
  // Deleting from the front until the detail is empty removes exactly this request's events;
  // controls are disabled around the loop.
  events_->DisableControls();
  events_->First();
  while (!events_->IsEmpty()) events_->Delete();
  events_->EnableControls();
  requests_->Delete();

  EXPECT_EQ(Column(*requests_, "Name"), std::vector<std::string>{"keep"});
  auto raw = OpenTable("Event");
  EXPECT_EQ(raw->RecordCount(), 3);
  // Relies on keep having ID 1 as the first request in this table, so the events that remain all
  // start with "1-".
  for (const std::string& person : Column(*raw, "Person")) EXPECT_EQ(person.substr(0, 2), "1-");
}

TEST_F(MasterDetailTest, MasterClosingCancelsTheRangeAndReopeningAppliesIt) {
  const std::int32_t one = AddRequest(*requests_, "one");
  const std::int32_t two = AddRequest(*requests_, "two");
  {
    auto raw = OpenTable("Event");
    AddEvent(*raw, one, "x");
    AddEvent(*raw, two, "y");
  }
  events_->Open();
  requests_->Last();
  EXPECT_EQ(Column(*events_, "Person"), std::vector<std::string>{"y"});
  requests_->Close();
  // With the master closed the detail shows every event, both x and y.
  EXPECT_EQ(events_->RecordCount(), 2);
  requests_->Open();
  // Reopening puts the master on its first request, "one", whose event is x.
  EXPECT_EQ(Column(*events_, "Person"), std::vector<std::string>{"x"});
}

TEST_F(MasterDetailTest, CircularLinksAreRefused) {
  // A data source over the detail, used below to try linking a table to its own detail.
  TDataSource events_source(events_.get());
  requests_->Close();
  // The fixture's table is released, and a new Request table that is never opened is used instead.
  requests_.reset();
  auto requests = std::make_unique<TTarnTable>();
  requests->SetDatabaseName(dir_.Path());
  requests->SetTableName("Request");
  TDataSource self(requests.get());
  try {
    requests->SetMasterSource(&self);
    FAIL() << "a table following itself was accepted";
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "Circular data links are not allowed.");
  }
  // events_ already follows source_, so once source_ wraps the new table, following events_source
  // would make a loop of two tables.
  source_.SetDataSet(requests.get());
  try {
    requests->SetMasterSource(&events_source);
    FAIL() << "a loop over two tables was accepted";
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "Circular data links are not allowed.");
  }
  // The local table dies at the end of the test while source_ lives on in the fixture, so source_
  // is cleared here.
  source_.SetDataSet(nullptr);
}

}  // namespace
}  // namespace tarn::test
