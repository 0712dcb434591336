// Record slots: the free chain, appends without a primary key, the limits.
#include <filesystem>

#include "engine/lib/byte_order.h"
#include "engine/storage/data_file_format.h"
#include "tests/datafile/data_file_fixture.h"

namespace tarn::test {
namespace {

class DataFileSlots : public DataFileFixture {
 protected:
  void SetUp() override {
    Create({MakeField("A", fld::kBoolean)});
    AppendRecords(8);
    Flush();
  }

  void Delete(std::int32_t number) {
    TRecordPin record = file->GetRecord(nullptr, number);
    ASSERT_TRUE(record);
    file->FreeRecord(*record);
  }

  // Allocates a record for a new row and fills it as the cursor does.
  std::int32_t Allocate() {
    TRecordPin record = file->AllocateRecord(nullptr);
    if (!record) return -1;
    record->Clear(true);
    record->dirty = true;
    return record->Number();
  }

  std::string Slot(std::int32_t number) {
    const std::int64_t at = dat::RecordOffset(1, file->RecordSize(), number);
    return Bytes().substr(static_cast<std::size_t>(at), file->RecordSize());
  }
};

TEST_F(DataFileSlots, DeletedSlotsAreReusedLastDeletedFirst) {
  Delete(3);
  Delete(7);
  Flush();
  EXPECT_EQ(LoadI32(&Bytes()[dat::kHdrFirstFree]), 7);
  const std::string seven = Slot(7);
  const std::string three = Slot(3);
  EXPECT_EQ(seven[0], 1);
  EXPECT_EQ(LoadI32(&seven[1]), 3) << "7 links to 3";
  EXPECT_EQ(three[0], 1);
  EXPECT_EQ(LoadI32(&three[1]), 0) << "3 ends the chain";
  EXPECT_EQ(seven[dat::kRecFirstField], 7) << "a deleted slot keeps its field data";

  EXPECT_EQ(Allocate(), 7);
  EXPECT_EQ(file->FirstFreeRecord(), 3);
  EXPECT_EQ(Allocate(), 3);
  EXPECT_EQ(file->FirstFreeRecord(), 0);
  EXPECT_EQ(Allocate(), 9) << "then the table grows";
  Flush();
  Reopen();
  EXPECT_NO_THROW(file->VerifyHeader());
  EXPECT_EQ(file->RecordCount(), 9);
}

TEST_F(DataFileSlots, WithoutPrimaryKeyEveryInsertAppends) {
  host.primary_index_absent = true;
  Delete(3);
  Delete(7);
  EXPECT_EQ(file->FirstFreeRecord(), 7);
  EXPECT_EQ(LoadI32(file->PeekRecord(7)->Image() + dat::kRecLink), 0)
      << "nothing to chain to: the table only appends";
  EXPECT_EQ(Allocate(), 9);
  EXPECT_EQ(Allocate(), 10);
}

TEST_F(DataFileSlots, FreeingADeletedRecordIsRefused) {
  Delete(3);
  EXPECT_EQ(CodeOf([&] { Delete(3); }), TARN_FILECORRUPT)
      << "a second free would link the slot to itself";
}

TEST_F(DataFileSlots, RecordNumberZeroOrBelowIsCorrupt) {
  EXPECT_EQ(CodeOf([&] { file->GetRecord(nullptr, 0); }), TARN_FILECORRUPT);
  EXPECT_EQ(CodeOf([&] { file->GetRecord(nullptr, -4); }), TARN_FILECORRUPT);
}

// A header whose next record number lies beyond the slots in the file (the
// gap not in the cache either) is damaged: appending there would grow the
// file by the whole gap.
TEST_F(DataFileSlots, AppendBeyondTheSlotsInTheFileIsCorrupt) {
  std::string bytes = Bytes();
  StoreI32(&bytes[dat::kHdrNextRecord], 1000);
  file.reset();
  WriteFileBytes(Path(), bytes);
  Reopen();
  EXPECT_EQ(CodeOf([&] { file->GetRecord(nullptr, 1000); }), TARN_FILECORRUPT);
  EXPECT_EQ(file->NextRecordNumber(), 1000) << "nothing appended";
  EXPECT_EQ(file->CachedRecordCount(), 0u);
}

// Appends at the limits: 200000000 records, or a slot ending past byte
// 4000000000. The file holds (sparsely) every slot before the appended one.
struct LimitCase {
  const char* name;
  std::vector<TFieldDesc> fields;
  std::int32_t next_record;
  bool full;
};

class AppendLimits : public DataFileFixture, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(AppendLimits, TableFullAtTheLimits) {
  Create(GetParam().fields);
  std::string bytes = Bytes();
  StoreI32(&bytes[dat::kHdrNextRecord], GetParam().next_record);
  const std::int64_t slots_end =
      dat::RecordOffset(file->FieldCount(), file->RecordSize(), GetParam().next_record);
  file.reset();
  WriteFileBytes(Path(), bytes);
  std::filesystem::resize_file(Path(), static_cast<std::uintmax_t>(slots_end));
  Reopen(true);
  const TErrorCode code = CodeOf([&] { file->GetRecord(nullptr, GetParam().next_record); });
  EXPECT_EQ(code, GetParam().full ? TARN_TABLEFULL : 0) << GetParam().name;
}

const std::vector<TFieldDesc> kSmall = {MakeField("A", fld::kBoolean)};  // R = 12
const std::vector<TFieldDesc> kWide = {
    MakeField("A", fld::kString, 10), MakeField("B", fld::kInteger, 0, fldst::kAutoInc)};  // R = 21

INSTANTIATE_TEST_SUITE_P(
    Limits, AppendLimits,
    ::testing::Values(LimitCase{"record 200000000", kSmall, 200000000, false},
                      LimitCase{"record 200000001", kSmall, 200000001, true},
                      // 127 + 1536 + n * 21 <= 4000000000 up to n = 190476111.
                      LimitCase{"byte limit, last slot", kWide, 190476111, false},
                      LimitCase{"byte limit, one more", kWide, 190476112, true}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace tarn::test
