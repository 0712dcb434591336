// Damaged index entries met by a walking cursor give the engine's
// corruption errors, never a wrong record or a crash, and leave no lock.
#include <cstring>

#include "engine/lib/byte_order.h"
#include "engine/storage/index_file_format.h"
#include "tests/cursor/cursor_fixture.h"

namespace tarn::test {
namespace {

class CursorDamage : public CursorFixture {
 protected:
  void SetUp() override {
    Create("People", PeopleRequest(true, false));
    auto cursor = Open("People");
    AppendCodes(*cursor, {1, 2, 3});
    ASSERT_TRUE(cursor->SetToRecNo(2));
    std::vector<std::uint8_t> image(cursor->RecordSize());
    ASSERT_EQ(cursor->GetCurRecord(image.data()), 0);
    cursor->DeleteRecord(image.data());  // slot 2 is a deleted slot now
  }
  // Writes `record` as the record number of entry `entry` of the primary
  // index's root leaf (key length 5, no compression).
  void SetEntryRecord(int entry, std::int32_t record) {
    std::string bytes = ReadFileBytes(dir.File("People.IDX"));
    auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
    const std::int32_t root = LoadI32(data + idx::kHdrDescriptors + idx::kDescRoot);
    const std::size_t page = static_cast<std::size_t>(root) * idx::kPageSize;
    ASSERT_EQ(data[page + idx::kPgType], idx::kPageRootLeaf);
    StoreI32(data + page + idx::kPgEntries + (entry - 1) * (5 + 4) + 5, record);
    WriteFileBytes(dir.File("People.IDX"), bytes);
  }
};

TEST_F(CursorDamage, AnEntryNamingNoLiveRecordIsCorruption) {
  struct Case {
    const char* what;
    std::int32_t record;
    TErrorCode code;
  };
  const Case cases[] = {
      {"beyond the last slot", 4, TARN_INDEXCORRUPT},
      {"far beyond", 1000000, TARN_INDEXCORRUPT},
      {"zero", 0, TARN_INDEXCORRUPT},
      {"negative", -5, TARN_INDEXCORRUPT},
      {"a deleted slot", 2, TARN_INDEXCORRUPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetEntryRecord(1, c.record);
    const std::string data = ReadFileBytes(dir.File("People.DAT"));
    // Opening stands before the first record and reads it already.
    EXPECT_EQ(CodeOf([&] { Codes(*Open("People")); }), c.code);
    EXPECT_EQ(ReadFileBytes(dir.File("People.DAT")), data) << "no slot was appended";
    EXPECT_EQ(ProbeTableLocks(dir.Path(), "People"), "free");
    EXPECT_TRUE(directory.Tables().empty()) << "the failed open released the table";
    SetEntryRecord(1, 1);
    EXPECT_EQ(Codes(*Open("People")), (std::vector<std::int32_t>{1, 3})) << "sound again";
  }
}

// Another workstation writes an index header whose description of the
// cursor's current index cannot be used: every operation of the cursor gives
// the corruption error (not only the first, after which the cursor used to
// walk without an index), and a sound header makes it usable again.
TEST_F(CursorDamage, AnIndexThatCannotBeDescribedAnewStaysAnError) {
  session.SetStrictChangeDetection(true);  // every operation checks the counters
  auto cursor = Open("People");
  cursor->SetIndexName("ByName");
  ASSERT_EQ(Codes(*cursor), (std::vector<std::int32_t>{1, 3}));
  const std::string sound = ReadFileBytes(dir.File("People.IDX"));
  const auto write_header = [&](bool damaged) {
    std::string bytes = ReadFileBytes(dir.File("People.IDX"));
    auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
    const std::int32_t counter = LoadI32(data + idx::kHdrChangeCounter);
    std::memcpy(data, sound.data(), idx::kPageSize);
    StoreI32(data + idx::kHdrChangeCounter, counter + 1);
    const int slot = 1;  // ByName
    if (damaged) {
      StoreU16(data + idx::kHdrDescriptors + idx::kDescSize * slot + idx::kDescFieldNumbers, 99);
    }
    WriteFileBytes(dir.File("People.IDX"), bytes);
  };
  write_header(true);
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_NE(CodeOf([&] { cursor->SetToRecNo(1); }), 0);
    EXPECT_NE(CodeOf([&] { Codes(*cursor); }), 0);
  }
  write_header(false);
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(cursor->IndexName(), "ByName");
}

}  // namespace
}  // namespace tarn::test
