// A write or an OS flush of a change that fails (through the file layer's
// fault hook), at every write point of the change (journal writes included):
// the change raises TARN_WRITEERR, no lock stays held, the table's files are
// byte for byte as before, `tarn verify` finds them sound without any repair,
// and the table takes changes again.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>

#include "app/schema/register_schema.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/engine_settings.h"
#include "engine/lib/os_file.h"
#include "engine/maintenance/table_repair.h"
#include "engine/maintenance/table_snapshot.h"
#include "engine/maintenance/table_verifier.h"
#include "engine/storage/data_file_format.h"
#include "engine/storage/lock_layout.h"
#include "engine/storage/record_values.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "tests/support/scratch_dir.h"
#include "tools/command.h"
#include "tools/table_creation.h"
#include "tools/table_schema.h"

namespace tarn::test {
namespace {

namespace rq = schema::request;

enum class Change { kAppend, kModify, kDelete };

struct FaultCase {
  const char* name;
  Change change;
  TOsCall call;  // kWrite or kFlush (the OS flush of ForceBufferFlush)
  int error;     // the errno the failing call gets
};

// Each case fails the 1st, 2nd, ... call of its kind during the change, one
// run each, until the change no longer makes that many calls.
const FaultCase kFaultCases[] = {
    {"append_write_eio", Change::kAppend, TOsCall::kWrite, EIO},
    {"append_write_enospc", Change::kAppend, TOsCall::kWrite, ENOSPC},
    {"append_flush", Change::kAppend, TOsCall::kFlush, EIO},
    {"modify_write_eio", Change::kModify, TOsCall::kWrite, EIO},
    {"modify_write_enospc", Change::kModify, TOsCall::kWrite, ENOSPC},
    {"modify_flush", Change::kModify, TOsCall::kFlush, EIO},
    {"delete_write", Change::kDelete, TOsCall::kWrite, EIO},
    {"delete_flush", Change::kDelete, TOsCall::kFlush, EIO},
};

constexpr int kRequests = 12;
constexpr int kChanged = 4;  // the request the failing change is about

std::string Memo(int request, int version) {
  std::string text =
      "memo of request " + std::to_string(request) + " version " + std::to_string(version) + ": ";
  const std::size_t size = version == 1 ? 700 : 2500;
  while (text.size() < size) text += static_cast<char>('a' + text.size() % 26);
  return text;
}

// A cursor on the register's Request table of a session of its own.
class RequestCursor {
 public:
  RequestCursor(const std::string& directory, bool force_flush) {
    session_.SetForceBufferFlush(force_flush);
    session_.SetLockRetryCount(0);
    cursor_.emplace(session_.OpenDirectory("", directory));
    cursor_->SetTableName(rq::kTable);
    cursor_->OpenCursor();
  }

  TDataCursor& Cursor() { return *cursor_; }

  const TFieldDesc& Field(std::string_view name) const {
    for (const TFieldDesc& field : cursor_->FieldDescs()) {
      if (field.name == name) return field;
    }
    throw std::out_of_range(std::string(name));
  }

  // Fills `image` as version `version` of request `request`.
  void Fill(std::vector<std::uint8_t>& image, int request, int version) {
    SetFieldString(image.data(), image.size(), Field(rq::kName), "r" + std::to_string(request),
                   cursor_->Locale());
    SetFieldString(image.data(), image.size(), Field(rq::kPhone), std::to_string(version),
                   cursor_->Locale());
    const std::uint16_t memo = Field(rq::kFreeText).number;
    const std::string text = Memo(request, version);
    cursor_->OpenBlob(memo, image.data(), TBlobOpenMode::kReadWrite);
    cursor_->TruncateBlob(memo, image.data(), 0);
    cursor_->PutBlob(memo, image.data(), 0, static_cast<std::uint32_t>(text.size()), text.data());
  }

