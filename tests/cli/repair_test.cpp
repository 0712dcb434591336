// `tarn repair`: each kind of damage `tarn verify` reports is repaired so
// that verify passes, the records keep their values, and the old files stay
// as backups; what cannot be repaired is refused with the table unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "engine/lib/byte_order.h"
#include "engine/storage/index_file_format.h"
#include "engine/storage/record_values.h"
#include "engine/table/data_directory.h"
#include "tests/cli/cli_support.h"
#include "tests/cli/cli_tables.h"
#include "tests/support/scratch_dir.h"

namespace tarn::test {
namespace {

// Index page, blob header and blob block sizes in bytes, used to turn page and block numbers into
// file offsets.
constexpr std::int64_t kPage = 4096;
constexpr std::int64_t kBlobHeader = 512;
constexpr std::int64_t kBlockSize = 512;

// Reads the record size at byte 21 and the field count at byte 23 of the data file. Records start
// after 127 bytes plus 768 per field and are numbered from 1. For example, 4 fields, size 300 and
// record 2 give 127 + 3072 + 300 = 3499.
std::int64_t RecordOffset(const std::string& data_path, std::int32_t record) {
  const std::string bytes = FileBytes(data_path);
  const std::int64_t fields = LoadU16(bytes.data() + 23);
  const std::int64_t size = LoadU16(bytes.data() + 21);
  return 127 + 768 * fields + (record - 1) * size;
}

// Every live record of Jobs as "ID|Name|Area|memo length", read through a
// cursor in primary-key order.
std::vector<std::string> JobsRecords(const std::string& directory) {
  // Reads through the engine's own cursor, not the tool, so the records are compared as the engine
  // sees them.
  TDataSession session;
  TDataCursor cursor(session.OpenDirectory("", directory));
  cursor.SetTableName("Jobs");
  cursor.OpenCursor();
  std::vector<std::uint8_t> image(cursor.RecordSize());
  std::vector<std::string> rows;
  const auto& fields = cursor.FieldDescs();
  // GetNextRecord returns 0 while records remain. OpenBlob's result is kept as the memo length,
  // and each blob opened is freed before the next record is read.
  while (cursor.GetNextRecord(image.data()) == 0) {
    const std::uint32_t memo =
        cursor.OpenBlob(fields[3].number, image.data(), TBlobOpenMode::kRead);
    cursor.FreeBlob(fields[3].number, image.data());
    rows.push_back(std::to_string(*GetFieldInt32(image.data(), image.size(), fields[0])) + "|" +
                   GetFieldString(image.data(), image.size(), fields[1]).value_or("") + "|" +
                   GetFieldString(image.data(), image.size(), fields[2]).value_or("") + "|" +
                   std::to_string(memo));
  }
  return rows;
}

// One kind of damage, the exact line repair must print for it, and which row's memo must become
// empty.
struct RepairCase {
  const char* name;
  // Damages Jobs in `dir`; answers the change repair must report.
  std::function<std::string(const std::string& dir)> damage;
  // The record (by its row in JobsRecords) whose memo repair must clear, or -1.
  int cleared_memo_row;
};

const RepairCase kRepairCases[] = {
    {"record missing from an index",
     [](const std::string& dir) {
       // Lowering the entry count of the primary index's root page by one drops one record from
       // that index.
       const std::string path = dir + "Jobs.IDX";
       const std::int64_t page = IndexRoot(path, 0) * kPage;
       const std::uint16_t count = LoadU16(FileBytes(path).data() + page + idx::kPgEntryCount);
       PatchUInt16(path, page + idx::kPgEntryCount, static_cast<std::uint16_t>(count - 1));
       return dir + "Jobs.IDX: primary index: rebuilt with 39 entries";
     },
     -1},
    {"broken sibling link",
     [](const std::string& dir) {
       // Takes the page number stored in the 4 bytes right after the first key on the "Name"
       // index's root page, then zeroes that page's next-page link.
       const std::string path = dir + "Jobs.IDX";
       const std::int64_t root = IndexRoot(path, 1) * kPage;
       const std::int64_t entry = IndexKeyLength(path, 1) + 8;
       const std::int32_t first = ReadInt32(path, root + idx::kPgEntries + entry - 8);
       PatchInt32(path, first * kPage + idx::kPgNext, 0);
       return dir + "Jobs.IDX: index \"Name\": rebuilt with 39 entries";
     },
     -1},
    {"wrong live-record count",
     [](const std::string& dir) {
       // The header's live-record count is set one above the real number.
       PatchInt32(dir + "Jobs.IDX", idx::kHdrRecordCount, kJobsLive + 1);
       return dir + "Jobs.IDX: live-record index: rebuilt with 40 entries";
     },
     -1},
    {"free chain loop",
     [](const std::string& dir) {
       const std::string path = dir + "Jobs.DAT";
       // The freed slot's link is pointed at the slot itself, turning the free chain into a loop.
       PatchInt32(path, RecordOffset(path, kJobsFreeSlot) + 1, kJobsFreeSlot);
       return dir + "Jobs.DAT: free chain: rebuilt from the 1 deleted slots";
     },
     -1},
    {"blob chain loop",
     [](const std::string& dir) {
       // The value's last block, half full, now links back to block 2.
       PatchInt32(dir + "Jobs.BLB", kBlobHeader + 2 * kBlockSize + 4, 2);
       // Row 0 of JobsRecords, record 1, is the one whose memo repair must clear.
       return dir + "Jobs.BLB: record 1 field 4: value set to null (block 3 has a wrong fill)";
     },
     0},
    {"block used twice",
     [](const std::string& dir) {
       const std::string path = dir + "Jobs.DAT";
       // Writes block number 1 into record 2's memo reference, a block that record 1's value
       // already holds. Row 1's memo is then expected to be cleared.
       PatchInt32(path, RecordOffset(path, 2) + 9 + 202 + 22 + 1, 1);
       return dir +
              "Jobs.BLB: record 2 field 4: value set to null (block 1 belongs to another "
              "value)";
     },
     1},
    {"slot written past the header's count",
     [](const std::string& dir) {
       // Appends one zero-filled record's worth of bytes after the last slot the header counts;
       // repair must cut exactly that many bytes off.
       const std::string path = dir + "Jobs.DAT";
       const std::string bytes = FileBytes(path);
       const std::int64_t size = LoadU16(bytes.data() + 21);
       PatchFile(path, static_cast<std::int64_t>(bytes.size()), std::string(size, '\0'));
       return dir + "Jobs.DAT: " + std::to_string(size) +
              " bytes past the header's last slot cut off (an unfinished append)";
     },
     -1},
};

class RepairDamageTest : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairDamageTest, RepairsWhatVerifyFindsAndKeepsTheRecords) {
  ScratchDir dir;
  MakeJobs(dir.Path());
  std::vector<std::string> records = JobsRecords(dir.Path());
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kJobsLive));
  // The damaged index and data files are saved before repair runs. The .IBK and .DBK backups must
  // match them byte for byte.
  const std::string expected = GetParam().damage(dir.Path());
  const std::string damaged_index = FileBytes(dir.File("Jobs.IDX"));
  const std::string damaged_data = FileBytes(dir.File("Jobs.DAT"));
  // Exit code 1 from verify confirms the damage is actually detected before repair is tried.
  ASSERT_EQ(RunTarn({"verify", dir.File("Jobs")}).exit_code, 1);

  const ToolRun run = RunTarn({"repair", dir.File("Jobs")});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = Lines(run.out);
  // The expected line may appear anywhere in the output, but the last line must always be the
  // table's "repaired" summary.
  EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
      << "expected: " << expected << "\ngot:\n"
      << run.out;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), dir.File("Jobs") + ": repaired");
  EXPECT_EQ(FileBytes(dir.File("Jobs.IBK")), damaged_index);
  EXPECT_EQ(FileBytes(dir.File("Jobs.DBK")), damaged_data);

  const ToolRun verify = RunTarn({"verify", dir.File("Jobs")});
  EXPECT_EQ(verify.exit_code, 0) << verify.out;
  // The cleared row's memo length is replaced by 0. Every other row must match its value from
  // before the damage exactly.
  const int cleared = GetParam().cleared_memo_row;
  if (cleared >= 0) {
    std::string& row = records[static_cast<std::size_t>(cleared)];
    row = row.substr(0, row.rfind('|')) + "|0";
  }
  EXPECT_EQ(JobsRecords(dir.Path()), records);
}

