// Two workstations editing one table: this process and a peer process that
// share nothing but the files.
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "engine/lib/engine_error.h"
#include "engine/lib/os_file.h"
#include "tests/cursor/cursor_fixture.h"
#include "tests/support/peer_process.h"

namespace tarn::test {
namespace {

class CursorTwoProcesses : public CursorFixture {
 protected:
  void SetUp() override {
    Create("People", PeopleRequest());
    auto cursor = Open("People");
    AppendCodes(*cursor, {1, 2, 3});
    session.SetLockRetryCount(0);
  }
  std::string PeerOpen(const std::string& options = "") {
    return peer.Call("cursor_open " + dir.Path() + " People " + options);
  }
  static std::vector<std::uint8_t> Read(TDataCursor& cursor) {
    std::vector<std::uint8_t> image(cursor.RecordSize());
    EXPECT_EQ(cursor.GetCurRecord(image.data()), 0);
    return image;
  }

  PeerProcess peer;
};

TEST_F(CursorTwoProcesses, PessimisticEditsConflictUntilTheRecordIsReadAgain) {
  ASSERT_EQ(PeerOpen(), "ok");
  auto cursor = Open("People");
  ASSERT_TRUE(cursor->SetToRecNo(2));
  std::vector<std::uint8_t> image = Read(*cursor);
  ASSERT_EQ(peer.Call("cursor_goto People 2"), "ok 2");
  ASSERT_EQ(peer.Call("cursor_edit People"), "ok");

  std::vector<std::uint8_t> copy = image;
  EXPECT_EQ(CodeOf([&] { cursor->GetCurRecord(copy.data(), true); }), TARN_RECLOCKFAILED);
  EXPECT_EQ(cursor->LockedRecord(), 0);

  ASSERT_EQ(peer.Call("cursor_setname People Peer"), "ok");
  ASSERT_EQ(peer.Call("cursor_post People"), "ok");
  copy = image;
  EXPECT_EQ(CodeOf([&] { cursor->GetCurRecord(copy.data(), true); }), TARN_KEYORRECDELETED)
      << "the record changed since this process read it";
  EXPECT_EQ(cursor->LockedRecord(), 0);

  image = Read(*cursor);
  EXPECT_EQ(*GetText(*cursor, image, "Name"), "Peer");
  ASSERT_EQ(cursor->GetCurRecord(image.data(), true), 0);
  EXPECT_EQ(peer.Call("cursor_edit People"), "error " + std::to_string(TARN_RECLOCKFAILED));
  SetText(*cursor, image, "Name", "Here");
  cursor->ModifyRecord(image.data());
  // The peer read the record from its buffers, which the lock shows stale.
  EXPECT_EQ(peer.Call("cursor_goto People 2"), "ok 2");
  EXPECT_EQ(peer.Call("cursor_edit People"), "error " + std::to_string(TARN_KEYORRECDELETED));
  EXPECT_EQ(peer.Call("cursor_goto People 2"), "ok 2");
  EXPECT_EQ(peer.Call("cursor_edit People"), "ok");
  EXPECT_EQ(peer.Call("cursor_cancel People"), "ok");
}

TEST_F(CursorTwoProcesses, OptimisticPostsConflictUntilCancelled) {
  session.SetLockProtocol(TLockProtocol::lpOptimistic);
  ASSERT_EQ(PeerOpen("optimistic"), "ok");
  auto cursor = Open("People");
  ASSERT_TRUE(cursor->SetToRecNo(1));
  std::vector<std::uint8_t> image = Read(*cursor);
  ASSERT_EQ(cursor->GetCurRecord(image.data(), true), 0);
  ASSERT_EQ(peer.Call("cursor_goto People 1"), "ok 1");
  ASSERT_EQ(peer.Call("cursor_edit People"), "ok");
  ASSERT_EQ(peer.Call("cursor_setname People Peer"), "ok");
  ASSERT_EQ(peer.Call("cursor_post People"), "ok");

  SetText(*cursor, image, "Name", "Here");
  EXPECT_EQ(CodeOf([&] { cursor->ModifyRecord(image.data()); }), TARN_KEYORRECDELETED);
  EXPECT_EQ(CodeOf([&] { cursor->ModifyRecord(image.data()); }), TARN_KEYORRECDELETED);
  cursor->CancelRecord();
  image = Read(*cursor);
  EXPECT_EQ(*GetText(*cursor, image, "Name"), "Peer");
  ASSERT_EQ(cursor->GetCurRecord(image.data(), true), 0);
  SetText(*cursor, image, "Name", "Here");
  cursor->ModifyRecord(image.data());
  EXPECT_EQ(peer.Call("cursor_goto People 1"), "ok 1");
}

// A re-synchronisation between edit and post refreshes the cursor's record
// buffer with the peer's change; the post must still find that the record is
// no longer the one the edit began with.
TEST_F(CursorTwoProcesses, OptimisticPostAfterAResyncStillSeesThePeersChange) {
  struct Case {
    const char* what;
    std::function<void(TDataCursor& editing, TDataCursor& other)> resync;
  };
  const Case cases[] = {
      {"another cursor reads another record",
       [](TDataCursor&, TDataCursor& other) {
         ASSERT_TRUE(other.SetToRecNo(2));
         other.Refresh();
         Read(other);
       }},
      {"the editing cursor reads its record again",
       [](TDataCursor& editing, TDataCursor&) {
         editing.Refresh();
         Read(editing);
       }},
  };
  session.SetLockProtocol(TLockProtocol::lpOptimistic);
  ASSERT_EQ(PeerOpen("optimistic"), "ok");
  auto cursor = Open("People");
  auto other = Open("People");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(cursor->SetToRecNo(1));
    std::vector<std::uint8_t> image = Read(*cursor);
    ASSERT_EQ(cursor->GetCurRecord(image.data(), true), 0);
    ASSERT_EQ(peer.Call("cursor_goto People 1"), "ok 1");
    ASSERT_EQ(peer.Call("cursor_edit People"), "ok");
    ASSERT_EQ(peer.Call(std::string("cursor_setname People Peer") + c.what[0]), "ok");
    ASSERT_EQ(peer.Call("cursor_post People"), "ok");

    c.resync(*cursor, *other);
    SetText(*cursor, image, "Name", "Here");
    EXPECT_EQ(CodeOf([&] { cursor->ModifyRecord(image.data()); }), TARN_KEYORRECDELETED);
    cursor->CancelRecord();
    cursor->Refresh();
    ASSERT_TRUE(cursor->SetToRecNo(1));
    image = Read(*cursor);
    EXPECT_EQ(*GetText(*cursor, image, "Name"), std::string("Peer") + c.what[0])
        << "the peer's change survives";
  }
}

TEST_F(CursorTwoProcesses, ChangesOfThePeerBecomeVisible) {
  ASSERT_EQ(PeerOpen(), "ok");
  auto cursor = Open("People");
  EXPECT_EQ(cursor->GetRecordCount(), 3);
  ASSERT_EQ(peer.Call("cursor_append People 4 Four"), "ok 4");
  // Without strict change detection a browse from the buffers takes no lock
  // and sees nothing new; a refresh does.
  EXPECT_EQ(cursor->GetRecordCount(), 3);
  cursor->Refresh();
  EXPECT_EQ(cursor->GetRecordCount(), 4);

  session.SetStrictChangeDetection(true);
  ASSERT_EQ(peer.Call("cursor_append People 5 Five"), "ok 5");
  EXPECT_EQ(cursor->GetRecordCount(), 5);
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));

  // The peer deletes the current record: the next record is the one after it.
  ASSERT_TRUE(cursor->SetToRecNo(3));
  ASSERT_EQ(peer.Call("cursor_goto People 3"), "ok 3");
  ASSERT_EQ(peer.Call("cursor_delete People"), "ok");
  std::vector<std::uint8_t> image(cursor->RecordSize());
  ASSERT_EQ(cursor->GetNextRecord(image.data()), 0);
  EXPECT_EQ(*GetInt(*cursor, image, "Code"), 4);
  EXPECT_EQ(ProbeTableLocks(dir.Path(), "People"), "free");
}