  void Append(int request) {
    std::vector<std::uint8_t> image(cursor_->RecordSize());
    cursor_->InitRecord(image.data());
    Fill(image, request, 1);
    cursor_->AppendRecord(image.data());
    cursor_->FreeAllBlobs(true);
  }

  // Positions on the request named "r<request>" and reads it into `image`.
  void Seek(int request, std::vector<std::uint8_t>& image) {
    image.assign(cursor_->RecordSize(), 0);
    cursor_->SetToBegin();
    while (cursor_->GetNextRecord(image.data()) == 0) {
      if (GetFieldString(image.data(), image.size(), Field(rq::kName)) ==
          "r" + std::to_string(request)) {
        return;
      }
    }
    throw std::runtime_error("no request r" + std::to_string(request));
  }

  // Every request as "name version memo-version-or-none".
  std::map<std::string, std::string> Contents() {
    std::map<std::string, std::string> rows;
    std::vector<std::uint8_t> image(cursor_->RecordSize());
    cursor_->SetToBegin();
    const std::uint16_t memo = Field(rq::kFreeText).number;
    while (cursor_->GetNextRecord(image.data()) == 0) {
      const std::string name =
          GetFieldString(image.data(), image.size(), Field(rq::kName)).value_or("");
      const std::string version =
          GetFieldString(image.data(), image.size(), Field(rq::kPhone)).value_or("");
      const std::uint32_t size = cursor_->OpenBlob(memo, image.data(), TBlobOpenMode::kRead);
      std::string text(size, '\0');
      std::uint32_t copied = 0;
      if (size > 0) cursor_->GetBlob(memo, image.data(), 0, size, text.data(), copied);
      cursor_->FreeBlob(memo, image.data());
      text.resize(copied);
      std::string memo_version = "none";
      for (int v = 1; v <= 2; ++v) {
        if (text == Memo(std::stoi(name.substr(1)), v)) memo_version = std::to_string(v);
      }
      rows[name] = version + " " + memo_version;
    }
    return rows;
  }

