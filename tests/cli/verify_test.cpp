// `tarn verify`: sound tables pass, each kind of damage is reported with
// its line, a table that cannot be checked exits 2, and no file changes.
#include <gtest/gtest.h>

#include <functional>

#include "engine/lib/byte_order.h"
#include "engine/lib/locales.h"
#include "engine/storage/index_file_format.h"
#include "tests/cli/cli_support.h"
#include "tests/cli/cli_tables.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_dir.h"

namespace tarn::test {
namespace {

constexpr std::int64_t kDataHeaderSize = 127;
constexpr std::int64_t kDescriptorSize = 768;
constexpr std::int64_t kPage = 4096;
constexpr std::int64_t kBlobHeader = 512;
constexpr std::int64_t kBlockSize = 512;

// Skips the fixed header and one descriptor per field, then whole records of the stored size,
// taking the field count from the 16-bit value at byte 23 and the record size from byte 21. With 3
// fields and 100-byte records, record 2 starts at 127 + 3 * 768 + 1 * 100 = 2531. Record numbers
// start at 1.
std::int64_t RecordOffset(const std::string& data_path, std::int32_t record) {
  const std::string bytes = FileBytes(data_path);
  const std::int64_t fields = LoadU16(bytes.data() + 23);
  const std::int64_t size = LoadU16(bytes.data() + 21);
  return kDataHeaderSize + kDescriptorSize * fields + (record - 1) * size;
}

TEST(VerifyTest, SoundTablesPassAndStayUnchanged) {
  ScratchDir dir;
  MakeJobs(dir.Path());
  {
    // Without a primary key: deletions never reuse slots. Freed memo blocks
    // go to the free chain and are taken again by later values.
    TestTable plain(dir.Path(), "Plain",
                    DefinitionFromJson(R"json({
      "fields": [{"name": "N", "type": "integer"}, {"name": "T", "type": "string", "size": 8},
                 {"name": "M", "type": "memo"}],
      "indexes": [{"name": "ByN", "fields": [{"name": "N", "descending": true}, "T"]}]})json",
                                       "Plain"));
    // Thirty records with memos of 0, 300 and 600 bytes in turn, so some records have no blob and
    // others need one or two blocks.
    for (int i = 0; i < 30; ++i) {
      plain.Append(
          {{"N", std::to_string(i % 7)}, {"T", "t"}, {"M", std::string(300 * (i % 3), 'x')}});
    }
    plain.Delete(3);
    plain.Delete(17);
    // This append comes after the two deletions, so its 700-byte memo has to reuse the blocks
    // those deletions freed.
    plain.Append({{"N", "99"}, {"M", std::string(700, 'y')}});
  }
  std::vector<std::string> args{"verify", dir.File("Jobs"), dir.File("plain.dat")};
  // The German table is checked only where its locale is installed, and it adds one argument, so
  // the line count asserted below follows the argument list.
  if (LocaleInstalled(FindLocaleByName("German (Standard)")->language_id, 0)) {
    TestTable german(dir.Path(), "German",
                     DefinitionFromJson(R"json({"locale": "German (Standard)",
      "fields": [{"name": "W", "type": "string", "size": 12}],
      "indexes": [{"name": "W", "fields": ["W"], "case_insensitive": true}]})json",
                                        "German"));
    // Words mixing upper and lower case and bytes above 0x7F put the case-insensitive index under
    // the locale's own ordering.
    for (const char* word : {"\xc4rger", "apfel", "Zebra", "\xe4hnlich", "Mu\xdf"}) {
      german.Append({{"W", word}});
    }
    args.push_back(dir.File("German"));
  }
  const auto before = DirectoryState(dir.Path());
  const ToolRun run = RunTarn(args);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = Lines(run.out);
  // verify prints one line per table argument, so the line count is the number of arguments after
  // "verify".
  ASSERT_EQ(lines.size(), args.size() - 1) << run.out;
  EXPECT_EQ(lines[0], dir.File("Jobs") + ": sound");
  // The table was named by its file "plain.dat", yet the report names it without the extension.
  EXPECT_EQ(lines[1], dir.File("plain") + ": sound");
  // The snapshot is compared after verify has run, so any file verify created, wrote or touched
  // fails the test.
  EXPECT_EQ(DirectoryState(dir.Path()), before);
}

