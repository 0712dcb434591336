// The shared table object within one process: sharing between cursors,
// creation, the recreated index file, exclusive access inside a directory,
// deleting and renaming, write-back and its order, transactions, and the
// tables that take no locks.
#include <sys/stat.h>

#include <filesystem>

#include "tests/core/core_fixture.h"

namespace tarn::test {
namespace {

class TableObject : public CoreFixture {};

// Opening the same table name in any case within one directory returns the same object and counts
// both cursors. Closing one cursor keeps the object and its files open; the last close removes the
// object from the directory.
TEST_F(TableObject, CursorsOfOneDirectoryShareOneObject) {
  CreateTable("Request");
  TDataTable& a = Open("Request");
  TDataTable& b = Open("request");
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(a.CursorCount(), 2);
  EXPECT_EQ(a.OrdinaryCursorCount(), 2);
  Close(a);
  ASSERT_EQ(directory.Tables().size(), 1u);
  EXPECT_TRUE(b.IsOpen());
  EXPECT_TRUE(b.DataFile().IsOpen());
  Close(b);
  EXPECT_TRUE(directory.Tables().empty());
}

// CreateTable returns an object that is exclusive and holds one cursor; the second argument of
// SimpleDefinition gives it a blob file. After its close, a reopen finds three fields, an open
// blob file and every change counter at 1.
TEST_F(TableObject, CreatedFilesAreWrittenAtTheLastClose) {
  TDataTable* table = nullptr;
  ASSERT_EQ(directory.CreateTable("Memos", table, SimpleDefinition(true)), 0);
  EXPECT_TRUE(table->Exclusive());
  EXPECT_EQ(table->CursorCount(), 1);
  EXPECT_TRUE(table->HasBlobs());
  ASSERT_EQ(directory.CloseTable(table, false), 0);

  TDataTable& reopened = Open("Memos");
  EXPECT_EQ(reopened.DataFile().FieldCount(), 3);
  EXPECT_TRUE(reopened.HasBlobs());
  EXPECT_TRUE(reopened.BlobFile().IsOpen());
  EXPECT_FALSE(reopened.IndexRecreated());
  EXPECT_EQ(reopened.ChangeCounters(), (TChangeCounters{1, 1, 1}))
      << "each header was written once";
}

// Index field 9 names no field of the simple definition, so creation throws TARN_INVALIDIDXDESC.
// Neither a table object nor a data or index file is left behind.
TEST_F(TableObject, FailedCreationLeavesNoFiles) {
  TTableDefinition definition = SimpleDefinition(false);
  TIndexDesc bad;
  bad.name = "ByName";
  bad.field_count = 1;
  bad.fields[0] = 9;  // names no field
  bad.key_length = 11;
  definition.secondary.push_back(bad);
  TDataTable* table = nullptr;
  EXPECT_EQ(CodeOf([&] { directory.CreateTable("Broken", table, definition); }),
            TARN_INVALIDIDXDESC);
  EXPECT_TRUE(directory.Tables().empty());
  EXPECT_FALSE(std::filesystem::exists(FilePath("Broken.DAT")));
  EXPECT_FALSE(std::filesystem::exists(FilePath("Broken.IDX")));
}

// An empty table whose index file is gone gets a new index file without secondary indexes at open.
// IndexRecreated is true only for the open that made the file.
TEST_F(TableObject, MissingIndexFileOfAnEmptyTableIsRecreated) {
  CreateTable("Areas");
  std::filesystem::remove(FilePath("Areas.IDX"));
  TDataTable& table = Open("Areas");
  EXPECT_TRUE(table.IndexRecreated());
  EXPECT_TRUE(std::filesystem::exists(FilePath("Areas.IDX")));
  EXPECT_EQ(table.DataFile().RecordCount(), 0);
  EXPECT_EQ(table.IndexFile().SecondaryCount(), 0);
  Close(table);
  EXPECT_FALSE(Open("Areas").IndexRecreated());
}

// The index definitions live only in the index file: a table with records
// whose index file is gone is refused rather than opened without its keys.
TEST_F(TableObject, MissingIndexFileOfATableWithRecordsIsRefused) {
  CreateTable("Areas");
  {
    TDataTable& table = Open("Areas");
    AppendThroughTable(table, 1);
    Close(table);
  }
  std::filesystem::remove(FilePath("Areas.IDX"));
  // The data file's bytes are captured to show that the refused open leaves it untouched.
  const std::string data_before = ReadFileBytes(FilePath("Areas.DAT"));
  TDataTable* table = nullptr;
  const ETarnEngineError error =
      ErrorOf([&] { directory.OpenTable("Areas", table, false, false, false, false); });
  EXPECT_EQ(error.ErrorCode(), TARN_OSENOENT);
  EXPECT_NE(std::string(error.what()).find("Areas.IDX"), std::string::npos) << error.what();
  EXPECT_FALSE(std::filesystem::exists(FilePath("Areas.IDX"))) << "no empty index file is made";
  EXPECT_EQ(ReadFileBytes(FilePath("Areas.DAT")), data_before);
  EXPECT_TRUE(directory.Tables().empty());
}

// Unlike most refusals in this file, which return negative codes, a missing data file throws
// TARN_OSENOENT, and the object created for the attempt does not stay listed.
TEST_F(TableObject, MissingDataFileIsTableDoesNotExist) {
  TDataTable* table = nullptr;
  const ETarnEngineError error =
      ErrorOf([&] { directory.OpenTable("Nothing", table, false, false, false, false); });
  EXPECT_EQ(error.ErrorCode(), TARN_OSENOENT);
  EXPECT_TRUE(directory.Tables().empty()) << "a table object that failed to open is freed";
}

// Within one directory, an exclusive cursor and any other cursor exclude each other, and the
// refusal comes back as -TARN_OSEACCES. The only exception is a second exclusive open that is
// allowed to share the exclusive cursor; it joins as a second cursor. Two shared cursors always
// join. A refused open leaves the cursor count at 1.
TEST_F(TableObject, ExclusiveAndSharedCursorsExcludeEachOtherInOneDirectory) {
  struct Case {
    bool first_exclusive;
    bool second_exclusive;
    bool second_shares_exclusive;
    std::int32_t expected;
  };
  const Case cases[] = {
      {true, false, false, -TARN_OSEACCES},
      {false, true, false, -TARN_OSEACCES},
      {true, true, false, -TARN_OSEACCES},
      {true, true, true, 0},  // a clone of the exclusive cursor
      {false, false, false, 0},
  };
  CreateTable("Services");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.first_exclusive << c.second_exclusive << c.second_shares_exclusive);
    TDataTable& first = Open("Services", c.first_exclusive);
    TDataTable* second = nullptr;
    EXPECT_EQ(directory.OpenTable("Services", second, c.second_exclusive, c.second_shares_exclusive,
                                  false, false),
              c.expected);
    EXPECT_EQ(first.CursorCount(), c.expected == 0 ? 2 : 1);
    // The second cursor is closed only when the open filled in the pointer.
    if (second != nullptr) Close(*second);
    Close(first);
    EXPECT_TRUE(directory.Tables().empty());
  }
}