// Ranges inside one leaf, across leaves, empty and at either end of the
// index, walked from both ends while the peer adds records below, inside and
// above them: every walk shows the range as it now is.
TEST_F(CursorTwoProcesses, RangesShowThePeersRecordsFromEitherEnd) {
  auto cursor = Open("People");
  std::set<std::int32_t> model = {1, 2, 3};
  std::vector<std::int32_t> codes;
  for (std::int32_t code = 4; code <= 1200; code += 2) codes.push_back(code);
  AppendCodes(*cursor, codes);  // about 600 keys: more than one leaf
  model.insert(codes.begin(), codes.end());
  ASSERT_EQ(PeerOpen(), "ok");
  session.SetStrictChangeDetection(true);
  struct Range {
    std::int32_t low;
    std::int32_t high;
  };
  const Range ranges[] = {{100, 200}, {100, 1100}, {101, 101}, {1190, 5000}, {0, 5}};
  const auto check = [&](const char* step) {
    for (const Range& range : ranges) {
      SCOPED_TRACE(std::string(step) + " " + std::to_string(range.low) + ".." +
                   std::to_string(range.high));
      const std::vector<std::uint8_t> low = Person(*cursor, range.low, "");
      const std::vector<std::uint8_t> high = Person(*cursor, range.high, "");
      cursor->SetRange(false, low.data(), 1, high.data(), 1);
      const std::vector<std::int32_t> expected(model.lower_bound(range.low),
                                               model.upper_bound(range.high));
      EXPECT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(expected.size()));
      EXPECT_EQ(Codes(*cursor), expected);
      EXPECT_EQ(Codes(*cursor, false),
                std::vector<std::int32_t>(expected.rbegin(), expected.rend()));
      // Back to the first record after standing on the last, and the other way.
      std::vector<std::uint8_t> image(cursor->RecordSize());
      if (!expected.empty()) {
        cursor->SetToEnd();
        ASSERT_EQ(cursor->GetPriorRecord(image.data()), 0);
        cursor->SetToBegin();
        ASSERT_EQ(cursor->GetNextRecord(image.data()), 0);
        EXPECT_EQ(*GetInt(*cursor, image, "Code"), expected.front());
        cursor->SetToEnd();
        ASSERT_EQ(cursor->GetPriorRecord(image.data()), 0);
        EXPECT_EQ(*GetInt(*cursor, image, "Code"), expected.back());
      }
    }
  };
  check("before");
  for (const std::int32_t code : {99, 101, 199, 201, 1101, 3001, 0}) {
    const std::string step = "after " + std::to_string(code);
    ASSERT_EQ(peer.Call("cursor_append People " + std::to_string(code) + " P").substr(0, 2), "ok");
    model.insert(code);
    check(step.c_str());
  }
  cursor->ResetRange();
  EXPECT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(model.size()));
}