TEST(VerifyTest, EncryptedTableNeedsItsPassword) {
  ScratchDir dir;
  std::string schema = kJobsSchema;
  // Inserting at position 1 places the key right after the first character, which makes it the
  // object's first member as long as the schema text begins with '{'.
  schema.insert(1, R"("encrypted": true,)");
  MakeJobs(dir.Path(), "s3cret", schema);
  const auto before = DirectoryState(dir.Path());
  const ToolRun good = RunTarn({"verify", dir.File("Jobs")}, {"TARN_PASSWORD=s3cret"});
  EXPECT_EQ(good.exit_code, 0) << good.out << good.err;
  const ToolRun wrong = RunTarn({"verify", dir.File("Jobs")}, {"TARN_PASSWORD=guess"});
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_EQ(wrong.err, "tarn verify: wrong password for table 'Jobs'\n");
  // The rejected password may appear in the error, but the real one must not.
  EXPECT_EQ(wrong.err.find("s3cret"), std::string::npos);
  const ToolRun none = RunTarn({"verify", dir.File("Jobs")});
  EXPECT_EQ(none.exit_code, 2);
  // Without a password the wording of the error is not fixed, only that it takes a single line.
  EXPECT_EQ(Lines(none.err).size(), 1u) << none.err;
  EXPECT_EQ(DirectoryState(dir.Path()), before);
}

// One kind of damage: a name for the test, and a function that damages the files and answers the
// exact line verify must print.
struct DamageCase {
  const char* name;
  // Damages the Jobs table in `dir` and answers the line verify must print.
  std::function<std::string(const std::string& dir)> damage;
};

const DamageCase kDamageCases[] = {
    {"wrong record count",
     [](const std::string& dir) {
       // The expected line spells out the counts as 40 and 39, so it matches only while kJobsLive
       // is 39.
       PatchInt32(dir + "Jobs.IDX", idx::kHdrRecordCount, kJobsLive + 1);
       return dir + "Jobs.IDX: the header counts 40 live records, the data file holds 39";
     }},
    {"broken sibling link",
     [](const std::string& dir) {
       const std::string path = dir + "Jobs.IDX";
       // The root of index 1 is a page number, turned into a byte offset by multiplying by the
       // page size.
       const std::int64_t root = IndexRoot(path, 1) * kPage;
       // An entry of the root is its key followed by 8 more bytes, and the first 4 of those are
       // read as a child page number.
       const std::int64_t entry = IndexKeyLength(path, 1) + 8;
       // With a key length of 30, entries are 38 bytes long, and the child pages are read at
       // offsets 30 and 68 past the start of the entries.
       const std::int32_t first = ReadInt32(path, root + idx::kPgEntries + entry - 8);
       const std::int32_t second = ReadInt32(path, root + idx::kPgEntries + 2 * entry - 8);
       // Zeroing the first child's next link breaks the chain between two siblings, so verify must
       // name the page it expected: the second child.
       PatchInt32(path, first * kPage + idx::kPgNext, 0);
       return dir + "Jobs.IDX: index \"Name\": page " + std::to_string(first) +
              ": next link 0, expected " + std::to_string(second);
     }},
    {"looping blob chain",
     [](const std::string& dir) {
       // Writes 2 into the int32 at byte 4 of the block that begins two block sizes past the
       // 512-byte header, at offset 512 + 1024 + 4 = 1540, which turns record 1's memo chain into
       // a loop.
       PatchInt32(dir + "Jobs.BLB", kBlobHeader + 2 * kBlockSize + 4, 2);
       return dir + "Jobs.BLB: record 1 \"Memo\": the chain loops: block 3 links back to block 2";
     }},
    {"block used twice",
     [](const std::string& dir) {
       const std::string path = dir + "Jobs.DAT";
       const std::int64_t memo = 9 + 202 + 22;  // ID has no slot; Name and Area come first
       // Points record 2's memo at block 1, which record 1's memo already uses, so that block ends
       // up with two owners.
       PatchInt32(path, RecordOffset(path, 2) + memo + 1, 1);
       return dir +
              "Jobs.BLB: block 1 is used twice: by record 1 \"Memo\" and by record 2 \"Memo\"";
     }},
    {"record missing from an index",
     [](const std::string& dir) {
       // The primary index is one root leaf of 5-byte keys; drop its last entry.
       const std::string path = dir + "Jobs.IDX";
       const std::int64_t page = IndexRoot(path, 0) * kPage;
       const std::string bytes = FileBytes(path);
       const std::uint16_t count = LoadU16(bytes.data() + page + idx::kPgEntryCount);
       // Entries are 9 bytes: a 5-byte key and then the 4-byte record number read below. With 12
       // entries the last one starts 99 bytes into the entry area.
       const std::int64_t last = page + idx::kPgEntries + (count - 1) * 9;
       const std::int32_t record = LoadI32(bytes.data() + last + 5);
       // The count is lowered first and the entry's bytes are then zeroed, so the page holds no
       // trace of the record, and verify can only find the gap by comparing against the data file.
       PatchUInt16(path, page + idx::kPgEntryCount, static_cast<std::uint16_t>(count - 1));
       PatchFile(path, last, std::string(9, '\0'));
       return dir + "Jobs.IDX: primary index: record " + std::to_string(record) + " is missing";
     }},
    {"free chain loop",
     [](const std::string& dir) {
       const std::string path = dir + "Jobs.DAT";
       // The slot's link, at byte 1, is set to the slot's own number, which closes a loop of
       // length one. The expected line names record 5, so kJobsFreeSlot must be 5.
       PatchInt32(path, RecordOffset(path, kJobsFreeSlot) + 1, kJobsFreeSlot);
       return dir + "Jobs.DAT: free chain: record 5 links back to record 5 (a loop)";
     }},
    {"deleted record still indexed",
     [](const std::string& dir) {
       const std::string path = dir + "Jobs.DAT";
       // Writing 1 into the first byte of record 7 marks it deleted in the data file only, so the
       // primary index still lists it.
       PatchFile(path, RecordOffset(path, 7), std::string(1, '\1'));
       return dir + "Jobs.IDX: primary index: holds deleted record 7";
     }},
};

class VerifyDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(VerifyDamageTest, ReportsTheDamageAndChangesNothing) {
  ScratchDir dir;
  MakeJobs(dir.Path());
  // The damage is done before the snapshot is taken, so the comparison below checks that verify
  // reports the damage without repairing it.
  const std::string expected = GetParam().damage(dir.Path());
  const auto before = DirectoryState(dir.Path());
  const ToolRun run = RunTarn({"verify", dir.File("Jobs")});
  // Exit code 1 means damage was found, unlike the 2 used when a table cannot be checked at all.
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = Lines(run.out);
  // Only the presence of the expected line is checked, because one piece of damage can also lead
  // to other lines.
  EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
      << "expected: " << expected << "\ngot:\n"
      << run.out;
  EXPECT_EQ(DirectoryState(dir.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Damage, VerifyDamageTest, ::testing::ValuesIn(kDamageCases), CaseName());

TEST(VerifyTest, DamagedHeaderIsOneProblemLine) {
  ScratchDir dir;
  MakeJobs(dir.Path());
  // Damage to the header ends the check at once, so the report is a single line holding the
  // engine's error.
  PatchInt32(dir.File("Jobs.DAT"), 13, 1000);  // next record number beyond the file
  const auto before = DirectoryState(dir.Path());
  const ToolRun run = RunTarn({"verify", dir.File("Jobs")});
  EXPECT_EQ(run.exit_code, 1);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 1u) << run.out;
  // rfind with position 0 tests whether the line starts with the data file's path.
  EXPECT_EQ(lines[0].rfind(dir.File("Jobs.DAT: "), 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("Tarn Engine Error # 8961"), std::string::npos) << lines[0];
  EXPECT_EQ(DirectoryState(dir.Path()), before);
}

TEST(VerifyTest, TableThatCannotBeCheckedExitsTwo) {
  ScratchDir dir;
  MakeJobs(dir.Path());
  const ToolRun missing = RunTarn({"verify", dir.File("Nothing")});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.err,
            "tarn verify: no table 'Nothing' in '" + dir.Path() + "' (no .DAT file)\n");

  PeerProcess peer;
  // The peer, a separate process, holds the table exclusively, so verify cannot even open it and
  // exits 2 rather than 1.
  ASSERT_EQ(peer.Call("core_open " + dir.Path() + " Jobs exclusive"), "ok");
  const ToolRun exclusive = RunTarn({"verify", dir.File("Jobs")});
  EXPECT_EQ(exclusive.exit_code, 2);
  EXPECT_EQ(exclusive.err, "tarn verify: table 'Jobs' is opened exclusively by another program\n");
  ASSERT_EQ(peer.Call("core_close Jobs"), "ok");

  ASSERT_EQ(peer.Call("core_open " + dir.Path() + " Jobs"), "ok");
  // The reply must not start with "error", which shows the peer really holds the write lock during
  // the next run.
  ASSERT_NE(peer.Call("core_writelock Jobs").rfind("error", 0), 0u);
  // The snapshot is taken while the peer holds its lock and compared only after the peer has
  // released it and closed.
  const auto before = DirectoryState(dir.Path());
  const ToolRun writing = RunTarn({"verify", dir.File("Jobs")});
  EXPECT_EQ(writing.exit_code, 2);
  EXPECT_EQ(writing.err,
            "tarn verify: table 'Jobs' is being changed by another program; try again\n");
  ASSERT_EQ(peer.Call("core_writeunlock Jobs"), "ok");
  // Once the write lock is released, the same table verifies cleanly, so the failure before came
  // only from the lock.
  const ToolRun after = RunTarn({"verify", dir.File("Jobs")});
  EXPECT_EQ(after.exit_code, 0) << after.out << after.err;
  ASSERT_EQ(peer.Call("core_close Jobs"), "ok");
  EXPECT_EQ(DirectoryState(dir.Path()), before);
}

}  // namespace
}  // namespace tarn::test
