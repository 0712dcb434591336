// Changing records through cursors: uniqueness and validity failures that
// change nothing, repositioning after a delete, slot reuse, index upkeep only
// where keys change, and edits of two cursors under both lock protocols.
#include <algorithm>
#include <filesystem>

#include "engine/storage/lock_layout.h"
#include "tests/cursor/cursor_fixture.h"

namespace tarn::test {
namespace {

// Each test starts from a fresh People table created in SetUp; tests that need other layouts
// create more tables in the same scratch directory under names of their own.
class CursorModify : public CursorFixture {
 protected:
  void SetUp() override { Create("People", PeopleRequest()); }

  // Reads the current record and starts an edit of it.
  static std::vector<std::uint8_t> Edit(TDataCursor& cursor) {
    std::vector<std::uint8_t> image(cursor.RecordSize());
    EXPECT_EQ(cursor.GetCurRecord(image.data()), 0);
    // The first read only checks that a current record exists; the second call, with true, starts
    // the edit. Under the pessimistic protocol this takes the record lock, as
    // PessimisticEditsOfTwoCursors shows. Failures go through EXPECT, so the caller still gets an
    // image and the test keeps running.
    EXPECT_EQ(cursor.GetCurRecord(image.data(), true), 0);
    return image;
  }
};

TEST_F(CursorModify, AUniquenessFailureChangesNothing) {
  struct Case {
    const char* what;
    std::int32_t code;
    std::int32_t id;  // 0: assigned by the table
    const char* index;
  };
  // Both cases collide with record 2. Code 3 repeats an existing primary key, and ErrorIndex
  // reports "" for the primary. Code 9 is new, but Id 2 repeats the Id of an existing record,
  // which is reported against BySerial.
  const Case cases[] = {
      {"primary key", 3, 0, ""},
      {"unique secondary index", 9, 2, "BySerial"},
  };
  auto cursor = Open("People");
  AppendCodes(*cursor, {1, 2, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The caller's Id is kept only while auto-increment is suppressed, so the second case needs
    // this to make its Id 2 reach the table.
    cursor->SuppressAutoInc(c.id != 0);
    ASSERT_TRUE(cursor->SetToRecNo(2));
    // The counters and file bytes are taken after positioning, so any later difference can only
    // come from the refused append.
    const TChangeCounters counters = cursor->Table().ChangeCounters();
    const std::string data_bytes = ReadFileBytes(dir.File("People.DAT"));
    const std::string index_bytes = ReadFileBytes(dir.File("People.IDX"));
    std::vector<std::uint8_t> image = Person(*cursor, c.code, "New");
    if (c.id != 0) SetInt(*cursor, image, "Id", c.id);
    const ETarnEngineError error = ErrorOf([&] { cursor->AppendRecord(image.data()); });
    EXPECT_EQ(error.ErrorCode(), TARN_KEYVIOL);
    EXPECT_EQ(error.ErrorIndex(), c.index);
    EXPECT_EQ(error.ErrorTable(), "People");
    EXPECT_TRUE(cursor->Table().ChangeCounters() == counters);
    EXPECT_EQ(ReadFileBytes(dir.File("People.DAT")), data_bytes);
    EXPECT_EQ(ReadFileBytes(dir.File("People.IDX")), index_bytes);
    EXPECT_EQ(CurrentCode(*cursor), 2);
    EXPECT_EQ(cursor->GetRecNo(), 2);
    EXPECT_EQ(ProbeTableLocks(dir.Path(), "People"), "free");
    EXPECT_FALSE(cursor->Table().WriteLockHeld());
  }
  // Auto-increment is turned back on so the table is left in its normal state; the final walk
  // proves neither refused append left a record.
  cursor->SuppressAutoInc(false);
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{1, 2, 3}));
}

// More unique indexes than an append keeps check paths for: a duplicate in
// any of them, the last one included, still refuses the append before
// anything is written, and an append that passes lands in every index.
TEST_F(CursorModify, EveryUniqueIndexIsCheckedBeforeAnythingIsWritten) {
  TCreateTableRequest request = PeopleRequest();
  // Five more unique indexes on single fields, which gives eight indexes in all. UId covers field
  // 1 and repeats what BySerial already checks, so a duplicate Id is caught more than once.
  const std::pair<const char*, std::uint16_t> extra[] = {
      {"UName", 3}, {"UCity", 4}, {"UAge", 5}, {"UNote", 6}, {"UId", 1}};
  for (const auto& [name, field] : extra) {
    TIndexDesc unique;
    unique.name = name;
    unique.unique = true;
    unique.field_count = 1;
    unique.fields[0] = field;
    request.secondary.push_back(unique);
  }
  Create("Many", request);
  auto cursor = Open("Many");
  const auto person = [&](std::int32_t code, const std::string& name, const char* city,
                          std::int32_t age, const char* note) {
    std::vector<std::uint8_t> image = Person(*cursor, code, name);
    SetText(*cursor, image, "City", city);
    SetInt(*cursor, image, "Age", age);
    SetText(*cursor, image, "Note", note);
    return image;
  };
  std::vector<std::uint8_t> first = person(1, "A", "Oslo", 30, "x");
  cursor->AppendRecord(first.data());
  const std::string data_bytes = ReadFileBytes(dir.File("Many.DAT"));
  const std::string index_bytes = ReadFileBytes(dir.File("Many.IDX"));
  struct Case {
    const char* index;
    std::vector<std::uint8_t> image;
  };
  // Each image differs from the stored record in every unique field except one. That one field
  // decides which index must refuse it: Code 1 for the primary, Name "A" for UName, Note "x" for
  // UNote.
  const Case cases[] = {
      {"", person(1, "B", "Bergen", 31, "y")},       // the primary key
      {"UName", person(2, "A", "Bergen", 31, "y")},  // a kept path
      {"UNote", person(2, "B", "Bergen", 31, "x")},  // past the kept paths
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // Working on a copy keeps c.image untouched; AppendRecord writes into the buffer it is given,
    // as the Id read back in SuppressedAutoIncKeepsTheCallersValue shows.
    std::vector<std::uint8_t> image = c.image;
    const ETarnEngineError error = ErrorOf([&] { cursor->AppendRecord(image.data()); });
    EXPECT_EQ(error.ErrorCode(), TARN_KEYVIOL);
    EXPECT_EQ(error.ErrorIndex(), c.index);
    EXPECT_EQ(ReadFileBytes(dir.File("Many.DAT")), data_bytes);
    EXPECT_EQ(ReadFileBytes(dir.File("Many.IDX")), index_bytes);
  }
  // A record that clashes with nothing must still append after three refusals. It must then show
  // up in all eight indexes, so each one counts 2.
  std::vector<std::uint8_t> second = person(2, "B", "Bergen", 31, "y");
  cursor->AppendRecord(second.data());
  for (const char* index : {"", "ByName", "BySerial", "UName", "UCity", "UAge", "UNote", "UId"}) {
    SCOPED_TRACE(index);
    cursor->SetIndexName(index);
    EXPECT_EQ(cursor->GetRecordCount(), 2);
    std::vector<std::int32_t> codes = Codes(*cursor);
    // Each index orders the records by its own key, so the codes are sorted before comparing.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::int32_t>{1, 2}));
  }
}

TEST_F(CursorModify, FieldsAreSetByTheTablesRules) {
  TCreateTableRequest request = PeopleRequest();
  // char_case 2 makes City upper case, and default_value is what NewImage puts into Note.
  request.fields[3].char_case = 2;  // City upper case
  request.fields[5].default_value = "none";
  Create("Cased", request);
  auto cursor = Open("Cased");
  std::vector<std::uint8_t> image = NewImage(*cursor);
  EXPECT_EQ(*GetText(*cursor, image, "Note"), "none") << "the default value";
  const std::uint16_t city = FieldNumber(*cursor, "City");
  // The result keeps the leading blanks and drops the trailing ones while upper-casing: "  oslo  "
  // becomes "  OSLO".
  cursor->PutField(city, image.data(), reinterpret_cast<const std::uint8_t*>("  oslo  "));
  EXPECT_EQ(*GetText(*cursor, image, "City"), "  OSLO");
  cursor->PutField(city, image.data(), reinterpret_cast<const std::uint8_t*>(""));
  bool is_null = false;
  cursor->GetField(city, image.data(), is_null, nullptr);
  EXPECT_TRUE(is_null) << "an empty string is stored as null";
  const std::uint8_t too_long[] = "abcdefghijklmnopq";
  // The input has 17 characters and the stored value has 12, so the cut happens on a string that
  // is also upper-cased.
  cursor->PutField(city, image.data(), too_long);
  EXPECT_EQ(*GetText(*cursor, image, "City"), "ABCDEFGHIJKL") << "cut to the declared size";
  // A field number past the table's fields raises TARN_OUTOFRANGE before the null value pointer is
  // used.
  EXPECT_EQ(CodeOf([&] { cursor->PutField(99, image.data(), nullptr); }), TARN_OUTOFRANGE);
}

TEST_F(CursorModify, AFailedWriteReleasesEveryLock) {
  auto cursor = Open("People");
  AppendCodes(*cursor, {1, 2});
  ASSERT_TRUE(cursor->SetToRecNo(2));
  std::vector<std::uint8_t> image = Person(*cursor, 3, "C");
  {
    // Only inside this scope does a write to the .DAT file fail with EIO. The checks within the
    // scope show that a failure part-way through an append releases the table's write and read
    // locks and every record lock.
    OsCallLog log({{TOsCall::kWrite, ".DAT", EIO}});
    EXPECT_NE(CodeOf([&] { cursor->AppendRecord(image.data()); }), 0);
    EXPECT_FALSE(cursor->Table().WriteLockHeld());
    EXPECT_FALSE(cursor->Table().ReadLockHeld());
    EXPECT_TRUE(cursor->Table().RecordLocks().IsEmpty());
  }
  EXPECT_EQ(ProbeTableLocks(dir.Path(), "People"), "free");
  // The cursor finds its place again and goes on.
  EXPECT_EQ(CurrentCode(*cursor), 2);
  image = Person(*cursor, 4, "D");
  cursor->AppendRecord(image.data());
  // The failed append left nothing behind.
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{1, 2, 4}));
}