TEST_F(CursorTwoProcesses, ADiskReadFindsThePeersChangeAndStartsOver) {
  // A record cache of one record: the next record must come from disk.
  session.SetCacheSettings(100, 1, 16384, 32768, 8192);
  ASSERT_EQ(PeerOpen(), "ok");
  auto cursor = Open("People");
  // More records than one read-ahead brings (8192 bytes).
  for (std::int32_t code = 4; code <= 150; ++code) AppendCodes(*cursor, {code});
  std::vector<std::uint8_t> image(cursor->RecordSize());
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(image.data()), 0);
  ASSERT_EQ(cursor->GetNextRecord(image.data()), 0);
  ASSERT_EQ(*GetInt(*cursor, image, "Code"), 2);
  ASSERT_EQ(peer.Call("cursor_goto People 3"), "ok 3");
  ASSERT_EQ(peer.Call("cursor_delete People"), "ok");
  // A short walk's read-ahead fits in the slots the cache grows by when its
  // pinned record leaves no victim: drop them, the next record comes from disk.
  cursor->Table().DataFile().DropRecords();
  OsCallLog log;
  ASSERT_EQ(cursor->GetNextRecord(image.data()), 0);
  EXPECT_EQ(*GetInt(*cursor, image, "Code"), 4) << "the deleted record is not shown";
  EXPECT_EQ(log.Locks(".IDX"), 1) << "the disk read took the read lock";
  EXPECT_EQ(log.Unlocks(".IDX"), 1);
  EXPECT_EQ(cursor->GetRecordCount(), 149);
  EXPECT_EQ(cursor->GetRecNo(), 3);
  ASSERT_EQ(cursor->GetNextRecord(image.data()), 0);
  EXPECT_EQ(*GetInt(*cursor, image, "Code"), 5);
  ASSERT_EQ(cursor->GetPriorRecord(image.data()), 0);
  EXPECT_EQ(*GetInt(*cursor, image, "Code"), 4);
  ASSERT_EQ(cursor->GetPriorRecord(image.data()), 0);
  EXPECT_EQ(*GetInt(*cursor, image, "Code"), 2);

  // The same walking backward: the record before a gone one comes next.
  ASSERT_TRUE(cursor->SetToRecNo(99));  // code 100
  ASSERT_EQ(peer.Call("cursor_goto People 98"), "ok 99");
  ASSERT_EQ(peer.Call("cursor_delete People"), "ok");
  ASSERT_EQ(cursor->GetPriorRecord(image.data()), 0);
  EXPECT_EQ(*GetInt(*cursor, image, "Code"), 98);
}

