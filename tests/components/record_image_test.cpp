// Reading a record image from another cursor through a dataset's field
// objects: the values are the image's, the dataset's own record and state
// are untouched, also when the reader raises, and the data links hear
// nothing.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "tests/components/components_fixture.h"

namespace tarn::test {
namespace {

// Counts every notification the link receives. The tests expect 0, which shows that reading an
// image is silent to data-aware controls.
class CountingLink : public TDataLink {
 public:
  int events = 0;

 protected:
  void RecordChanged(TField*) override { ++events; }
  void DataSetChanged() override { ++events; }
  void EditingChanged() override { ++events; }
};

// The fixture holds the Request table with three requests, "alpha", "bravo" and "charlie", and
// positions it on the first record, whose name the tests check afterwards.
class RecordImageTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    CreateRegisterTable(dir_.Path(), "Request");
    table_ = OpenTable("Request");
    for (const char* name : {"alpha", "bravo", "charlie"}) AddRequest(*table_, name);
    table_->First();
  }
  void TearDown() override {
    // The table is destroyed before the base fixture's teardown runs.
    table_.reset();
    ComponentsTest::TearDown();
  }

  // The image of record number `n` read through a clone of the cursor.
  std::vector<std::uint8_t> ImageOf(int n) {
    // A cloned cursor does the positioning, so the table's own cursor stays on "alpha".
    // FieldsReadTheImageAndTheRecordStays relies on that.
    auto clone = table_->Handle()->CloneCursor();
    // The buffer is sized by the clone's record size, so GetCurRecord fills exactly one record
    // image.
    std::vector<std::uint8_t> image(clone->RecordSize());
    EXPECT_TRUE(clone->SetToRecNo(n));
    EXPECT_EQ(clone->GetCurRecord(image.data()), 0);
    return image;
  }

  std::unique_ptr<TTarnTable> table_;
};

TEST_F(RecordImageTest, FieldsReadTheImageAndTheRecordStays) {
  TDataSource source(table_.get());
  CountingLink link;
  link.SetDataSource(&source);
  // Attaching the link may already have produced notifications. Zeroing here makes the count cover
  // only the image read.
  link.events = 0;
  const auto image = ImageOf(3);
  std::string name;
  std::int32_t id = 0;
  // Inside the callback the fields answer from the image, which is record 3 with name "charlie"
  // and ID 3. After the callback returns, they answer from the current record again.
  table_->ReadRecordImage(image.data(), [&] {
    name = table_->FieldByName("Name").AsString();
    id = table_->FieldByName("ID").AsInteger();
  });
  EXPECT_EQ(name, "charlie");
  EXPECT_EQ(id, 3);
  EXPECT_EQ(table_->FieldByName("Name").AsString(), "alpha");
  EXPECT_EQ(table_->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(link.events, 0);
}

TEST_F(RecordImageTest, InEditStateTheEditedValuesComeBackAfterwards) {
  table_->Edit();
  table_->FieldByName("Name").SetAsString("edited");
  const auto image = ImageOf(2);
  // The reader throws on purpose, to check that the dataset is restored on the exception path as
  // well as on a normal return.
  EXPECT_THROW(table_->ReadRecordImage(image.data(),
                                       [&] {
                                         EXPECT_EQ(table_->FieldByName("Name").AsString(), "bravo");
                                         throw std::runtime_error("reader failed");
                                       }),
               std::runtime_error);
  // The edit state and the unposted edited value both survive the image read.
  EXPECT_EQ(table_->State(), TDataSetState::dsEdit);
  EXPECT_EQ(table_->FieldByName("Name").AsString(), "edited");
  table_->Cancel();
  // Cancel brings back "alpha", which proves the image read never posted "edited" or "bravo" to
  // the record.
  EXPECT_EQ(table_->FieldByName("Name").AsString(), "alpha");
}

TEST_F(RecordImageTest, AClosedDataSetRefuses) {
  // The image is taken while the table is open. Closing the table afterwards makes ReadRecordImage
  // refuse before it runs the callback.
  const auto image = ImageOf(1);
  table_->Close();
  bool ran = false;
  EXPECT_THROW(table_->ReadRecordImage(image.data(), [&] { ran = true; }), EDatabaseError);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tarn::test