// Closing an object that is no longer listed, or a null pointer, returns -TARN_OSENOENT instead of
// throwing.
TEST_F(TableObject, ClosingATableObjectTwiceIsNotListed) {
  CreateTable("Problem");
  TDataTable& table = Open("Problem");
  const TDataTable* gone = &table;
  Close(table);
  EXPECT_EQ(directory.CloseTable(gone, false), -TARN_OSENOENT);
  EXPECT_EQ(directory.CloseTable(nullptr, false), -TARN_OSENOENT);
}

// DeleteTable matches the name in any case and returns -TARN_OSEACCES while a cursor is open.
// Otherwise it removes the data, index and blob files even when the index file is already gone.
// Deleting a table whose data file is missing throws TARN_OSENOENT rather than returning a code.
TEST_F(TableObject, DeleteTableRemovesEveryFileUnlessInUse) {
  CreateTable("Event", true);
  TDataTable& table = Open("Event");
  EXPECT_EQ(directory.DeleteTable("EVENT", false), -TARN_OSEACCES);
  Close(table);
  std::filesystem::remove(FilePath("Event.IDX"));  // a missing index file is no obstacle
  EXPECT_EQ(directory.DeleteTable("event", false), 0);
  for (const char* file : {"Event.DAT", "Event.IDX", "Event.BLB"}) {
    EXPECT_FALSE(std::filesystem::exists(FilePath(file))) << file;
  }
  EXPECT_EQ(CodeOf([&] { directory.DeleteTable("Event", false); }), TARN_OSENOENT);
}