// A peer killed right before its n-th write of a change (n = 1, 2, ... until
// the change completes): this process, which had the table open all along
// with warm caches, finds the change absent whole at its next read, and the
// files are byte for byte as before; the next change of the table works.
struct KillCase {
  const char* name;
  std::vector<std::string> setup;  // peer commands before the kill is armed
  std::string change;              // the peer command that is cut off
};

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(CursorTwoProcesses, AChangeCutOffByAKillIsRolledBackBeforeAnyoneReadsIt) {
  const KillCase cases[] = {
      {"append", {}, "cursor_append People 50 Killed"},
      {"modify",
       {"cursor_goto People 2", "cursor_edit People", "cursor_setname People Killed"},
       "cursor_post People"},
      {"delete", {"cursor_goto People 3"}, "cursor_delete People"},
  };
  // Every operation locks and compares the counters, so each read below sees
  // the files as they are, not this process's cache.
  session.SetStrictChangeDetection(true);
  auto cursor = Open("People");
  const auto names = [&] {
    std::vector<std::string> found;
    std::vector<std::uint8_t> image(cursor->RecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(image.data()) == 0)
      found.push_back(*GetText(*cursor, image, "Name"));
    return found;
  };
  const std::string table = dir.Path() + "People";
  for (const KillCase& c : cases) {
    bool completed = false;
    for (int n = 1; n < 200 && !completed; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", killed before write " + std::to_string(n));
      const std::vector<std::string> before_names = names();
      const std::string before_data = FileBytes(table + ".DAT");
      const std::string before_index = FileBytes(table + ".IDX");
      PeerProcess writer;
      ASSERT_EQ(writer.Call("cursor_open " + dir.Path() + " People"), "ok");
      for (const std::string& command : c.setup) ASSERT_EQ(writer.Call(command).substr(0, 2), "ok");
      ASSERT_EQ(writer.Call("lib_kill_at_write " + std::to_string(n)), "ok");
      const std::string reply = writer.Call(c.change);
      if (reply.substr(0, 2) == "ok") {
        completed = true;
        EXPECT_NE(names(), before_names) << "the change that returned is not seen";
        break;
      }
      ASSERT_EQ(reply, "<eof>");
      writer.Kill();
      EXPECT_EQ(names(), before_names);
      EXPECT_TRUE(FileBytes(table + ".DAT") == before_data) << "data file differs";
      EXPECT_TRUE(FileBytes(table + ".IDX") == before_index) << "index file differs";
      // A writer killed before its first write in place leaves a journal
      // whose counter is unchanged, so the reader above has no reason to
      // look at it; a new opener rolls it back, and that changes nothing.
      {
        TDataSession own;
        TDataCursor opener(own.OpenDirectory("", dir.Path()));
        opener.SetTableName("People");
        opener.OpenCursor();
        EXPECT_EQ(Codes(opener).size(), before_names.size());
      }
      EXPECT_TRUE(FileBytes(table + ".DAT") == before_data) << "data file differs after reopen";
      EXPECT_TRUE(FileBytes(table + ".IDX") == before_index) << "index file differs after reopen";
      const std::string journal = FileBytes(table + ".JNL");
      EXPECT_TRUE(journal.size() < 8 || journal.compare(0, 8, std::string(8, '\0')) == 0)
          << "the journal still holds the change after a new opener";
      if (HasFailure()) return;
    }
    EXPECT_TRUE(completed) << c.name << " never completed";
  }
  // The table goes on taking changes.
  AppendCodes(*cursor, {7});
  EXPECT_EQ(names().size(), 4u);
}

