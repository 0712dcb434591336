// The lock protocol inside one process: where the lock bytes lie (checked by
// a peer process), the attempt bounds and waits, every failure with its code
// and context and with no lock left behind, the guards, and two directory
// objects of one process conflicting exactly like two processes.
#include <fstream>
#include <functional>
#include <memory>

#include "engine/storage/data_file_format.h"
#include "engine/table/lock_layout.h"
#include "engine/table/table_brackets.h"
#include "tests/core/core_fixture.h"
#include "tests/support/peer_process.h"

namespace tarn::test {
namespace {

// The fixture creates Memos with its blob file and opens one cursor on it. A peer process inspects
// the lock bytes from outside, as another process would.
class LockProtocol : public CoreFixture {
 protected:
  void SetUp() override {
    CreateTable("Memos", true);
    table = &Open("Memos");
  }
  // Asks the peer for the state of all Memos lock bytes. It answers "free", or names a busy file
  // such as "busy .BLB".
  std::string Probe() { return peer.Call("core_probe " + dir.Path() + " Memos"); }
  // "free" or "busy" for bytes of one of the table's files, seen by the peer.
  std::string Bytes(const char* extension, std::int64_t offset, std::int64_t length = 1) {
    // The peer is given the file's full path, an offset and a length, and tries to lock that
    // range.
    return peer.Call("core_trylock " + FilePath(std::string("Memos") + extension) + " " +
                     std::to_string(offset) + " " + std::to_string(length));
  }
  // Every engine error raised here must name the Memos table and the scratch directory.
  void ExpectContext(const ETarnEngineError& error) {
    EXPECT_EQ(error.ErrorTable(), "Memos");
    EXPECT_EQ(error.ErrorDatabase(), dir.Path());
  }