 private:
  TDataSession session_;
  std::optional<TDataCursor> cursor_;
};

std::vector<std::string> Verify(const std::string& directory) {
  maintenance::TTableSnapshot snapshot(tool::ParseTableRef(directory + std::string(rq::kTable)));
  return maintenance::VerifyTable(snapshot);
}

// The lock bytes of the table that another descriptor cannot take: the
// data write byte, any record lock, the index and blob write ranges (which
// cover every read slot).
std::string HeldLocks(const std::string& table) {
  std::string held;
  const auto probe = [&](const std::string& path, std::int64_t offset, std::int64_t length) {
    const TOsHandle handle = OsOpenFile(path, TOsAccess::kReadWrite);
    if (handle == kInvalidOsHandle) {
      held += path + " cannot be opened; ";
      return;
    }
    if (OsLockRange(handle, offset, length, TOsLockKind::kWrite)) {
      OsUnlockRange(handle, offset, length);
    } else {
      held += path + " at " + std::to_string(offset) + "; ";
    }
    OsCloseFile(handle);
  };
  probe(table + ".DAT", lck::kDataWriteByte, 1);
  probe(table + ".DAT", lck::RecordLockOffset(dat::kMaxRecordNumber), dat::kMaxRecordNumber);
  probe(table + ".IDX", lck::kWriteRangeOffset, lck::kWriteRangeLength);
  probe(table + ".BLB", lck::kWriteRangeOffset, lck::kWriteRangeLength);
  return held;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The table's three files, as they are on disk.
std::vector<std::string> TableBytes(const std::string& table) {
  return {FileBytes(table + ".DAT"), FileBytes(table + ".IDX"), FileBytes(table + ".BLB")};
}

// Creates the register's request table at `table_path` in `directory` and
// appends kRequests requests.
void CreateRequests(const std::string& directory, const std::string& table_path) {
  tool::TTableRef table = tool::ParseTableRef(table_path);
  tool::CreateTableFiles(
      table, tool::BuildDefinition(tool::SchemaFromRegister(*schema::FindRegisterTable(rq::kTable)),
                                   table.name, directory, {}));
  RequestCursor writer(directory, false);
  for (int r = 1; r <= kRequests; ++r) writer.Append(r);
}

class FaultHookTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultHookTest, FailedChangeLeavesTheTableAsItWas) {
  const FaultCase& c = GetParam();
  const bool force_flush = c.call == TOsCall::kFlush;
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("failing call " + std::to_string(nth));
    ScratchDir dir;
    const std::string directory = dir.Path();
    const std::string table_path = directory + std::string(rq::kTable);
    {
      tool::TTableRef table = tool::ParseTableRef(table_path);
      tool::CreateTableFiles(
          table,
          tool::BuildDefinition(tool::SchemaFromRegister(*schema::FindRegisterTable(rq::kTable)),
                                table.name, directory, {}));
    }
    std::map<std::string, std::string> expected;
    std::vector<std::string> before;
    bool failed = false;
    {
      RequestCursor writer(directory, force_flush);
      for (int r = 1; r <= kRequests; ++r) {
        writer.Append(r);
        expected["r" + std::to_string(r)] = "1 1";
      }
      std::vector<std::uint8_t> image;
      if (c.change != Change::kAppend) {
        writer.Seek(kChanged, image);
        writer.Cursor().GetCurRecord(image.data(), true);
      }
      before = TableBytes(table_path);
      int calls = 0;
      {
        const TOsFaultScope fault([&](TOsCall call, std::string_view) {
          return call == c.call && ++calls == nth ? c.error : 0;
        });
        try {
          switch (c.change) {
            case Change::kAppend:
              writer.Append(kRequests + 1);
              break;
            case Change::kModify:
              writer.Fill(image, kChanged, 2);
              writer.Cursor().ModifyRecord(image.data());
              break;
            case Change::kDelete:
              writer.Cursor().DeleteRecord(image.data());
              break;
          }
        } catch (const ETarnEngineError& error) {
          EXPECT_EQ(error.ErrorCode(), TARN_WRITEERR) << error.Message();
          failed = true;
        }
      }
      if (!failed) {
        // The change made fewer calls than `nth`: every point was tried.
        EXPECT_GT(nth, 1) << "the change made no call of that kind";
        return;
      }
      try {
        writer.Cursor().FreeAllBlobs(true);
        writer.Cursor().CancelRecord();
      } catch (const ETarnEngineError& error) {
        ADD_FAILURE() << "leaving the failed edit: " << error.Message();
      }
      // No lock of the failed change is left, while its cursor stays open.
      EXPECT_EQ(HeldLocks(table_path), "");
      // Nothing of the change is on disk, and none of it is cached either:
      // the same cursor reads the table as it was.
      EXPECT_TRUE(TableBytes(table_path) == before) << "the files changed";
      EXPECT_EQ(writer.Contents(), expected);
    }
    EXPECT_TRUE(TableBytes(table_path) == before) << "the files changed at close";
    EXPECT_EQ(Verify(directory), std::vector<std::string>{});
    // The table takes changes again, without any repair.
    RequestCursor(directory, false).Append(100);
    expected["r100"] = "1 1";
    EXPECT_EQ(Verify(directory), std::vector<std::string>{});
    RequestCursor reader(directory, false);
    EXPECT_EQ(reader.Contents(), expected);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultHookTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// `tarn repair` with a write failing (a full disk or an I/O error) at its
// 1st, 2nd, ... write: it reports the failure, the table's files are byte for
// byte as before and sound, and a backup is either whole or not there at all
// (never a partial or empty one).
TEST(RepairFaults, AFailedRepairLeavesTheTableAndNoPartialBackup) {
  for (const int error : {ENOSPC, EIO}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE("errno " + std::to_string(error) + ", failing write " + std::to_string(nth));
      ScratchDir dir;
      const std::string directory = dir.Path();
      const std::string table_path = directory + std::string(rq::kTable);
      CreateRequests(directory, table_path);
      const std::vector<std::string> before = TableBytes(table_path);
      int calls = 0;
      bool failed = false;
      {
        const TOsFaultScope fault([&](TOsCall call, std::string_view) {
          return call == TOsCall::kWrite && ++calls == nth ? error : 0;
        });
        try {
          maintenance::RepairTable(tool::ParseTableRef(table_path));
        } catch (const std::exception&) {
          failed = true;
        }
      }
      if (!failed) {
        // The repair made fewer writes than `nth`: every point was tried.
        EXPECT_GT(nth, 1) << "the repair made no write";
        break;
      }
      EXPECT_TRUE(TableBytes(table_path) == before) << "the table files changed";
      EXPECT_EQ(Verify(directory), std::vector<std::string>{});
      const char* backups[] = {".DBK", ".IBK", ".BBK"};
      for (int i = 0; i < 3; ++i) {
        const std::string backup = table_path + backups[i];
        if (!OsFileExists(backup)) continue;
        EXPECT_TRUE(FileBytes(backup) == before[i]) << backup << " is not a whole copy";
      }
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace tarn::test

namespace tarn::test {
namespace {

// `tarn import` with caches far smaller than the import: changed pages reach
// the files long before the end, and still a bad line at the end, or a full
// disk in the middle, leaves the table exactly as it was.
struct ImportCase {
  const char* name;
  bool bad_last_line;
  int failing_write;  // 0: none
  bool succeeds;
};

const ImportCase kImportCases[] = {
    {"whole", false, 0, true},
    {"bad_last_line", true, 0, false},
    {"full_disk_in_the_middle", false, 40, false},
};

class ImportFaultTest : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportFaultTest, AnImportLargerThanTheCachesIsAllOrNothing) {
  const ImportCase& c = GetParam();
  constexpr int kRows = 3000;
  ScratchDir dir;
  const std::string directory = dir.Path();
  const std::string table_path = directory + std::string(rq::kTable);
  CreateRequests(directory, table_path);
  const std::string csv = directory + "rows.csv";
  {
    std::ofstream out(csv, std::ios::binary);
    out << "ID,Date,Time,Name,Free text\n";
    for (int r = 1; r <= kRows; ++r) {
      char when[32];
      std::snprintf(when, sizeof when, "2024-05-%02d,10:%02d:00", 1 + r % 28, r % 60);
      out << 1000 + r << "," << when << ",Name " << r * 7919 % 3001 << "," << Memo(r, 1) << "\n";
    }
    if (c.bad_last_line) out << "9999,not a date,10:00:00,Last,memo\n";
  }
  const std::vector<std::string> before = TableBytes(table_path);

  // The engine's own small caches as the installation's: 2 pages per index.
  const TEngineSettings saved = EngineSettings();
  TEngineSettings small = saved;
  small.shipped_cache = {16384, 8192, 16384, 32768, 8192};
  SetEngineSettings(small);
  bool failed = false;
  int calls = 0;  // writes during the import
  {
    const TOsFaultScope fault([&](TOsCall call, std::string_view) {
      if (call != TOsCall::kWrite) return 0;
      return ++calls == c.failing_write ? ENOSPC : 0;
    });
    try {
      const std::string args[] = {table_path, csv};
      tool::kImportCommand.run(std::span<const std::string>(args));
    } catch (const std::exception&) {
      failed = true;
    }
  }
  SetEngineSettings(saved);

  EXPECT_EQ(failed, !c.succeeds);
  EXPECT_EQ(Verify(directory), std::vector<std::string>{});
  if (c.succeeds) {
    RequestCursor reader(directory, false);
    EXPECT_EQ(reader.Cursor().GetRecordCount(), kRequests + kRows);
  } else {
    // The import had written changed pages before it failed; they went back.
    EXPECT_GE(calls, 20);
    EXPECT_TRUE(TableBytes(table_path) == before) << "the table files changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Imports, ImportFaultTest, ::testing::ValuesIn(kImportCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarn::test