// A rename is refused with -TARN_OSEACCES while the source or the target is open. A closed target
// that already exists throws TARN_TABLEEXISTS, names the target in ErrorTable and moves no file.
// Once the target is gone, all three files move together.
TEST_F(TableObject, RenameTableMovesTheFilesUnlessSourceOrTargetIsInUse) {
  CreateTable("Old", true);
  CreateTable("Busy");
  TDataTable& busy = Open("Busy");
  TDataTable& old = Open("Old");
  EXPECT_EQ(directory.RenameTable("Old", "New", false, false), -TARN_OSEACCES);
  Close(old);
  EXPECT_EQ(directory.RenameTable("Old", "Busy", false, false), -TARN_OSEACCES)
      << "a rename over an open table";
  Close(busy);

  const ETarnEngineError exists =
      ErrorOf([&] { directory.RenameTable("Old", "Busy", false, false); });
  EXPECT_EQ(exists.ErrorCode(), TARN_TABLEEXISTS);
  EXPECT_EQ(exists.ErrorTable(), "Busy");
  EXPECT_TRUE(std::filesystem::exists(FilePath("Old.DAT"))) << "nothing moved";
  EXPECT_TRUE(std::filesystem::exists(FilePath("Old.BLB")));

  EXPECT_EQ(directory.RenameTable("Old", "New", false, false), 0);
  for (const char* file : {"New.DAT", "New.IDX", "New.BLB"}) {
    EXPECT_TRUE(std::filesystem::exists(FilePath(file))) << file;
  }
  EXPECT_FALSE(std::filesystem::exists(FilePath("Old.DAT")));
  EXPECT_EQ(Open("New").DataFile().FieldCount(), 3);
}

TEST_F(TableObject, RenameWithBackupFlagReplacesOlderBackups) {
  CreateTable("Request", true);
  for (const char* file : {"Request.DBK", "Request.IBK", "Request.BBK"}) {
    WriteFileBytes(FilePath(file), "old backup");
  }
  const std::string data = ReadFileBytes(FilePath("Request.DAT"));
  EXPECT_EQ(directory.RenameTable("Request", "", true, false), 0);
  EXPECT_EQ(ReadFileBytes(FilePath("Request.DBK")), data);
  for (const char* file : {"Request.IBK", "Request.BBK"}) {
    EXPECT_NE(ReadFileBytes(FilePath(file)), "old backup") << file;
  }
  for (const char* file : {"Request.DAT", "Request.IDX", "Request.BLB"}) {
    EXPECT_FALSE(std::filesystem::exists(FilePath(file))) << file;
  }
}

// On a shared table each append is written at once: the data and index counters rise by one, and
// the on-disk counters equal the in-memory ones.
TEST_F(TableObject, SharedTableWritesEachChangeAndRaisesTheCounters) {
  CreateTable("Areas");
  TDataTable& table = Open("Areas");
  const TChangeCounters before = table.ChangeCounters();
  EXPECT_EQ(AppendThroughTable(table, 5), 1);
  const TChangeCounters after = table.ChangeCounters();
  EXPECT_EQ(after.data, before.data + 1);
  EXPECT_EQ(after.index, before.index + 1);
  EXPECT_EQ(DiskCounter("Areas.DAT"), after.data);
  EXPECT_EQ(DiskCounter("Areas.IDX"), after.index);
  EXPECT_TRUE(table.Written());
}

