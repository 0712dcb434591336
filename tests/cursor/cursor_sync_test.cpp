// Cursors following changes made by other cursors: re-synchronisation after
// a delete, strict and lazy change detection, refresh, and a table whose
// index file was lost.
#include <filesystem>

#include "engine/storage/index_checker.h"
#include "engine/storage/key_order.h"
#include "tests/cursor/cursor_fixture.h"

namespace tarn::test {
namespace {

// Two cursors on one table in one session. The writer appends codes 1 to 4 before the reader
// opens, so the reader starts with four records and only sees later changes by following the
// writer.
class CursorSync : public CursorFixture {
 protected:
  void SetUp() override {
    Create("People", PeopleRequest());
    writer = Open("People");
    AppendCodes(*writer, {1, 2, 3, 4});
    reader = Open("People");
  }
  // The writer deletes the record with this position in the primary index.
  void DeleteAt(std::int32_t recno) {
    ASSERT_TRUE(writer->SetToRecNo(recno));
    std::vector<std::uint8_t> image(writer->RecordSize());
    ASSERT_EQ(writer->GetCurRecord(image.data()), 0);
    writer->DeleteRecord(image.data());
  }

  std::unique_ptr<TDataCursor> writer;
  std::unique_ptr<TDataCursor> reader;
};

// In both cases the reader sits on code 2 when it is deleted and then gets code 3. Asking for the
// next record does not skip past code 3 to code 4, because the vanished record is replaced by its
// successor.
TEST_F(CursorSync, ARecordDeletedUnderACursorIsReplacedByTheNextOne) {
  struct Case {
    const char* what;
    bool next;          // the reader asks for the next record, else the current one
    std::int32_t code;  // what it gets
  };
  const Case cases[] = {
      {"current record", false, 3},
      {"next record", true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cursors go back to the start because the previous case's re-append moved the writer and
    // changed the records under the reader.
    writer->SetToBegin();
    reader->SetToBegin();
    ASSERT_TRUE(reader->SetToRecNo(2));  // code 2
    DeleteAt(2);
    std::vector<std::uint8_t> image(reader->RecordSize());
    ASSERT_EQ(c.next ? reader->GetNextRecord(image.data()) : reader->GetCurRecord(image.data()), 0);
    EXPECT_EQ(*GetInt(*reader, image, "Code"), c.code);
    // Putting code 2 back restores four records, so the next case starts from the same state.
    image = Person(*writer, 2, "N2");
    writer->AppendRecord(image.data());
  }
}

// Deleting the last record leaves the reader on the new last one, code 3, and nothing follows it.
TEST_F(CursorSync, WhenTheLastRecordGoesTheNowLastOneIsCurrent) {
  ASSERT_TRUE(reader->SetToRecNo(4));
  DeleteAt(4);
  EXPECT_EQ(CurrentCode(*reader), 3);
  EXPECT_EQ(reader->GetNextRecord(nullptr), TARN_EOF);
}

// SetToBegin leaves the reader before the first record rather than on it. When code 0 is inserted
// ahead of code 1, GetNextRecord returns code 0. SetToEnd followed by a later append of 9 behaves
// the same way from the other end.
TEST_F(CursorSync, ACrackStaysACrackAcrossChanges) {
  reader->SetToBegin();
  std::vector<std::uint8_t> image = Person(*writer, 0, "Zero");
  writer->AppendRecord(image.data());
  ASSERT_EQ(reader->GetNextRecord(image.data()), 0);
  EXPECT_EQ(*GetInt(*reader, image, "Code"), 0) << "the new first record";
  reader->SetToEnd();
  image = Person(*writer, 9, "Nine");
  writer->AppendRecord(image.data());
  ASSERT_EQ(reader->GetPriorRecord(image.data()), 0);
  EXPECT_EQ(*GetInt(*reader, image, "Code"), 9);
}

// The first read fills the cache. OsCallLog counts OS lock calls made during its scope.
TEST_F(CursorSync, StrictDetectionLocksEveryOperationLazyOnlyDiskReads) {
  reader->SetToBegin();
  ASSERT_EQ(reader->GetNextRecord(nullptr), 0);  // everything is cached now
  {
    OsCallLog log;
    ASSERT_EQ(reader->GetNextRecord(nullptr), 0);
    ASSERT_EQ(reader->GetRecNo(), 2);
    EXPECT_EQ(log.Locks(), 0) << "lazy: browsing the buffers takes no lock";
  }
  session.SetStrictChangeDetection(true);
  {
    OsCallLog log;
    ASSERT_EQ(reader->GetNextRecord(nullptr), 0);
    ASSERT_EQ(reader->GetRecNo(), 3);
    // One GetNextRecord and one GetRecNo give two locks and two unlocks on the index file, so each
    // lock is released before the call returns.
    EXPECT_EQ(log.Locks(".IDX"), 2) << "one read lock per operation";
    EXPECT_EQ(log.Unlocks(".IDX"), 2);
  }
  EXPECT_FALSE(reader->Table().ReadLockHeld());
}

TEST_F(CursorSync, RefreshReadsTheCurrentRecordAgain) {
  ASSERT_TRUE(reader->SetToRecNo(1));
  ASSERT_TRUE(writer->SetToRecNo(1));
  std::vector<std::uint8_t> image(writer->RecordSize());
  ASSERT_EQ(writer->GetCurRecord(image.data()), 0);
  // The same record is read a second time with the extra argument set to true before it is edited.
  ASSERT_EQ(writer->GetCurRecord(image.data(), true), 0);
  SetText(*writer, image, "Note", "changed");
  writer->ModifyRecord(image.data());
  // After Refresh the reader's own RecordBuffer holds the writer's edit. A second Refresh leaves
  // it on the same record.
  reader->Refresh();
  EXPECT_EQ(*GetText(*reader, reader->RecordBuffer(), "Note"), "changed");
  reader->Refresh();
  EXPECT_EQ(CurrentCode(*reader), 1);
}

TEST_F(CursorSync, ATableWhoseIndexFileWasLostOpensWithEveryRecord) {
  // Code 2 is deleted before the index is removed, so the data file holds a deleted slot. Both
  // cursors are closed first so that no open cursor still holds the index file.
  DeleteAt(2);
  writer.reset();
  reader.reset();
  ASSERT_TRUE(std::filesystem::remove(dir.File("People.IDX")));
  auto cursor = Open("People");
  // The table opens in natural order with three records. The deleted record does not come back,
  // and a second opener sees the same three.
  EXPECT_TRUE(cursor->NaturalOrder());
  EXPECT_EQ(cursor->GetRecordCount(), 3);
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{1, 3, 4}));
  auto second = Open("People");
  EXPECT_EQ(Codes(*second), (std::vector<std::int32_t>{1, 3, 4})) << "rebuilt once";
  AppendCodes(*cursor, {7});
  // The appended record gets number 5, after the four existing slots, rather than reusing slot 2.
  EXPECT_EQ(cursor->CurrentRecordNumber(), 5) << "natural order appends";
  TIndexFile& index = cursor->Table().IndexFile();
  EXPECT_EQ(index.RecordCount(), 4);
  const TBinaryKeyOrder order(idx::kDeletedKeyLength, false);
  // The check runs a binary key order of kDeletedKeyLength over idx::kDeletedSlot. It must report
  // sound with five entries, while the index counts four records.
  const TIndexCheckReport report = CheckIndex(index, idx::kDeletedSlot, order);
  EXPECT_TRUE(report.Sound());
  EXPECT_EQ(report.entries, 5);
  // Both cursors are closed before the final open, so that open shows code 7 was written to the
  // files.
  second.reset();
  cursor.reset();
  EXPECT_EQ(Codes(*Open("People")), (std::vector<std::int32_t>{1, 3, 4, 7}));
}

}  // namespace
}  // namespace tarn::test
