// insert, update and delete: records changed by field values through the
// cursor layer; bad input and locks held by another process (the peer
// program) give one line, a non-zero exit and no change.
#include <gtest/gtest.h>

#include "tests/cli/cli_support.h"
#include "tests/cli/data_tables.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_dir.h"

namespace tarn::test {
namespace {

// Every test starts from an empty Notes table. SetUp inserts Ann, Ben and Cid into it, each with
// Area North and Qty 1, so they get IDs 1, 2 and 3.
class DataChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeEmptyNotes(dir_.Path());
    for (const char* name : {"Ann", "Ben", "Cid"}) {
      ASSERT_EQ(
          Tarn({"insert", "@Notes", std::string("Name=") + name, "Area=North", "Qty=1"}).exit_code,
          0);
    }
  }

  ToolRun Tarn(std::vector<std::string> args) { return RunTarn(InDirectory(dir_.Path(), args)); }

  std::string Dump() { return Tarn({"dump", "@Notes"}).out; }

  ScratchDir dir_;
};

// Field names match without regard to case (name=Dan). Area= with nothing after it leaves Ben's
// Area empty, so the North filter then picks only Ann and Cid: 2 records. Deleting Cid through the
// Name index leaves IDs 1, 2 and 4, and Dan's Memo is quoted because it has a line break.
TEST_F(DataChangeTest, InsertUpdateDeleteByKeyAndFilter) {
  const ToolRun insert = Tarn({"insert", "@Notes", "name=Dan", "Price=2.5", "Day=2024-02-29",
                               "Done=TRUE", "Memo=two\nlines", "Data=AQI="});
  ASSERT_EQ(insert.exit_code, 0) << insert.err;
  EXPECT_EQ(insert.out, "inserted 1 record into Notes (ID 4)\n");

  const ToolRun update = Tarn({"update", "@Notes", "--key", "2", "Qty=7", "Area=", "Memo=new"});
  ASSERT_EQ(update.exit_code, 0) << update.err;
  EXPECT_EQ(update.out, "updated 1 record of Notes\n");

  const ToolRun many = Tarn({"update", "@Notes", "--where", "Area = 'North'", "Done=false"});
  ASSERT_EQ(many.exit_code, 0) << many.err;
  EXPECT_EQ(many.out, "updated 2 records of Notes\n");

  const ToolRun by_index = Tarn({"delete", "@Notes", "--index", "name", "--key", "Cid"});
  ASSERT_EQ(by_index.exit_code, 0) << by_index.err;
  EXPECT_EQ(by_index.out, "deleted 1 record of Notes\n");

  EXPECT_EQ(Dump(),
            "ID,Name,Area,Qty,Price,Day,Done,Memo,Data\r\n"
            "1,Ann,North,1,,,false,,\r\n"
            "2,Ben,,7,,,,new,\r\n"
            "4,Dan,,,2.50,2024-02-29,true,\"two\nlines\",AQI=\r\n");
}

// One refused input: the arguments, the expected exit code and the text that standard error must
// start with.
struct BadChange {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  const char* message;  // the start of the one line on standard error
};

