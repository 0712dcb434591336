// A cursor that opens while another workstation writes the table: the
// change may land between any two lock brackets of the open, and the open
// must take it in (before the fix, a change found by the open's own access
// check re-synchronised a cursor that had no index selected yet and
// dereferenced a null leaf).
#include "engine/lib/os_file.h"
#include "tests/cursor/cursor_fixture.h"
#include "tests/support/peer_process.h"

namespace tarn::test {
namespace {

class CursorOpenRace : public CursorFixture {
 protected:
  void SetUp() override {
    Create("People", PeopleRequest());
    auto cursor = Open("People");
    AppendCodes(*cursor, {1, 2, 3});
  }
  PeerProcess peer;
};

TEST_F(CursorOpenRace, ChangeBetweenTheOpenBracketsIsTakenIn) {
  ASSERT_EQ(peer.Call("cursor_open " + dir.Path() + " People"), "ok");
  for (const bool strict : {true, false}) {
    session.SetStrictChangeDetection(strict);
    // The peer appends right before the n-th lock call on the index file:
    // at the start of a read bracket, when this process holds no lock there.
    for (int n = 1; n <= 4; ++n) {
      SCOPED_TRACE("strict " + std::to_string(strict) + ", before index lock " + std::to_string(n));
      const std::int32_t before = Open("People")->GetRecordCount();
      int locks = 0;
      std::string reply;
      std::unique_ptr<TDataCursor> cursor;
      {
        const TOsFaultScope hook([&](TOsCall call, std::string_view path) {
          if (call == TOsCall::kLock && path.ends_with(".IDX") && ++locks == n) {
            reply = peer.Call("cursor_append People " + std::to_string(100 + 10 * strict + n) +
                              " Late");
          }
          return 0;
        });
        cursor = Open("People");
      }
      if (locks < n) continue;  // the open took fewer locks
      EXPECT_EQ(reply.rfind("ok ", 0), 0u) << reply;
      EXPECT_EQ(cursor->GetRecordCount(), before + 1);
      std::vector<std::uint8_t> image(cursor->RecordSize());
      std::int32_t walked = 0;
      while (cursor->GetNextRecord(image.data()) == 0) ++walked;
      EXPECT_EQ(walked, before + 1);
    }
  }
}

// The first opener checks the headers under one read lock that it keeps
// until the cursor stands before its first record; a later opener of the
// same table object takes the lock only for the read it needs.
TEST_F(CursorOpenRace, AnOpenTakesTheReadLockOnce) {
  for (const bool strict : {false, true}) {
    SCOPED_TRACE("strict " + std::to_string(strict));
    session.SetStrictChangeDetection(strict);
    int slot_locks = 0;
    std::unique_ptr<TDataCursor> first;
    {
      const TOsFaultScope hook([&](TOsCall call, std::string_view path) {
        if (call == TOsCall::kLock && path.ends_with(".IDX")) ++slot_locks;
        return 0;
      });
      first = Open("People");
    }
    // The share lock taken when the file opens, then one read slot.
    EXPECT_EQ(slot_locks, 2);
    EXPECT_FALSE(first->Table().ReadLockHeld());
    EXPECT_EQ(Codes(*first), (std::vector<std::int32_t>{1, 2, 3}));
  }
}

}  // namespace
}  // namespace tarn::test