// An exclusive table keeps appends in memory, raising the in-memory data counter once per append
// (two here) while the file stays byte-identical until the close writes it.
TEST_F(TableObject, ExclusiveTableKeepsChangesInMemoryUntilClose) {
  CreateTable("Areas");
  TDataTable& table = Open("Areas", true);
  const std::string before = ReadFileBytes(FilePath("Areas.DAT"));
  AppendThroughTable(table, 5);
  AppendThroughTable(table, 6);
  EXPECT_EQ(ReadFileBytes(FilePath("Areas.DAT")), before);
  EXPECT_EQ(table.ChangeCounters().data, DiskCounter("Areas.DAT") + 2) << "marked twice";
  Close(table);
  EXPECT_NE(ReadFileBytes(FilePath("Areas.DAT")), before);
  EXPECT_EQ(Open("Areas").DataFile().RecordCount(), 2);
}

// The journal (.JNL) is written before every file it protects; with a forced
// flush each of its writes reaches the device before the write it protects,
// each file is flushed after its writes, and the journal's commit mark last.
TEST_F(TableObject, WriteBackOrderAndDeviceFlushes) {
  // Without forcing, only writes occur, with a journal write before each file write and one at the
  // end. Either the force argument or the session's ForceBufferFlush setting adds a flush after
  // each journal write and after each file's writes, giving the flushed sequence.
  struct Case {
    bool force;
    bool force_buffer_flush;
    std::vector<std::string> expected;
  };
  // The journal's header goes out with the entries of the first write.
  const std::vector<std::string> flushed = {
      ".JNL W", ".JNL F", ".DAT W", ".JNL W", ".JNL F", ".DAT W", ".DAT F", ".JNL W", ".JNL F",
      ".IDX W", ".IDX F", ".JNL W", ".JNL F", ".BLB W", ".BLB F", ".JNL W", ".JNL F"};
  const Case cases[] = {
      {false,
       false,
       {".JNL W", ".DAT W", ".JNL W", ".DAT W", ".JNL W", ".IDX W", ".JNL W", ".BLB W", ".JNL W"}},
      {true, false, flushed},
      {false, true, flushed},
  };
  CreateTable("Memos", true);
  TDataTable& table = Open("Memos");
  for (const Case& c : cases) {
    session.SetForceBufferFlush(c.force_buffer_flush);
    OsCallLog log;
    // The second argument carries the case's force flag; the rest select every part of the table
    // to be written.
    table.WriteBack(false, c.force, true, true, true);
    EXPECT_EQ(log.Sequence({{TOsCall::kWrite, 'W'}, {TOsCall::kFlush, 'F'}}), c.expected);
    log.Clear();
    // Everything was written by the call above, so even a forced write-back finds nothing to do.
    table.WriteBack(true, true, false, false, false);
    EXPECT_TRUE(log.Sequence({{TOsCall::kWrite, 'W'}, {TOsCall::kFlush, 'F'}}).empty())
        << "nothing changed, nothing written";
  }
}

// The rollback pass runs first, so after both passes the file holds only the committed append. A
// rollback restores both the record count and the data counter; a commit brings the on-disk
// counter up to the in-memory one. After either ending, no transaction, transaction lock or write
// lock remains.
TEST_F(TableObject, RollbackDiscardsAndCommitWritesTheTransaction) {
  CreateTable("Event");
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    TDataTable& table = Open("Event");
    const std::int32_t records = table.DataFile().RecordCount();
    const std::int32_t disk_counter = DiskCounter("Event.DAT");
    directory.StartTransaction();
    EXPECT_TRUE(directory.InTransaction());
    EXPECT_TRUE(table.InTransactionState());
    EXPECT_TRUE(table.TransactionLockHeld());
    AppendThroughTable(table, 9);
    EXPECT_EQ(table.DataFile().RecordCount(), records + 1);
    EXPECT_EQ(DiskCounter("Event.DAT"), disk_counter) << "a transaction only marks";
    if (commit) {
      directory.Commit(false);
      EXPECT_EQ(DiskCounter("Event.DAT"), table.ChangeCounters().data);
      EXPECT_EQ(table.DataFile().RecordCount(), records + 1);
    } else {
      directory.Rollback();
      EXPECT_EQ(table.DataFile().RecordCount(), records);
      EXPECT_EQ(table.ChangeCounters().data, disk_counter);
    }
    EXPECT_FALSE(directory.InTransaction());
    EXPECT_FALSE(table.InTransactionState());
    EXPECT_FALSE(table.TransactionLockHeld());
    EXPECT_FALSE(table.WriteLockHeld());
    Close(table);
  }
  EXPECT_EQ(Open("Event").DataFile().RecordCount(), 1);
}

