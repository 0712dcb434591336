// Another process changes the data file: the change counter tells, the
// cached records are dropped and fresh data is read.
#include "engine/storage/data_file_format.h"
#include "tests/datafile/data_file_fixture.h"
#include "tests/support/peer_process.h"

namespace tarn::test {
namespace {

// Each test starts from a table of three records of one 4-byte field, flushed to disk and
// reopened, so a peer process that opens the same path sees those records.
class DataFileWithPeer : public DataFileFixture {
 protected:
  void SetUp() override {
    Create({MakeField("Data", fld::kBytes, 4)});
    AppendRecords(3);
    Flush();
    Reopen();
  }
  // Reads the first byte of the record's first field from its image; the records the fixture
  // appends hold their own number there, so record 2 gives 2.
  std::uint8_t FirstFieldByte(const TRecordPin& record) const {
    return record->Image()[dat::kRecFirstField];
  }
};

TEST_F(DataFileWithPeer, ChangeByAnotherProcessDropsStaleRecords) {
  PeerProcess peer;
  ASSERT_EQ(FirstFieldByte(file->GetRecord(nullptr, 2)), 2);
  EXPECT_FALSE(file->RefreshIfChanged()) << "nobody changed anything yet";

  ASSERT_EQ(peer.Call("datafile_rewrite " + Path() + " 2 77"), "ok");
  // The peer's rewrite is invisible until RefreshIfChanged is called: until then the cached copy
  // of record 2 keeps being returned.
  ASSERT_EQ(FirstFieldByte(file->GetRecord(nullptr, 2)), 2) << "the cache still serves its copy";
  EXPECT_TRUE(file->RefreshIfChanged());
  EXPECT_EQ(file->CachedRecordCount(), 0u);
  EXPECT_EQ(FirstFieldByte(file->GetRecord(nullptr, 2)), 77);

  // The peer answers with the number of the record it appended. After the refresh the file has
  // taken over the peer's header, so the record count and the last auto-increment value are both
  // 4.
  ASSERT_EQ(peer.Call("datafile_append " + Path() + " 99"), "ok 4");
  EXPECT_TRUE(file->RefreshIfChanged());
  EXPECT_EQ(file->RecordCount(), 4);
  EXPECT_EQ(FirstFieldByte(file->GetRecord(nullptr, 4)), 99);
  EXPECT_EQ(file->LastAutoInc(), 4) << "the header was taken over";
}

}  // namespace
}  // namespace tarn::test
