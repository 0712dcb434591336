// Two workstations on one directory: this process and a peer process, which
// share nothing but the table files.
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "engine/table/lock_layout.h"
#include "tests/core/core_fixture.h"
#include "tests/support/peer_process.h"

namespace tarn::test {
namespace {

// Each test starts with a Request table; its second creation flag gives it a .BLB file, which the
// probe replies below expect. The peer must answer "ok" to its settings command, or the fixture
// stops before the test body runs.
class TwoProcesses : public CoreFixture {
 protected:
  void SetUp() override {
    CreateTable("Request", true);
    ASSERT_EQ(peer.Call("core_settings 0 1"), "ok");
  }
  // The mode word is appended after the table name. With the default empty mode the command simply
  // ends in a space; one test passes "exclusive".
  std::string PeerOpen(const char* mode = "") {
    return peer.Call("core_open " + dir.Path() + " Request " + mode);
  }
  // The peer replies "free" when it can take every lock on the table's files, or "busy" followed
  // by the files it could not lock. Tests end with "free" to show that all our locks were
  // released.
  std::string Probe() { return peer.Call("core_probe " + dir.Path() + " Request"); }
  // The peer tries a one-byte lock on Request.DAT at the given offset and answers "busy" or
  // "free".
  std::string DataByte(std::int64_t offset) {
    return peer.Call("core_trylock " + FilePath("Request.DAT") + " " + std::to_string(offset) +
                     " 1");
  }
  // The peer's in-memory counters "data index blob".
  std::string PeerCounters() {
    const std::string reply = peer.Call("core_counters Request");
    // The reply is trimmed only when it starts with "ok ". Any other reply is returned whole, so
    // an error reply shows up in the failed comparison.
    return reply.rfind("ok ", 0) == 0 ? reply.substr(3) : reply;
  }
  // Formats the counters in the same "data index blob" order as PeerCounters, so the two sides
  // compare as strings.
  static std::string Text(const TChangeCounters& c) {
    return std::to_string(c.data) + " " + std::to_string(c.index) + " " + std::to_string(c.blob);
  }

  PeerProcess peer;
};

// Record 2 is locked by the peer, so RecordLock must fail for every retry count. It tries the
// record byte retries + 1 times and waits once between each pair of tries. With 3 retries and a
// wait of 7 that is 4 lock calls on .DAT and waits {7, 7, 7}; with 0 retries it is one try and no
// wait. A failed attempt must leave neither a read lock nor a record lock behind.
TEST_F(TwoProcesses, ALockedRecordIsRefusedAfterTheRetries) {
  struct Case {
    std::uint8_t retries;
    std::uint16_t wait;
  };
  const Case cases[] = {{0, 7}, {3, 7}};
  ASSERT_EQ(PeerOpen(), "ok");
  // The peer's lock on record 2 must be in place before our table is opened.
  ASSERT_EQ(peer.Call("core_reclock Request 2"), "ok 0");
  TDataTable& table = Open("Request");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "LockRetryCount " << int{c.retries});
    session.SetLockRetryCount(c.retries);
    session.SetLockWaitTime(c.wait);
    bool read_lock_held_while_waiting = false;
    OsCallLog log;
    // Runs at each wait and records whether our read lock was held during it, which must never
    // happen.
    LockWaitRecorder waits([&](int) { read_lock_held_while_waiting |= table.ReadLockHeld(); });
    const ETarnEngineError error = ErrorOf([&] { table.RecordLock(2); });
    EXPECT_EQ(error.ErrorCode(), TARN_RECLOCKFAILED);
    EXPECT_EQ(error.ErrorTable(), "Request");
    EXPECT_EQ(error.ErrorDatabase(), dir.Path());
    EXPECT_EQ(log.Locks(".DAT"), c.retries + 1) << "tries of the record byte";
    EXPECT_EQ(waits.Waits(), std::vector<std::uint32_t>(c.retries, c.wait));
    EXPECT_FALSE(read_lock_held_while_waiting);
    EXPECT_FALSE(table.ReadLockHeld());
    EXPECT_FALSE(table.RecordLocks().Test(2));
  }
  Close(table);
  // The peer releases record 2 only after our table is closed, so Probe checks that neither side
  // leaves a lock.
  ASSERT_EQ(peer.Call("core_recunlock Request 2"), "ok");
  EXPECT_EQ(Probe(), "free");
}

