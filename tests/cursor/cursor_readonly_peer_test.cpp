// Readers that cannot write the table's files, after a writer was killed in
// the middle of a change: they never read the half-written state. A peer
// process that became an ordinary user opens the root-owned files read-only
// and locks as usual; files with no write permission at all are read without
// locks. Neither may roll the journal back, so both read the files through the
// journal's original bytes; a reader that can write the files (only its open
// mode is read-only) rolls the journal back as any opener does.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/lib/engine_error.h"
#include "engine/storage/table_journal.h"
#include "tests/cursor/cursor_fixture.h"
#include "tests/support/peer_process.h"

namespace tarn::test {
namespace {

struct KillCase {
  const char* name;
  std::vector<std::string> setup;  // peer commands before the kill is armed
  std::string change;              // the peer command that is cut off
};

class ReadOnlyAfterKill : public CursorFixture {
 protected:
  void SetUp() override {
    Create("People", PeopleRequest());
    auto cursor = Open("People");
    AppendCodes(*cursor, {1, 2, 3});
    session.SetLockRetryCount(0);
    table = dir.Path() + "People";
  }

  // A peer that became an ordinary user, with a cursor on People that locks
  // and compares the counters at every read.
  static void OpenAsOrdinaryUser(PeerProcess& peer, const std::string& path) {
    ASSERT_EQ(peer.Call("lib_drop_privileges"), "ok");
    ASSERT_EQ(peer.Call("cursor_open " + path + " People strict"), "ok");
  }

  static void SetFilesMode(const std::string& base, mode_t mode) {
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
      if (!std::filesystem::exists(base + extension)) continue;
      ASSERT_EQ(chmod((base + extension).c_str(), mode), 0);
    }
  }
  void SetTableFilesMode(mode_t mode) { SetFilesMode(table, mode); }

  std::string table;
};

TEST_F(ReadOnlyAfterKill, ReadersThatCannotWriteSeeTheTableAsBeforeTheCutOffChange) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  const KillCase cases[] = {
      {"append", {}, "cursor_append People 50 Killed"},
      {"modify",
       {"cursor_goto People 2", "cursor_edit People", "cursor_setname People Killed"},
       "cursor_post People"},
      {"delete", {"cursor_goto People 3"}, "cursor_delete People"},
  };
  int appended = 100;
  for (const KillCase& c : cases) {
    bool completed = false;
    bool hot_seen = false;
    for (int n = 1; n < 200 && !completed; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", killed before write " + std::to_string(n));
      std::string before;
      {
        auto cursor = Open("People");
        before = RecordImagesReply(*cursor);
      }
      const std::string before_data = ReadFileBytes(table + ".DAT");
      const std::string before_index = ReadFileBytes(table + ".IDX");
      // This reader has the table open (and cached) before the writer starts.
      PeerProcess reader;
      OpenAsOrdinaryUser(reader, dir.Path());
      ASSERT_EQ(reader.Call("cursor_images People"), before);

      PeerProcess writer;
      ASSERT_EQ(writer.Call("cursor_open " + dir.Path() + " People"), "ok");
      for (const std::string& command : c.setup) ASSERT_EQ(writer.Call(command).substr(0, 2), "ok");
      ASSERT_EQ(writer.Call("lib_kill_at_write " + std::to_string(n)), "ok");
      if (writer.Call(c.change).substr(0, 2) == "ok") {
        completed = true;
        break;
      }
      writer.Kill();
      const std::string left_data = ReadFileBytes(table + ".DAT");
      const std::string left_index = ReadFileBytes(table + ".IDX");
      if (left_data != before_data || left_index != before_index) hot_seen = true;

      EXPECT_EQ(reader.Call("cursor_images People"), before) << "the reader open all along";
      {
        PeerProcess fresh;
        OpenAsOrdinaryUser(fresh, dir.Path());
        EXPECT_EQ(fresh.Call("cursor_images People"), before) << "a new read-only opener";
      }
      SetTableFilesMode(0444);
      {
        TDataSession own;
        auto cursor = std::make_unique<TDataCursor>(own.OpenDirectory("", dir.Path()));
        cursor->SetTableName("People");
        cursor->OpenCursor();
        EXPECT_TRUE(cursor->ReadOnly());
        EXPECT_EQ(RecordImagesReply(*cursor), before) << "files read-only for everyone";
      }
      SetTableFilesMode(0644);
      EXPECT_TRUE(ReadFileBytes(table + ".DAT") == left_data) << "a reader wrote the data file";
      EXPECT_TRUE(ReadFileBytes(table + ".IDX") == left_index) << "a reader wrote the index file";

      {
        auto cursor = std::make_unique<TDataCursor>(directory);
        cursor->SetTableName("People");
        cursor->SetReadOnly(true);
        cursor->OpenCursor();
        EXPECT_EQ(RecordImagesReply(*cursor), before) << "a read-only open of writable files";
      }
      EXPECT_TRUE(ReadFileBytes(table + ".DAT") == before_data) << "not rolled back";
      EXPECT_TRUE(ReadFileBytes(table + ".IDX") == before_index) << "not rolled back";

      // Once the journal is rolled back the reader follows the files again.
      {
        auto cursor = Open("People");
        AppendCodes(*cursor, {++appended});
      }
      const std::string reply = reader.Call("cursor_images People");
      EXPECT_EQ(reply.substr(0, before.size()), before);
      EXPECT_GT(reply.size(), before.size()) << "the later append is not seen";
      if (HasFailure()) return;
    }
    EXPECT_TRUE(completed) << c.name << " never completed";
    EXPECT_TRUE(hot_seen) << c.name << ": no kill left the files half written";
  }
}