TEST_F(CursorModify, ValidityChecksRaiseBeforeAnythingIsWritten) {
  TCreateTableRequest request = PeopleRequest();
  request.fields[2].required = true;  // Name
  request.fields[4].min_value = "1";  // Age
  request.fields[4].max_value = "120";
  Create("Checked", request);
  auto cursor = Open("Checked");
  struct Case {
    const char* name;
    std::int32_t age;  // -1: null
    TErrorCode code;
    const char* field;
  };
  // Per the case comments, an empty Name counts as null and so fails required, and a null Age
  // reads as 0 and so fails the minimum of 1. Only the last case is valid.
  const Case cases[] = {
      {"", 30, TARN_REQDERR, "Name"},     // an empty string is null
      {"Al", -1, TARN_MINVALERR, "Age"},  // a null reads as 0
      {"Al", 121, TARN_MAXVALERR, "Age"},
      {"Al", 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<std::uint8_t> image = Person(*cursor, 7, c.name, "", c.age);
    if (c.code == 0) {
      cursor->AppendRecord(image.data());
      continue;
    }
    const ETarnEngineError error = ErrorOf([&] { cursor->AppendRecord(image.data()); });
    EXPECT_EQ(error.ErrorCode(), c.code);
    EXPECT_EQ(error.ErrorField(), c.field);
  }
  // Only the one valid case was stored, so every refused append wrote nothing.
  EXPECT_EQ(cursor->GetRecordCount(), 1);
}

TEST_F(CursorModify, DeletingRepositionsOnTheFollowingRecord) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> codes;
    std::int32_t delete_at;    // record number in the primary index
    std::int32_t now_current;  // -1: no current record
  };
  // Deleting moves the cursor to the record that followed. If the last record is deleted, it moves
  // to the new last one, and if the table is empty afterwards there is no current record.
  const Case cases[] = {
      {"a middle record", {1, 2, 3}, 2, 3},
      {"the last record", {1, 2, 3}, 3, 2},
      {"the only record", {1}, 1, -1},
  };
  for (const bool natural : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (natural ? " in natural order" : ""));
      // Each run needs a table of its own in the shared directory, so the name comes from the
      // order, the position and the count. For example, K23 is the keyed table of three codes
      // where record 2 is deleted, and N11 is the natural-order table of one code.
      const std::string name = std::string(natural ? "N" : "K") + std::to_string(c.delete_at) +
                               std::to_string(c.codes.size());
      // The argument chooses whether the table has a primary key. Without one the same cases run
      // in natural order.
      Create(name, PeopleRequest(!natural));
      auto cursor = Open(name);
      AppendCodes(*cursor, c.codes);
      ASSERT_TRUE(cursor->SetToRecNo(c.delete_at));
      std::vector<std::uint8_t> image(cursor->RecordSize());
      ASSERT_EQ(cursor->GetCurRecord(image.data()), 0);
      cursor->DeleteRecord(image.data());
      EXPECT_EQ(CurrentCode(*cursor), c.now_current);
      EXPECT_EQ(cursor->GetCurRecord(nullptr), c.now_current < 0 ? TARN_NOCURRREC : 0);
      EXPECT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(c.codes.size()) - 1);
    }
  }
}