// The peer releases record 4 when the wait callback receives 2. The third try therefore succeeds:
// three lock calls on .DAT, two waits, and the record byte is then held by us.
TEST_F(TwoProcesses, ARecordLockSucceedsWhenTheHolderReleasesMeanwhile) {
  ASSERT_EQ(PeerOpen(), "ok");
  ASSERT_EQ(peer.Call("core_reclock Request 4"), "ok 0");
  TDataTable& table = Open("Request");
  session.SetLockRetryCount(5);
  OsCallLog log;
  LockWaitRecorder waits([&](int wait) {
    if (wait == 2) {
      EXPECT_EQ(peer.Call("core_recunlock Request 4"), "ok");
    }
  });
  table.RecordLock(4);
  EXPECT_EQ(log.Locks(".DAT"), 3);
  EXPECT_EQ(waits.Waits().size(), 2u);
  EXPECT_TRUE(table.RecordLocks().Test(4));
  // Record 4's byte in the data file is now held by this process, so the peer cannot lock it.
  EXPECT_EQ(DataByte(lck::RecordLockOffset(4)), "busy");
  // A successful RecordLock leaves a read lock held, and the caller must release it as well as the
  // record.
  table.ReadUnlock();
  table.RecordUnlock(4);
  EXPECT_EQ(Probe(), "free");
}

// While the peer holds the write lock, both our read lock and our write lock keep waiting. The
// peer releases when the callback receives 3, so exactly three waits of 3 are recorded before the
// lock succeeds.
TEST_F(TwoProcesses, AWriterBlocksReadersAndWritersUntilItReleases) {
  struct Case {
    const char* name;
    std::function<void(TDataTable&)> lock;
    std::function<void(TDataTable&)> unlock;
  };
  const Case cases[] = {
      {"reader", [](TDataTable& t) { t.ReadLock(); }, [](TDataTable& t) { t.ReadUnlock(); }},
      {"writer", [](TDataTable& t) { t.WriteLock(); }, [](TDataTable& t) { t.WriteUnlock(); }},
  };
  ASSERT_EQ(PeerOpen(), "ok");
  TDataTable& table = Open("Request");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The peer takes the write lock again for each case, because the previous case ended with its
    // release.
    ASSERT_EQ(peer.Call("core_writelock Request"), "ok 0");
    LockWaitRecorder waits([&](int wait) {
      if (wait == 3) {
        EXPECT_EQ(peer.Call("core_writeunlock Request"), "ok");
      }
    });
    c.lock(table);
    EXPECT_EQ(waits.Waits(), (std::vector<std::uint32_t>{3, 3, 3}));
    c.unlock(table);
  }
  EXPECT_EQ(Probe(), "free");
}

// The peer's read lock lets our read lock through with at most one wait. Both read locks keep the
// peer from locking the write range of the index file.
TEST_F(TwoProcesses, ReadersDoNotBlockEachOtherButExcludeWriters) {
  ASSERT_EQ(PeerOpen(), "ok");
  ASSERT_EQ(peer.Call("core_readlock Request"), "ok 0");
  TDataTable& table = Open("Request");
  LockWaitRecorder waits;
  table.ReadLock();
  EXPECT_LE(waits.Waits().size(), 1u) << "only an equal slot is drawn again";
  EXPECT_EQ(peer.Call("core_trylock " + FilePath("Request.IDX") + " " +
                      std::to_string(lck::kWriteRangeOffset) + " " +
                      std::to_string(lck::kWriteRangeLength)),
            "busy");
  ASSERT_EQ(peer.Call("core_readunlock Request"), "ok");
  // After the peer drops its read lock, the only locks left on the files are ours.
  EXPECT_EQ(Probe(), "busy .IDX .BLB") << "our own read slots";
  table.ReadUnlock();
  EXPECT_EQ(Probe(), "free");
}

// The peer appends a record, and we see nothing until our next lock. Whichever lock is taken, it
// returns true and loads the peer's counters and record count. Repeating the same lock returns
// false, because the counters have not moved since.
TEST_F(TwoProcesses, AChangeIsSeenAtTheNextLockBecauseTheCountersMoved) {
  struct Case {
    const char* name;
    std::function<bool(TDataTable&)> lock;
    std::function<void(TDataTable&)> unlock;
  };
  const Case cases[] = {
      {"read lock", [](TDataTable& t) { return t.ReadLock(); },
       [](TDataTable& t) { t.ReadUnlock(); }},
      {"write lock", [](TDataTable& t) { return t.WriteLock(); },
       [](TDataTable& t) { t.WriteUnlock(); }},
      {"record lock",
       [](TDataTable& t) {
         // RecordLock also takes a read lock; releasing it here makes this case end in the same
         // state as the others.
         const bool changed = t.RecordLock(1);
         t.ReadUnlock();
         return changed;
       },
       [](TDataTable& t) { t.RecordUnlock(1); }},
  };
  ASSERT_EQ(PeerOpen(), "ok");
  TDataTable& table = Open("Request");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TChangeCounters before = table.ChangeCounters();
    const std::int32_t records = table.DataFile().RecordCount();
    // The peer's reply carries the new record count, one more than ours before the append.
    ASSERT_EQ(peer.Call("core_append Request 42"), "ok " + std::to_string(records + 1));
    EXPECT_EQ(table.ChangeCounters(), before) << "nothing is seen before a lock";
    EXPECT_TRUE(c.lock(table));
    EXPECT_EQ(Text(table.ChangeCounters()), PeerCounters());
    EXPECT_EQ(table.ChangeCounters().data, before.data + 1);
    EXPECT_EQ(table.ChangeCounters().index, before.index + 1);
    EXPECT_EQ(table.DataFile().RecordCount(), records + 1);
    c.unlock(table);
    EXPECT_FALSE(c.lock(table)) << "no change since the last lock";
    c.unlock(table);
  }
  EXPECT_EQ(Probe(), "free");
}