// A table opened inside a transaction stays listed and its files stay open after its last cursor
// closes. Because no cursor remains, an exclusive open still succeeds, and the commit then frees
// the object.
TEST_F(TableObject, TransactionHoldsATableUntilItEnds) {
  CreateTable("Event");
  directory.StartTransaction();
  TDataTable& table = Open("Event");
  EXPECT_TRUE(table.InTransactionState()) << "opened inside the transaction";
  Close(table);
  ASSERT_EQ(directory.Tables().size(), 1u);
  EXPECT_TRUE(table.DataFile().IsOpen());
  TDataTable* exclusive = nullptr;
  EXPECT_EQ(directory.OpenTable("Event", exclusive, true, false, false, false), 0)
      << "no cursor is open, only the transaction holds it";
  EXPECT_EQ(directory.CloseTable(exclusive, false), 0);
  directory.Commit(false);
  EXPECT_TRUE(directory.Tables().empty());
}

// A table that only the transaction still holds can be deleted even though the transaction
// appended to it; its files go and its object leaves the list. A table with an open cursor is
// still refused.
TEST_F(TableObject, ATableOnlyATransactionHoldsCanBeDeleted) {
  CreateTable("Event");
  CreateTable("Areas");
  directory.StartTransaction();
  TDataTable& table = Open("Event");
  AppendThroughTable(table, 1);
  Close(table);
  TDataTable& areas = Open("Areas");
  ASSERT_EQ(directory.Tables().size(), 2u);
  EXPECT_EQ(directory.DeleteTable("Areas", false), -TARN_OSEACCES) << "a cursor is open on it";
  EXPECT_EQ(directory.DeleteTable("Event", false), 0);
  for (const char* file : {"Event.DAT", "Event.IDX"}) {
    EXPECT_FALSE(std::filesystem::exists(FilePath(file))) << file;
  }
  EXPECT_EQ(directory.Tables().size(), 1u);
  Close(areas);
  directory.Commit(false);
  EXPECT_TRUE(directory.Tables().empty());
}

// Of two tables held only by the transaction, the one it changed cannot be renamed, while the
// unchanged one is renamed and its object dropped. After the commit, the changed table still shows
// its appended record.
TEST_F(TableObject, ATableOnlyATransactionHoldsIsRenamedUnlessTheTransactionChangedIt) {
  CreateTable("Event");
  CreateTable("Areas");
  directory.StartTransaction();
  TDataTable& event = Open("Event");
  AppendThroughTable(event, 1);
  Close(event);
  Close(Open("Areas"));
  ASSERT_EQ(directory.Tables().size(), 2u);
  EXPECT_EQ(directory.RenameTable("Event", "Log", false, false), -TARN_OSEACCES)
      << "the transaction's change would be cut off from its files";
  EXPECT_EQ(directory.RenameTable("Areas", "Zones", false, false), 0);
  EXPECT_TRUE(std::filesystem::exists(FilePath("Zones.DAT")));
  EXPECT_FALSE(std::filesystem::exists(FilePath("Areas.DAT")));
  EXPECT_EQ(directory.Tables().size(), 1u);
  directory.Commit(false);
  EXPECT_TRUE(directory.Tables().empty());
  TDataTable& reopened = Open("Event");
  EXPECT_EQ(reopened.DataFile().RecordCount(), 1) << "the committed change is there";
  Close(reopened);
}

TEST_F(TableObject, AFailedWriteBackAtCloseStillClosesAndFreesTheTable) {
  CreateTable("Areas");
  TDataTable& table = Open("Areas", true);
  AppendThroughTable(table, 3);
  {
    // Every write to the .DAT file fails with ENOSPC while this log exists, so the close's
    // write-back fails with TARN_WRITEERR; the scope ends the failure before the reopen.
    OsCallLog log({{TOsCall::kWrite, ".DAT", ENOSPC}});
    EXPECT_EQ(CodeOf([&] { directory.CloseTable(&table, false); }), TARN_WRITEERR);
  }
  // Even after the failed write-back, the table is closed and freed, and the appended record is
  // lost.
  EXPECT_TRUE(directory.Tables().empty());
  TDataTable& again = Open("Areas", true);
  EXPECT_EQ(again.DataFile().RecordCount(), 0) << "the unwritten record is gone with the close";
}