TEST_F(CursorModify, ADeletedSlotIsReusedWithANewAutoIncValue) {
  auto cursor = Open("People");
  AppendCodes(*cursor, {1, 2, 3});
  const auto delete_at = [&](std::int32_t recno) {
    ASSERT_TRUE(cursor->SetToRecNo(recno));
    std::vector<std::uint8_t> image(cursor->RecordSize());
    ASSERT_EQ(cursor->GetCurRecord(image.data()), 0);
    cursor->DeleteRecord(image.data());
  };
  // Code 2 sits in data slot 2. CurrentRecordNumber reports data slots, but SetToRecNo counts
  // positions in the index: code 4 sorts last, yet it lands in slot 2.
  delete_at(2);  // record 2, Id 2
  std::vector<std::uint8_t> image = Person(*cursor, 4, "D");
  cursor->AppendRecord(image.data());
  EXPECT_EQ(cursor->CurrentRecordNumber(), 2);
  // The reused slot still gets a new Id: 4, not the deleted 2.
  EXPECT_EQ(*GetInt(*cursor, image, "Id"), 4);
  delete_at(1);  // code 1: record 1
  // After code 1 (slot 1) is deleted, position 2 holds code 4 in slot 2. The free slots were
  // released in the order 1, then 2.
  delete_at(2);  // codes 3, 4 remain; code 4: record 2
  // The last slot freed is reused first, then the file grows.
  const std::vector<std::int32_t> expected_slots = {2, 1, 4};
  // Trace: slot 2 is freed last and reused first, then slot 1, then the file grows to slot 4. Ids
  // continue at 5, 6 and 7.
  for (std::size_t i = 0; i < expected_slots.size(); ++i) {
    image = Person(*cursor, 10 + static_cast<std::int32_t>(i), "E");
    cursor->AppendRecord(image.data());
    EXPECT_EQ(cursor->CurrentRecordNumber(), expected_slots[i]) << "append " << i;
    EXPECT_EQ(*GetInt(*cursor, image, "Id"), 5 + static_cast<std::int32_t>(i));
  }

  // Without a primary key the table only appends.
  Create("Log", PeopleRequest(false));
  auto log = Open("Log");
  AppendCodes(*log, {1, 2});
  ASSERT_TRUE(log->SetToRecNo(1));
  ASSERT_EQ(log->GetCurRecord(image.data()), 0);
  log->DeleteRecord(image.data());
  image = Person(*log, 3, "F");
  log->AppendRecord(image.data());
  EXPECT_EQ(log->CurrentRecordNumber(), 3);
}