// CaseName() turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(Damage, RepairDamageTest, ::testing::ValuesIn(kRepairCases), CaseName());

// Repair of an undamaged table must still write backups, keep it passing verify and keep its
// records. A later append must take ID 42, after last_auto_inc 41, and reuse the freed slot, which
// shows that repair kept both counters.
TEST(RepairTest, SoundTableStaysSoundAndAppendsGoOn) {
  ScratchDir dir;
  MakeJobs(dir.Path());
  const std::vector<std::string> records = JobsRecords(dir.Path());
  const ToolRun run = RunTarn({"repair", dir.File("Jobs")});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(Lines(run.out).front(), "backup: " + dir.File("Jobs.DBK"));
  EXPECT_EQ(RunTarn({"verify", dir.File("Jobs")}).exit_code, 0);
  EXPECT_EQ(JobsRecords(dir.Path()), records);
  // The free slot is still reused, and the IDs go on from the highest one.
  TDataSession session;
  TDataCursor cursor(session.OpenDirectory("", dir.Path()));
  cursor.SetTableName("Jobs");
  cursor.OpenCursor();
  std::vector<std::uint8_t> image(cursor.RecordSize());
  cursor.InitRecord(image.data());
  SetFieldString(image.data(), image.size(), cursor.FieldDescs()[1], "after", cursor.Locale());
  cursor.AppendRecord(image.data());
  EXPECT_EQ(GetFieldInt32(image.data(), image.size(), cursor.FieldDescs()[0]), 42);
  EXPECT_EQ(cursor.CurrentRecordNumber(), kJobsFreeSlot);
}