// Tables of the in-memory database live in memory files, found only with the memory flag. Their
// records survive a close and reopen in the same session, and they are deleted with the memory
// flag as well.
TEST_F(TableObject, TablesOfTheInMemoryDatabaseLiveInMemoryFiles) {
  TDataDirectory& memory = session.OpenDirectory("Memory", "");
  TDataTable* table = nullptr;
  ASSERT_EQ(memory.CreateTable("Scratch", table, SimpleDefinition(true), true), 0);
  ASSERT_EQ(memory.CloseTable(table, false), 0);
  EXPECT_TRUE(memory.TableExists("scratch", true));
  EXPECT_FALSE(memory.TableExists("Scratch", false));
  ASSERT_EQ(memory.OpenTable("Scratch", table, false, false, true, false), 0);
  EXPECT_TRUE(table->InMemory());
  EXPECT_EQ(AppendThroughTable(*table, 1), 1);
  // RecordLock reports no outside change, yet still marks record 1 as locked.
  EXPECT_FALSE(table->RecordLock(1)) << "no change since the append";
  EXPECT_TRUE(table->RecordLocks().Test(1));
  ASSERT_EQ(memory.CloseTable(table, false), 0);
  ASSERT_EQ(memory.OpenTable("Scratch", table, false, false, true, false), 0);
  EXPECT_EQ(table->DataFile().RecordCount(), 1);
  ASSERT_EQ(memory.CloseTable(table, false), 0);
  EXPECT_EQ(memory.DeleteTable("Scratch", true), 0);
  EXPECT_FALSE(memory.TableExists("Scratch", true));
}

// On an exclusive table every lock call returns false, and no lock or unlock reaches the OS, nor
// do unlocks of locks never taken. No lock state is recorded either.
TEST_F(TableObject, ExclusiveTableTakesNoLocks) {
  CreateTable("Areas", true);
  TDataTable& table = Open("Areas", true);
  OsCallLog log;
  EXPECT_FALSE(table.ReadLock());
  EXPECT_FALSE(table.WriteLock());
  EXPECT_FALSE(table.RecordLock(1));
  EXPECT_FALSE(table.LockRecordForCursor(1));
  table.UnlockRecordForCursor(1);
  table.RecordUnlock(1);
  table.WriteUnlock();
  table.ReadUnlock();
  EXPECT_EQ(log.Locks(), 0);
  EXPECT_EQ(log.Unlocks(), 0);
  EXPECT_FALSE(table.ReadLockHeld());
  EXPECT_FALSE(table.WriteLockHeld());
  EXPECT_TRUE(table.RecordLocks().IsEmpty());
}

// Files without write permission open read-only and without locking. Lock calls then make no OS
// lock or unlock calls, and a write-back with every flag set makes no write call.
TEST_F(TableObject, FilesWithoutWritePermissionOpenReadOnlyWithoutLocks) {
  CreateTable("Priorities", true);
  for (const char* file : {"Priorities.DAT", "Priorities.IDX", "Priorities.BLB"}) {
    ASSERT_EQ(chmod(FilePath(file).c_str(), 0444), 0);
  }
  TDataTable& table = Open("Priorities");
  EXPECT_TRUE(table.ReadOnly());
  EXPECT_TRUE(table.NoLocking());
  OsCallLog log;
  EXPECT_FALSE(table.ReadLock());
  EXPECT_FALSE(table.WriteLock());
  EXPECT_FALSE(table.RecordLock(1));
  table.RecordUnlock(1);
  table.WriteBack(true, true, true, true, true);
  table.WriteUnlock();
  EXPECT_EQ(log.Locks(), 0);
  EXPECT_EQ(log.Unlocks(), 0);
  EXPECT_EQ(log.Count(TOsCall::kWrite), 0);
  Close(table);
}

}  // namespace
}  // namespace tarn::test