// A writer keeps its files' sizes from one of its changes to the next; a
// peer's append in between must still be noticed. Each round: this process
// appends (its sizes are known then), the peer appends, and this process's
// next append fails at its n-th write. The rollback must leave the files
// exactly as the peer left them: cut to this process's older sizes, the
// peer's record would be lost.
TEST_F(CursorTwoProcesses, AFailedChangeAfterThePeersAppendKeepsThePeersRecord) {
  ASSERT_EQ(PeerOpen(), "ok");
  // Every read locks and compares the counters, so it sees the files as
  // they are.
  session.SetStrictChangeDetection(true);
  auto cursor = Open("People");
  const std::string table = dir.Path() + "People";
  std::vector<std::int32_t> expected = Codes(*cursor);
  std::int32_t code = 10;
  bool completed = false;
  for (int n = 1; n < 100 && !completed; ++n) {
    SCOPED_TRACE("failing write " + std::to_string(n));
    AppendCodes(*cursor, {code});
    expected.push_back(code++);
    ASSERT_EQ(peer.Call("cursor_append People " + std::to_string(code) + " Peer"),
              "ok " + std::to_string(expected.size() + 1));
    expected.push_back(code++);
    const std::string data = FileBytes(table + ".DAT");
    const std::string index = FileBytes(table + ".IDX");
    int writes = 0;
    try {
      TOsFaultScope fault([&writes, n](TOsCall call, std::string_view) {
        return call == TOsCall::kWrite && ++writes == n ? EIO : 0;
      });
      AppendCodes(*cursor, {code});
      completed = true;
      expected.push_back(code++);
    } catch (const ETarnEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), TARN_WRITEERR);
      EXPECT_TRUE(FileBytes(table + ".DAT") == data) << "data file differs";
      EXPECT_TRUE(FileBytes(table + ".IDX") == index) << "index file differs";
    }
    EXPECT_EQ(Codes(*cursor), expected);
    if (HasFailure()) return;
  }
  EXPECT_TRUE(completed);
  // A new opener finds the same records.
  TDataSession own;
  TDataCursor opener(own.OpenDirectory("", dir.Path()));
  opener.SetTableName("People");
  opener.OpenCursor();
  EXPECT_EQ(Codes(opener), expected);
}

}  // namespace
}  // namespace tarn::test