// Each damage is applied to a fresh Jobs. Repair must fail with the given exit code, print exactly
// one line starting "tarn repair: " on standard error, and leave every file, backups included,
// untouched.
TEST(RepairTest, WhatCannotBeRepairedIsRefusedUnchanged) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> damage;
    int exit_code;
    const char* message;  // a part of the error line, or null
  };
  const Case cases[] = {
      {"missing index file", [](const ScratchDir& d) { std::remove(d.File("Jobs.IDX").c_str()); },
       1, "Jobs.IDX is missing, and with it the indexes"},
      {"damaged index header",
       [](const ScratchDir& d) { PatchFile(d.File("Jobs.IDX"), idx::kHdrVersion, "\x07"); }, 1,
       nullptr},
      {"missing table", [](const ScratchDir& d) { std::remove(d.File("Jobs.DAT").c_str()); }, 2,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    MakeJobs(dir.Path());
    c.damage(dir);
    const auto before = DirectoryState(dir.Path());
    const ToolRun run = RunTarn({"repair", dir.File("Jobs")});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    EXPECT_EQ(run.err.rfind("tarn repair: ", 0), 0u) << run.err;
    if (c.message != nullptr) {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(DirectoryState(dir.Path()), before);
  }
}

// The help for repair must show its synopsis and name the .IBK backup file.
TEST(RepairTest, HelpNamesTheBackups) {
  const ToolRun run = RunTarn({"help", "repair"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("repair DIR/TABLE"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("TABLE.IBK"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tarn::test