  PeerProcess peer;
  TDataTable* table = nullptr;
};

TEST_F(LockProtocol, LockBytesLieWhereTheLayoutSays) {
  struct Byte {
    const char* extension;
    std::int64_t offset;
    std::int64_t length;
    const char* expected;
  };
  struct Case {
    const char* name;
    std::function<void(TDataTable&)> take;
    std::function<std::vector<Byte>(const TDataTable&)> bytes;
    std::function<void(TDataTable&)> release;
  };
  const Case cases[] = {
      {"read lock", [](TDataTable& t) { t.ReadLock(); },
       [](const TDataTable& t) {
         // The read slots come from the slot numbers the table itself drew. The expected bytes
         // therefore follow whichever slot was used in this run.
         const std::int64_t index_slot = lck::ReadSlotOffset(t.ReadSlotIndex());
         const std::int64_t blob_slot = lck::ReadSlotOffset(t.ReadSlotBlob());
         return std::vector<Byte>{
             {".IDX", index_slot, 1, "busy"},
             {".BLB", blob_slot, 1, "busy"},
             {".IDX", lck::kWriteRangeOffset, lck::kWriteRangeLength, "busy"},
             {".DAT", lck::kDataWriteByte, 1, "free"},
         };
       },
       [](TDataTable& t) { t.ReadUnlock(); }},
      {"write lock", [](TDataTable& t) { t.WriteLock(); },
       [](const TDataTable&) {
         // The busy entries are the write-lock bytes in each file. The neighbouring offsets are
         // listed as free so that a range shifted by one byte fails.
         return std::vector<Byte>{
             {".DAT", 4294967295, 1, "busy"},     {".DAT", 4294967294, 1, "free"},
             {".IDX", 4294901759, 1, "busy"},     {".IDX", 4294967294, 1, "busy"},
             {".IDX", 4294901758, 1, "free"},     {".IDX", 4294967295, 1, "free"},
             {".BLB", 4294901759, 65536, "busy"}, {".BLB", 4294901758, 1, "free"},
         };
       },
       [](TDataTable& t) { t.WriteUnlock(); }},
      {"record lock 7",
       [](TDataTable& t) {
         // RecordLock also leaves a read lock. It is released here so that only the record byte
         // remains for the checks.
         t.RecordLock(7);
         t.ReadUnlock();
       },
       [](const TDataTable&) {
         // Only record 7's byte is busy. Records 6 and 8 and the write byte must stay free.
         return std::vector<Byte>{
             {".DAT", 4294967287, 1, "busy"},
             {".DAT", 4294967286, 1, "free"},
             {".DAT", 4294967288, 1, "free"},
             {".DAT", 4294967295, 1, "free"},
         };
       },
       [](TDataTable& t) { t.RecordUnlock(7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.take(*table);
    for (const Byte& b : c.bytes(*table)) {
      EXPECT_EQ(Bytes(b.extension, b.offset, b.length), b.expected)
          << b.extension << " at " << b.offset;
    }
    c.release(*table);
    // After each release the whole table must look free to the peer before the next lock kind is
    // tried.
    EXPECT_EQ(Probe(), "free");
  }
}

TEST_F(LockProtocol, TableLocksGiveUpAfter32767AttemptsAndLeaveNothingHeld) {
  struct Run {
    const char* name;
    const char* failing_extension;
    int data_byte_attempts;  // lock calls on the data file
    std::function<void()> lock;
  };
  const Run runs[] = {
      {"read lock, index slot", ".IDX", 0, [&] { table->ReadLock(); }},
      {"read lock, blob slot", ".BLB", 0, [&] { table->ReadLock(); }},
      {"query read lock, blob slot", ".BLB", 0, [&] { table->QueryReadLock(); }},
      {"write lock, data byte", ".DAT", lck::kMaxLockAttempts, [&] { table->WriteLock(); }},
      {"write lock, index range", ".IDX", 1, [&] { table->WriteLock(); }},
      {"write lock, blob range", ".BLB", 1, [&] { table->WriteLock(); }},
      {"transaction lock", ".DAT", lck::kMaxLockAttempts, [&] { directory.StartTransaction(); }},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    ETarnEngineError error(TARN_NONE, {}, 0, 0);
    {
      // The fault and the wait recorder live only inside this scope. The Probe calls after it
      // therefore run with no injected faults.
      OsCallLog log({{TOsCall::kLock, run.failing_extension, EAGAIN}});
      LockWaitRecorder waits;
      error = ErrorOf(run.lock);
      // The failing file sees exactly the attempt limit. The data file sees 0 lock calls for read
      // locks, and 1 for a write lock whose later index or blob range fails.
      EXPECT_EQ(log.Locks(run.failing_extension), lck::kMaxLockAttempts);
      EXPECT_EQ(log.Locks(".DAT"), std::string(run.failing_extension) == ".DAT"
                                       ? lck::kMaxLockAttempts
                                       : run.data_byte_attempts);
      // Attempts are separated by waits of 3 ms, with none after the last. For 32767 attempts that
      // gives 32766 waits.
      EXPECT_EQ(waits.Waits(), std::vector<std::uint32_t>(lck::kMaxLockAttempts - 1, 3));
    }
    EXPECT_EQ(error.ErrorCode(), TARN_LOCKTIMEOUT);
    ExpectContext(error);
    // After the timeout no lock flag is set, no transaction has begun, and the peer finds every
    // byte free.
    EXPECT_FALSE(table->ReadLockHeld());
    EXPECT_FALSE(table->QueryReadLockHeld());
    EXPECT_FALSE(table->WriteLockHeld());
    EXPECT_FALSE(table->TransactionLockHeld());
    EXPECT_FALSE(table->InTransactionState());
    EXPECT_FALSE(directory.InTransaction());
    EXPECT_EQ(Probe(), "free");
  }
}

// Each release fails once with EIO. Read and record unlocks report TARN_UNLOCKFAILED, while a
// write unlock reports TARN_LOCKTIMEOUT.
TEST_F(LockProtocol, FailedReleasesAreReportedAndRetried) {
  struct Case {
    const char* name;
    const char* extension;
    TErrorCode code;
    std::function<void()> take;
    std::function<void()> release;
    std::function<bool()> held;
  };
  const Case cases[] = {
      {"read unlock", ".IDX", TARN_UNLOCKFAILED, [&] { table->ReadLock(); },
       [&] { table->ReadUnlock(); }, [&] { return table->ReadLockHeld(); }},
      {"write unlock", ".IDX", TARN_LOCKTIMEOUT, [&] { table->WriteLock(); },
       [&] { table->WriteUnlock(); }, [&] { return table->WriteLockHeld(); }},
      {"record unlock", ".DAT", TARN_UNLOCKFAILED,
       [&] {
         table->RecordLock(3);
         table->ReadUnlock();
       },
       [&] { table->RecordUnlock(3); }, [&] { return table->RecordLocks().Test(3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.take();
    {
      OsCallLog log({{TOsCall::kUnlock, c.extension, EIO}});
      const ETarnEngineError error = ErrorOf(c.release);
      EXPECT_EQ(error.ErrorCode(), c.code);
      ExpectContext(error);
    }
    // After the failed release the lock is still recorded as held and the peer still sees it busy.
    // Calling the release again without the fault then frees everything.
    EXPECT_TRUE(c.held()) << "the part that stayed locked is still recorded";
    EXPECT_NE(Probe(), "free");
    c.release();
    EXPECT_FALSE(c.held());
    EXPECT_EQ(Probe(), "free");
  }
}

TEST_F(LockProtocol, ClosingTheTableReleasesWhatAFailedUnlockLeft) {
  table->WriteLock();
  {
    OsCallLog log({{TOsCall::kUnlock, ".BLB", EIO}});
    // The blob range alone fails to unlock, so the peer reports only ".BLB" as busy. Closing the
    // table releases that leftover range.
    EXPECT_EQ(CodeOf([&] { table->WriteUnlock(); }), TARN_LOCKTIMEOUT);
  }
  EXPECT_EQ(Probe(), "busy .BLB");
  Close(*table);
  EXPECT_EQ(Probe(), "free");
}

TEST_F(LockProtocol, ADamagedHeaderFoundAfterALockReleasesTheLock) {
  const std::function<void(TDataTable&)> locks[] = {
      [](TDataTable& t) { t.ReadLock(); },
      [](TDataTable& t) { t.WriteLock(); },
      [](TDataTable& t) { t.RecordLock(1); },
  };
  // Another writer's header with a new change counter and an impossible
  // field count.
  std::string bytes = ReadFileBytes(FilePath("Memos.DAT"));
  // Only the header bytes are written back, so the rest of the file stays as it was created.
  ASSERT_GT(bytes.size(), dat::kHeaderSize);
  bytes[dat::kHdrChangeCounter] = static_cast<char>(bytes[dat::kHdrChangeCounter] + 7);
  bytes[dat::kHdrFieldCount] = static_cast<char>(0xE7);
  bytes[dat::kHdrFieldCount + 1] = static_cast<char>(0x03);
  {
    std::fstream file(FilePath("Memos.DAT"), std::ios::in | std::ios::out | std::ios::binary);
    file.write(bytes.data(), dat::kHeaderSize);
  }
  // Each lock kind finds the damaged header and raises TARN_HEADERCORRUPT. It must release
  // whatever it took before raising.
  for (const auto& lock : locks) {
    const ETarnEngineError error = ErrorOf([&] { lock(*table); });
    EXPECT_EQ(error.ErrorCode(), TARN_HEADERCORRUPT);
    ExpectContext(error);
    EXPECT_FALSE(table->ReadLockHeld());
    EXPECT_FALSE(table->WriteLockHeld());
    EXPECT_TRUE(table->RecordLocks().IsEmpty());
    EXPECT_EQ(Probe(), "free");
  }
}

// Zero and negative record numbers are refused, as are unlocks of records that are not held. None
// of the refusals may leave a read lock or a record lock behind.
TEST_F(LockProtocol, BadRecordNumbersAndRecordsNotHeld) {
  struct Case {
    const char* name;
    std::function<void(TDataTable&)> call;
    TErrorCode code;
  };
  const Case cases[] = {
      {"lock 0", [](TDataTable& t) { t.RecordLock(0); }, TARN_RECLOCKFAILED},
      {"lock -1", [](TDataTable& t) { t.RecordLock(-1); }, TARN_RECLOCKFAILED},
      {"cursor lock 0", [](TDataTable& t) { t.LockRecordForCursor(0); }, TARN_RECLOCKFAILED},
      {"unlock 0", [](TDataTable& t) { t.RecordUnlock(0); }, TARN_UNLOCKFAILED},
      {"unlock -5", [](TDataTable& t) { t.RecordUnlock(-5); }, TARN_UNLOCKFAILED},
      {"unlock a record not locked", [](TDataTable& t) { t.RecordUnlock(4); }, TARN_UNLOCKFAILED},
      {"release sets", [](TDataTable& t) { t.UnlockRecordForCursor(9); }, TARN_UNLOCKFAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ETarnEngineError error = ErrorOf([&] { c.call(*table); });
    EXPECT_EQ(error.ErrorCode(), c.code);
    ExpectContext(error);
    EXPECT_FALSE(table->ReadLockHeld());
    EXPECT_TRUE(table->RecordLocks().IsEmpty());
    EXPECT_EQ(Probe(), "free");
  }
}

TEST_F(LockProtocol, ASecondCursorOfTheObjectIsRefusedAtOnce) {
  // The first cursor lock on record 2 succeeds, and its read lock is dropped at once.
  ASSERT_FALSE(table->LockRecordForCursor(2));
  table->ReadUnlock();
  {
    OsCallLog log;
    LockWaitRecorder waits;
    // A second cursor lock of the same record on the same object is refused from the object's own
    // records. It makes no OS lock call and no wait.
    EXPECT_EQ(CodeOf([&] { table->LockRecordForCursor(2); }), TARN_RECLOCKFAILED);
    EXPECT_EQ(log.Locks(), 0);
    EXPECT_TRUE(waits.Waits().empty());
  }
  table->UnlockRecordForCursor(2);
  // After the unlock the record can be locked and unlocked again.
  EXPECT_TRUE(table->CursorLocks().IsEmpty());
  EXPECT_EQ(Probe(), "free");
  table->LockRecordForCursor(2);
  table->UnlockRecordForCursor(2);
}

TEST_F(LockProtocol, RecordLockLeavesTheReadLockToTheBracketUnlessStrict) {
  // In lazy mode the bracket takes no read lock, but the record lock guard takes one anyway. In
  // both modes, leaving the scope drops the read lock and the record lock.
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "lazy");
    // The session flag is set to match the bracket's argument, so both parts run in the same mode.
    session.SetStrictChangeDetection(strict);
    {
      TReadBracket bracket(*table, strict);
      EXPECT_EQ(table->ReadLockHeld(), strict);
      TRecordLockGuard record(*table, 5);
      EXPECT_TRUE(table->ReadLockHeld());
      EXPECT_TRUE(table->RecordLocks().Test(5));
    }
    EXPECT_FALSE(table->ReadLockHeld());
    EXPECT_TRUE(table->RecordLocks().IsEmpty());
    EXPECT_TRUE(table->CursorLocks().IsEmpty());
    EXPECT_EQ(Probe(), "free");
  }
}

TEST_F(LockProtocol, GuardsReleaseOnEveryExitPath) {
  // The exception leaves through both guards. Afterwards the write lock and the record lock must
  // both be gone.
  try {
    TWriteBracket write(*table);
    TRecordLockGuard record(*table, 1);
    ASSERT_TRUE(table->WriteLockHeld());
    ASSERT_TRUE(table->RecordLocks().Test(1));
    throw std::runtime_error("the operation failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(table->WriteLockHeld());
  EXPECT_TRUE(table->RecordLocks().IsEmpty());
  EXPECT_EQ(Probe(), "free");

  // A read lock taken before a nested bracket survives the bracket.
  table->ReadLock();
  { TReadBracket nested(*table, true); }
  EXPECT_TRUE(table->ReadLockHeld()) << "a bracket keeps a lock held before it began";
  table->ReadUnlock();

  {
    // Keep hands the record lock over to the caller. The read lock that came with it is dropped
    // separately, and UnlockRecordForCursor releases the record byte.
    TRecordLockGuard kept(*table, 8);
    kept.Keep();
  }
  table->ReadUnlock();
  EXPECT_TRUE(table->RecordLocks().Test(8)) << "a kept record lock outlives its guard";
  EXPECT_EQ(Bytes(".DAT", lck::RecordLockOffset(8)), "busy");
  table->UnlockRecordForCursor(8);
  EXPECT_EQ(Probe(), "free");
}

// Upgrading its own read lock needs no wait, and the read lock is no longer held once the write
// lock is.
TEST_F(LockProtocol, WriteLockTakesOverTheObjectsOwnReadLock) {
  table->ReadLock();
  LockWaitRecorder waits;
  table->WriteLock();
  EXPECT_TRUE(waits.Waits().empty());
  EXPECT_FALSE(table->ReadLockHeld());
  EXPECT_FALSE(table->ReadLock()) << "the read lock is skipped while the write lock is held";
  table->WriteUnlock();
  EXPECT_EQ(Probe(), "free");
}

TEST_F(LockProtocol, RecordUnlockInsideATransactionIsDeferred) {
  // Inside a transaction RecordUnlock only defers the release: the lock stays held and is listed
  // among the transaction locks. Rollback releases both.
  directory.StartTransaction();
  table->RecordLock(6);
  table->RecordUnlock(6);
  EXPECT_TRUE(table->RecordLocks().Test(6));
  EXPECT_TRUE(table->TransactionLocks().Test(6));
  EXPECT_FALSE(table->RecordLock(6)) << "already held inside the transaction";
  directory.Rollback();
  EXPECT_TRUE(table->RecordLocks().IsEmpty());
  EXPECT_TRUE(table->TransactionLocks().IsEmpty());
  EXPECT_EQ(Probe(), "free");
}

// Two directory objects of one process: either two sessions on the same path
// (one shared file, conflicts inside the process) or two spellings of the
// path (two descriptors, conflicts in the operating system).
class TwoDirectories : public ::testing::TestWithParam<bool> {
 protected:
  // With the parameter true, the second directory comes from another session on the same path.
  // With it false, it comes from the same session under the spelling "./". Each directory opens
  // one cursor on Request.
  void SetUp() override {
    other_session = std::make_unique<TDataSession>();
    first = &session.OpenDirectory("", dir.Path());
    second = GetParam() ? &other_session->OpenDirectory("", dir.Path())
                        : &session.OpenDirectory("", dir.Path() + "./");
    ASSERT_NE(first, second);
    TDataTable* created = nullptr;
    ASSERT_EQ(first->CreateTable("Request", created, SimpleDefinition(true)), 0);
    ASSERT_EQ(first->CloseTable(created, false), 0);
    ASSERT_EQ(first->OpenTable("Request", a, false, false, false, false), 0);
    ASSERT_EQ(second->OpenTable("Request", b, false, false, false, false), 0);
    ASSERT_NE(a, b);
    session.SetLockRetryCount(0);
    other_session->SetLockRetryCount(0);
  }
  void TearDown() override {
    // Only the cursors still open are closed, since AnExclusiveOpenKeepsTheOtherOut closes and
    // clears both cursors itself.
    if (a != nullptr) first->CloseTable(a, false);
    if (b != nullptr) second->CloseTable(b, false);
  }

  ScratchDir dir;
  TDataSession session;
  std::unique_ptr<TDataSession> other_session;
  TDataDirectory* first = nullptr;
  TDataDirectory* second = nullptr;
  TDataTable* a = nullptr;
  TDataTable* b = nullptr;
};

TEST_P(TwoDirectories, RecordLocksConflict) {
  // A's record lock makes B's lock of the same record fail. Once A unlocks it, B gets the record.
  a->RecordLock(1);
  a->ReadUnlock();
  EXPECT_EQ(CodeOf([&] { b->RecordLock(1); }), TARN_RECLOCKFAILED);
  a->RecordUnlock(1);
  EXPECT_FALSE(b->RecordLock(1));
  b->ReadUnlock();
  b->RecordUnlock(1);
}

TEST_P(TwoDirectories, AWriterBlocksReadersUntilItReleases) {
  a->WriteLock();
  // The writer is released from inside the third wait. The reader therefore succeeds after exactly
  // three waits of 3 ms.
  LockWaitRecorder waits([&](int wait) {
    if (wait == 3) a->WriteUnlock();
  });
  b->ReadLock();
  EXPECT_EQ(waits.Waits(), (std::vector<std::uint32_t>{3, 3, 3}));
  EXPECT_TRUE(b->ReadLockHeld());
  b->ReadUnlock();
}

TEST_P(TwoDirectories, AReaderBlocksWritersUntilItReleases) {
  b->ReadLock();
  // The reader is released at the second wait, so the writer gets its lock after two waits.
  LockWaitRecorder waits([&](int wait) {
    if (wait == 2) b->ReadUnlock();
  });
  a->WriteLock();
  EXPECT_EQ(waits.Waits().size(), 2u);
  EXPECT_TRUE(a->WriteLockHeld());
  a->WriteUnlock();
}

TEST_P(TwoDirectories, ReadersDoNotBlockEachOther) {
  LockWaitRecorder waits;
  a->ReadLock();
  b->ReadLock();
  EXPECT_TRUE(a->ReadLockHeld());
  EXPECT_TRUE(b->ReadLockHeld());
  EXPECT_LE(waits.Waits().size(), 1u) << "only an equal slot is drawn again";
  a->ReadUnlock();
  b->ReadUnlock();
}

TEST_P(TwoDirectories, AnExclusiveOpenKeepsTheOtherOut) {
  // Both cursors are closed and the first reopens exclusively. The second open is refused with
  // TARN_OSEACCES and leaves no table in the second directory.
  second->CloseTable(b, false);
  b = nullptr;
  first->CloseTable(a, false);
  a = nullptr;
  ASSERT_EQ(first->OpenTable("Request", a, true, false, false, false), 0);
  TDataTable* refused = nullptr;
  EXPECT_EQ(CodeOf([&] { second->OpenTable("Request", refused, false, false, false, false); }),
            TARN_OSEACCES);
  EXPECT_EQ(refused, nullptr);
  EXPECT_TRUE(second->Tables().empty());
}

// The instances are named after the parameter: TwoSessions for true and TwoSpellings for false.
INSTANTIATE_TEST_SUITE_P(Core, TwoDirectories, ::testing::Values(true, false),
                         [](const auto& info) {
                           return info.param ? std::string("TwoSessions")
                                             : std::string("TwoSpellings");
                         });

}  // namespace
}  // namespace tarn::test