// Messages are checked as prefixes, so a message may run on past the expected text, and an engine
// error is pinned by its number alone. In these cases, an argument that is no assignment, a
// missing selection and a missing table exit with 2; all others exit with 1.
TEST_F(DataChangeTest, BadInputChangesNothing) {
  const BadChange cases[] = {
      {"unknown field",
       {"insert", "@Notes", "Colour=red"},
       1,
       "tarn insert: no field \"Colour\" in table 'Notes' (its fields: ID, Name, Area, Qty, "
       "Price, Day, Done, Memo, Data)"},
      {"integer that does not convert",
       {"insert", "@Notes", "Qty=12x"},
       1,
       "tarn insert: field \"Qty\": '12x' is not an integer from -2147483648 to 2147483647"},
      {"integer out of range",
       {"update", "@Notes", "--key", "1", "Qty=2147483648"},
       1,
       "tarn update: field \"Qty\": '2147483648' is not an integer"},
      {"too many decimals",
       {"insert", "@Notes", "Price=1.234"},
       1,
       "tarn insert: field \"Price\": '1.234' has more than 2 decimal places"},
      {"no such date",
       {"insert", "@Notes", "Day=2023-02-29"},
       1,
       "tarn insert: field \"Day\": '2023-02-29' is not a date (YYYY-MM-DD)"},
      {"not a boolean",
       {"insert", "@Notes", "Done=yes"},
       1,
       "tarn insert: field \"Done\": 'yes' is not true or false"},
      {"not base64",
       {"insert", "@Notes", "Data=A*=="},
       1,
       "tarn insert: field \"Data\": 'A*==' is not base64"},
      {"character the code page lacks",
       {"insert", "@Notes", "Name=\xE2\x86\x92"},
       1,
       "tarn insert: field \"Name\": the character U+2192 cannot be stored in code page 1252"},
      {"duplicate unique key",
       {"insert", "@Notes", "Name=Ann"},
       1,
       "tarn insert: Tarn Engine Error # 9729 "},
      {"auto-increment changed",
       {"update", "@Notes", "--key", "1", "ID=9"},
       1,
       "tarn update: field \"ID\" is the record's auto-increment value; it cannot be changed"},
      {"no assignment",
       {"insert", "@Notes", "Name"},
       2,
       "tarn insert: 'Name' is no FIELD=VALUE assignment (see 'tarn help insert')"},
      {"no selection",
       {"delete", "@Notes"},
       2,
       "tarn delete: choose the records with --key VALUES or --where EXPR"},
      {"nothing selected",
       {"delete", "@Notes", "--key", "99"},
       1,
       "tarn delete: no record of 'Notes' matches; nothing changed"},
      {"too many key values",
       {"update", "@Notes", "--key", "1,2", "Qty=1"},
       1,
       "tarn update: --key: 2 values for an index of 1 field"},
      {"unknown index",
       {"delete", "@Notes", "--index", "Nope", "--key", "1"},
       1,
       "tarn delete: no index \"Nope\" in table 'Notes' (its indexes: Name, AreaDay"},
      {"bad filter",
       {"delete", "@Notes", "--where", "Qty >"},
       1,
       "tarn delete: Tarn Engine Error # "},
      {"missing table", {"insert", "@Gone", "Name=x"}, 2, "tarn insert: no table 'Gone' in '"},
  };
  // A snapshot is taken before each case, because each refused run must leave every file's bytes
  // and time as they were and write exactly one line to standard error.
  for (const BadChange& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = DirectoryState(dir_.Path());
    const ToolRun run = Tarn(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    EXPECT_EQ(DirectoryState(dir_.Path()), before);
  }
}

// A record whose auto-increment value is the largest one leaves the counter
// nowhere to go: it would wrap to 1, which a record holds. The message says
// so instead of naming an index without a name.
TEST_F(DataChangeTest, AnExhaustedAutoIncrementCounterIsNamed) {
  // 2147483647 is the largest 32-bit value, so once a record holds it, no insert without an
  // explicit ID can succeed.
  ASSERT_EQ(Tarn({"insert", "@Notes", "ID=2147483647", "Name=Max"}).exit_code, 0);
  const std::string before = Dump();
  const ToolRun next = Tarn({"insert", "@Notes", "Name=Dan"});
  EXPECT_EQ(next.exit_code, 1);
  EXPECT_EQ(next.err,
            "tarn insert: the auto-increment counter of field 'ID' in table 'Notes' is exhausted: "
            "it reached 2147483647 and would start again at 1, a value in use; give the field a "
            "value\n");
  // ID 2 is Ben's, so an explicit duplicate is reported on the primary index instead.
  const ToolRun duplicate = Tarn({"insert", "@Notes", "ID=2", "Name=Eve"});
  EXPECT_EQ(duplicate.exit_code, 1);
  EXPECT_EQ(duplicate.err,
            "tarn insert: Duplicate key found in the primary index of the table 'Notes'\n");
  EXPECT_EQ(Dump(), before);
  // IDs 1, 2, 3 and 2147483647 are taken, so 4 is free and goes in; only the counter is stuck.
  EXPECT_EQ(Tarn({"insert", "@Notes", "ID=4", "Name=Dan"}).exit_code, 0);
}

// The peer process keeps Notes open and holds record 2 locked. Commands that reach that record
// must fail at once with one line rather than wait.
TEST_F(DataChangeTest, RecordLockedByAnotherProcessIsReportedNotWaitedOn) {
  PeerProcess peer;
  ASSERT_EQ(peer.Call("cursor_open " + dir_.Path() + " Notes"), "ok");
  ASSERT_EQ(peer.Call("cursor_lockrec Notes 2"), "ok");  // Ben, locked for an edit
  const std::string before = Dump();
  const std::string locked = "Record in the table 'Notes' is in use by another user";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"update", "@Notes", "--key", "2", "Qty=5"},
        std::vector<std::string>{"delete", "@Notes", "--where", "Name = 'Ben'"}}) {
    SCOPED_TRACE(args[0]);
    const ToolRun run = Tarn(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    // When the locked record is the only one chosen, the message says that nothing was changed.
    EXPECT_NE(run.err.find(locked + "; nothing was"), std::string::npos) << run.err;
  }
  // Three records chosen; the first is changed, the second is locked.
  const ToolRun partial = Tarn({"update", "@Notes", "--where", "Qty = 1", "Qty=3"});
  EXPECT_EQ(partial.exit_code, 1);
  EXPECT_NE(partial.err.find(locked + "; 1 of the 3 selected records had been updated before"),
            std::string::npos)
      << partial.err;
  // Changes made before the lock are not rolled back. Ann alone shows Qty 3, and Cid, which comes
  // after Ben, still has 1.
  EXPECT_EQ(Tarn({"dump", "@Notes", "--filter", "Qty = 3"}).out,
            "ID,Name,Area,Qty,Price,Day,Done,Memo,Data\r\n1,Ann,North,3,,,,,\r\n");

  // Once the other process ends its edit, the same update goes through.
  ASSERT_EQ(peer.Call("cursor_cancel Notes"), "ok");
  const ToolRun after = Tarn({"update", "@Notes", "--key", "2", "Qty=5"});
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_NE(Dump(), before);
}