TEST_F(CursorModify, OnlyIndexesWhoseKeyChangesAreTouched) {
  auto cursor = Open("People");
  AppendCodes(*cursor, {1, 2});
  ASSERT_TRUE(cursor->SetToRecNo(1));
  struct Case {
    const char* field;
    bool index_changes;
  };
  // Note belongs to no index key, but Name belongs to ByName. Editing Note again after Name shows
  // that a previous index change does not make later edits write the index.
  const Case cases[] = {{"Note", false}, {"Name", true}, {"Note", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const TChangeCounters before = cursor->Table().ChangeCounters();
    const std::int32_t disk_index = DiskCounter(dir.File("People.IDX"));
    std::vector<std::uint8_t> image = Edit(*cursor);
    // The value is derived from the data counter, so each edit writes text that differs from what
    // is stored.
    SetText(*cursor, image, c.field, std::string("x") + std::to_string(before.data));
    cursor->ModifyRecord(image.data());
    const TChangeCounters after = cursor->Table().ChangeCounters();
    EXPECT_EQ(after.data, before.data + 1);
    EXPECT_EQ(after.index, before.index + (c.index_changes ? 1 : 0));
    // The index counter also reaches the disk at once in the first four bytes of People.IDX,
    // because this cursor is not exclusive.
    EXPECT_EQ(DiskCounter(dir.File("People.IDX")), disk_index + (c.index_changes ? 1 : 0));
    EXPECT_EQ(CurrentCode(*cursor), 1);
  }
}

TEST_F(CursorModify, AReadOnlyCursorRefusesChanges) {
  auto writer = Open("People");
  AppendCodes(*writer, {1});
  // The table is opened by its file name with an extension, while the writer cursor stays open on
  // it.
  auto cursor = std::make_unique<TDataCursor>(directory);
  cursor->SetTableName("People.dat");
  cursor->SetReadOnly(true);
  cursor->OpenCursor();
  // Read-only can only be changed before the cursor is opened.
  EXPECT_EQ(CodeOf([&] { cursor->SetReadOnly(false); }), TARN_TABLEOPEN);
  std::vector<std::uint8_t> image = Person(*cursor, 2, "B");
  EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(image.data()); }), TARN_OSEACCES);
  ASSERT_TRUE(cursor->SetToRecNo(1));
  ASSERT_EQ(cursor->GetCurRecord(image.data()), 0);
  EXPECT_EQ(CodeOf([&] { cursor->ModifyRecord(image.data()); }), TARN_OSEACCES);
  EXPECT_EQ(CodeOf([&] { cursor->DeleteRecord(image.data()); }), TARN_OSEACCES);
  // None of the three refused changes altered the table.
  EXPECT_EQ(cursor->GetRecordCount(), 1);
}