// Inside a transaction, RecordUnlock keeps record 1 locked toward the peer. Only commit or
// rollback frees it, together with the transaction lock on the data file's write byte. Both
// endings are checked in turn.
TEST_F(TwoProcesses, ARecordUnlockedInATransactionStaysLockedUntilItEnds) {
  ASSERT_EQ(PeerOpen(), "ok");
  TDataTable& table = Open("Request");
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    directory.StartTransaction();
    EXPECT_EQ(DataByte(lck::kDataWriteByte), "busy") << "the transaction lock";
    table.RecordLock(1);
    table.RecordUnlock(1);
    // The peer gets the record-lock failure code, because the unlock has not reached the file yet.
    EXPECT_EQ(peer.Call("core_reclock Request 1"), "error " + std::to_string(TARN_RECLOCKFAILED));
    if (commit) {
      directory.Commit(false);
    } else {
      directory.Rollback();
    }
    EXPECT_EQ(DataByte(lck::kDataWriteByte), "free");
    EXPECT_EQ(peer.Call("core_reclock Request 1"), "ok 0");
    EXPECT_EQ(peer.Call("core_recunlock Request 1"), "ok");
  }
  EXPECT_EQ(Probe(), "free");
}

// Our exclusive open denies the peer both the open and even opening the files for a probe. After
// our close, the roles reverse: the peer's ordinary open refuses our exclusive open with
// TARN_OSEACCES, and the refused open leaves no table object behind.
TEST_F(TwoProcesses, AnExclusiveOpenKeepsEveryOtherProcessOut) {
  const std::string denied = "error " + std::to_string(TARN_OSEACCES);
  TDataTable& table = Open("Request", true);
  EXPECT_EQ(PeerOpen(), denied);
  EXPECT_EQ(Probe(), denied) << "not even the files can be opened";
  Close(table);
  ASSERT_EQ(PeerOpen(), "ok");
  TDataTable* refused = nullptr;
  EXPECT_EQ(CodeOf([&] { directory.OpenTable("Request", refused, true, false, false, false); }),
            TARN_OSEACCES);
  EXPECT_TRUE(directory.Tables().empty());
  EXPECT_EQ(PeerOpen("exclusive"), denied) << "the peer's own cursor is open";
}

// With all three files made read-only, our table opens read-only and without locking. Lock calls
// then touch nothing the peer could see, and the peer's own record lock also succeeds.
TEST_F(TwoProcesses, ATableWithoutWritePermissionTakesNoLocks) {
  for (const char* file : {"Request.DAT", "Request.IDX", "Request.BLB"}) {
    ASSERT_EQ(chmod(FilePath(file).c_str(), 0444), 0);
  }
  TDataTable& table = Open("Request");
  EXPECT_TRUE(table.ReadOnly());
  EXPECT_TRUE(table.NoLocking());
  table.ReadLock();
  table.RecordLock(1);
  EXPECT_EQ(Probe(), "free");
  table.ReadUnlock();
  table.WriteLock();
  EXPECT_EQ(Probe(), "free");
  ASSERT_EQ(PeerOpen(), "ok");
  EXPECT_EQ(peer.Call("core_reclock Request 1"), "ok 0") << "the peer takes no lock either";
}

// While the peer has the table open, deleting, renaming and renaming to backups (empty new name,
// backup flag set) each return -TARN_OSEACCES instead of throwing, and every file stays. Once the
// peer closes, the delete succeeds.
TEST_F(TwoProcesses, DeleteAndRenameAreRefusedWhileAnotherProcessHasTheTableOpen) {
  ASSERT_EQ(PeerOpen(), "ok");
  EXPECT_EQ(directory.DeleteTable("Request", false), -TARN_OSEACCES);
  EXPECT_EQ(directory.RenameTable("Request", "Moved", false, false), -TARN_OSEACCES);
  EXPECT_EQ(directory.RenameTable("Request", "", true, false), -TARN_OSEACCES);
  for (const char* file : {"Request.DAT", "Request.IDX", "Request.BLB"}) {
    EXPECT_TRUE(std::filesystem::exists(FilePath(file))) << file;
  }
  ASSERT_EQ(peer.Call("core_close Request"), "ok");
  EXPECT_EQ(directory.DeleteTable("Request", false), 0);
  EXPECT_FALSE(std::filesystem::exists(FilePath("Request.DAT")));
}

}  // namespace
}  // namespace tarn::test