// While the peer holds Notes exclusively, insert and dump report it with exit code 2, and import
// gives its own message. One snapshot taken before all three runs proves none of them wrote.
TEST_F(DataChangeTest, TableOpenedExclusivelyElsewhereIsRefused) {
  PeerProcess peer;
  ASSERT_EQ(peer.Call("core_open " + dir_.Path() + " Notes exclusive"), "ok");
  WriteFileBytes(dir_.File("in.csv"), "Name\r\nEve\r\n");
  const auto before = DirectoryState(dir_.Path());
  const BadChange cases[] = {
      {"insert",
       {"insert", "@Notes", "Name=Eve"},
       2,
       "tarn insert: table 'Notes' is opened exclusively by another program"},
      {"dump",
       {"dump", "@Notes"},
       2,
       "tarn dump: table 'Notes' is opened exclusively by another program"},
      {"import",
       {"import", "@Notes", "@in.csv"},
       2,
       "tarn import: table 'Notes' is in use by another program"},
  };
  for (const BadChange& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Tarn(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
  }
  EXPECT_EQ(DirectoryState(dir_.Path()), before);
  // A table another program merely has open shared cannot be imported into
  // either: the import needs it to itself.
  ASSERT_EQ(peer.Call("core_close Notes"), "ok");
  ASSERT_EQ(peer.Call("cursor_open " + dir_.Path() + " Notes"), "ok");
  const ToolRun shared = Tarn({"import", "@Notes", "@in.csv"});
  EXPECT_EQ(shared.exit_code, 2);
  EXPECT_EQ(shared.err.rfind("tarn import: table 'Notes' is in use by another program", 0), 0u)
      << shared.err;
}

}  // namespace
}  // namespace tarn::test