TEST_F(CursorModify, ATableOnReadOnlyFilesIsReadOnlyAndTakesNoLocks) {
  {
    // The writer's scope ends before permissions are removed, so the cursor is closed and its data
    // written first.
    auto writer = Open("People");
    AppendCodes(*writer, {1, 2});
  }
  for (const char* file : {"People.DAT", "People.IDX", "People.BLB"}) {
    std::filesystem::permissions(dir.File(file),
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
  }
  session.SetStrictChangeDetection(true);
  auto cursor = Open("People");
  // The log begins after OpenCursor, so the zero lock count at the end covers only the reads, the
  // refused append and Refresh.
  OsCallLog log;  // after the open, whose share locks are the file layer's
  EXPECT_TRUE(cursor->ReadOnly());
  EXPECT_TRUE(cursor->NoLocking());
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{1, 2}));
  std::vector<std::uint8_t> image = Person(*cursor, 3, "C");
  EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(image.data()); }), TARN_OSEACCES);
  cursor->Refresh();
  EXPECT_EQ(log.Locks(), 0);
}

TEST_F(CursorModify, PessimisticEditsOfTwoCursors) {
  auto first = Open("People");
  AppendCodes(*first, {1, 2});
  auto second = Open("People");
  ASSERT_TRUE(first->SetToRecNo(2));
  ASSERT_TRUE(second->SetToRecNo(2));
  std::vector<std::uint8_t> old_image(second->RecordSize());
  // The second cursor reads its image before the first cursor edits, so this image becomes stale
  // once the first cursor modifies the record.
  ASSERT_EQ(second->GetCurRecord(old_image.data()), 0);

  std::vector<std::uint8_t> image = Edit(*first);
  const std::int32_t record = first->LockedRecord();
  EXPECT_EQ(record, first->CurrentRecordNumber());
  {
    LockWaitRecorder waits;
    std::vector<std::uint8_t> copy = old_image;
    // Both cursors belong to this process, so the lock request fails at once with
    // TARN_RECLOCKFAILED and the recorder sees no wait.
    EXPECT_EQ(CodeOf([&] { second->GetCurRecord(copy.data(), true); }), TARN_RECLOCKFAILED);
    EXPECT_TRUE(waits.Waits().empty()) << "another cursor of the process: refused at once";
  }
  SetText(*first, image, "Name", "Renamed");
  first->ModifyRecord(image.data());
  // ModifyRecord ends the edit. It releases the record lock and clears the record's bit in the
  // table's cursor locks.
  EXPECT_EQ(first->LockedRecord(), 0);
  EXPECT_FALSE(first->Table().CursorLocks().Test(record));

  // The second cursor's image is older than the record now.
  std::vector<std::uint8_t> copy = old_image;
  // Starting an edit from the image read before the rename fails with TARN_KEYORRECDELETED and
  // leaves no lock behind. A fresh Edit then reads the renamed record.
  EXPECT_EQ(CodeOf([&] { second->GetCurRecord(copy.data(), true); }), TARN_KEYORRECDELETED);
  EXPECT_EQ(second->LockedRecord(), 0);
  EXPECT_FALSE(second->Table().CursorLocks().Test(record));
  image = Edit(*second);
  EXPECT_EQ(*GetText(*second, image, "Name"), "Renamed");
  SetText(*second, image, "Name", "Again");
  second->ModifyRecord(image.data());
  EXPECT_EQ(ProbeTableLocks(dir.Path(), "People"), "free");

  // A delete of a record another cursor edits is refused.
  image = Edit(*first);
  std::vector<std::uint8_t> other(second->RecordSize());
  ASSERT_EQ(second->GetCurRecord(other.data()), 0);
  // The first cursor edits the record again, so the second cursor's delete is refused until
  // CancelRecord releases the lock.
  EXPECT_EQ(CodeOf([&] { second->DeleteRecord(other.data()); }), TARN_RECLOCKFAILED);
  first->CancelRecord();
  EXPECT_EQ(ProbeTableLocks(dir.Path(), "People"), "free");
}