// A writer that died right after overwriting the data file's header leaves
// files that do not even open; a reader that cannot write them opens them
// through the journal all the same.
TEST_F(ReadOnlyAfterKill, FilesWithAHalfWrittenHeaderOpenThroughTheJournal) {
  std::string before;
  {
    auto cursor = Open("People");
    before = RecordImagesReply(*cursor);
  }
  const std::string dead = dir.Path() + "Dead";
  const char* const extensions[] = {".DAT", ".IDX", ".BLB", ".JNL"};
  {
    TFileHandler data(table + ".DAT");
    TFileHandler index(table + ".IDX");
    TFileHandler blob(table + ".BLB");
    data.Open();
    index.Open();
    blob.Open();
    TTableJournal journal([] { return false; }, nullptr);
    journal.Attach(table + ".JNL", false, {&data, &index, &blob});
    const std::string garbage(64, '\xFF');
    {
      TFileGuard guard(data);
      data.Seek(kSeekBegin, 0);
      data.WriteBuffer(garbage.data(), static_cast<std::int32_t>(garbage.size()));
    }
    // The files and the journal as the dead writer left them.
    for (const char* extension : extensions) {
      WriteFileBytes(dead + extension, ReadFileBytes(table + extension));
    }
    journal.RollBackActive();
    journal.Detach();
  }
  SetFilesMode(dead, 0444);
  const std::string left = ReadFileBytes(dead + ".DAT");
  const auto open_dead = [&] {
    TDataSession own;
    TDataCursor cursor(own.OpenDirectory("", dir.Path()));
    cursor.SetTableName("Dead");
    cursor.OpenCursor();
    EXPECT_TRUE(cursor.ReadOnly());
    return RecordImagesReply(cursor);
  };
  EXPECT_EQ(open_dead(), before);
  EXPECT_TRUE(ReadFileBytes(dead + ".DAT") == left) << "the reader wrote the data file";

  std::filesystem::rename(dead + ".JNL", dead + ".OLD");
  EXPECT_THROW(open_dead(), ETarnEngineError) << "the header is not damaged after all";
  SetFilesMode(dead, 0644);
}

}  // namespace
}  // namespace tarn::test