TEST_F(CursorModify, OptimisticEditsOfTwoCursors) {
  // Under the optimistic protocol an edit takes no record lock. Conflicts show up when
  // ModifyRecord is called.
  session.SetLockProtocol(TLockProtocol::lpOptimistic);
  auto first = Open("People");
  AppendCodes(*first, {1, 2});
  auto second = Open("People");
  ASSERT_TRUE(first->SetToRecNo(1));
  ASSERT_TRUE(second->SetToRecNo(1));
  std::vector<std::uint8_t> mine = Edit(*first);
  std::vector<std::uint8_t> theirs = Edit(*second);
  EXPECT_EQ(first->LockedRecord(), 0) << "no lock while editing";
  SetText(*first, mine, "Name", "First");
  first->ModifyRecord(mine.data());
  SetText(*second, theirs, "Name", "Second");
  // The first cursor's change came after the second cursor began its edit, so this modify fails.
  EXPECT_EQ(CodeOf([&] { second->ModifyRecord(theirs.data()); }), TARN_KEYORRECDELETED);
  std::vector<std::uint8_t> fresh(second->RecordSize());
  ASSERT_EQ(second->GetCurRecord(fresh.data()), 0);
  SetText(*second, fresh, "Name", "Second");
  // Even an image just read fails while the old edit is still open. Only CancelRecord followed by
  // a new Edit lets the change through, and the last writer's Name wins.
  EXPECT_EQ(CodeOf([&] { second->ModifyRecord(fresh.data()); }), TARN_KEYORRECDELETED)
      << "until the edit is cancelled";
  second->CancelRecord();
  fresh = Edit(*second);
  SetText(*second, fresh, "Name", "Second");
  second->ModifyRecord(fresh.data());
  EXPECT_EQ(CurrentCode(*first), 1);
  std::vector<std::uint8_t> now(first->RecordSize());
  ASSERT_EQ(first->GetCurRecord(now.data()), 0);
  EXPECT_EQ(*GetText(*first, now, "Name"), "Second");
  EXPECT_EQ(ProbeTableLocks(dir.Path(), "People"), "free");
}

TEST_F(CursorModify, AnExclusiveTableIsWrittenAtClose) {
  // On a table opened exclusively, appends stay out of the data file until CloseCursor. A cursor
  // opened afterwards then reads all three records.
  auto cursor = Open("People", true);
  const std::string before = ReadFileBytes(dir.File("People.DAT"));
  AppendCodes(*cursor, {1, 2, 3});
  EXPECT_EQ(ReadFileBytes(dir.File("People.DAT")), before);
  cursor->CloseCursor();
  EXPECT_NE(ReadFileBytes(dir.File("People.DAT")), before);
  auto reopened = Open("People");
  EXPECT_EQ(Codes(*reopened), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST_F(CursorModify, SuppressedAutoIncKeepsTheCallersValue) {
  auto cursor = Open("People");
  cursor->SuppressAutoInc(true);
  std::vector<std::uint8_t> image = Person(*cursor, 1, "A");
  SetInt(*cursor, image, "Id", 500);
  cursor->AppendRecord(image.data());
  // The caller's Id of 500 also raises the table's last auto-increment value, so the next
  // generated Id continues from it as 501.
  EXPECT_EQ(cursor->Table().DataFile().LastAutoInc(), 500);
  cursor->SuppressAutoInc(false);
  image = Person(*cursor, 2, "B");
  cursor->AppendRecord(image.data());
  EXPECT_EQ(*GetInt(*cursor, image, "Id"), 501);
}

}  // namespace
}  // namespace tarn::test
