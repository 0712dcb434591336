// A write or an OS flush of a change that fails (through the file layer's
// fault hook): the change raises TARN_WRITEERR, no lock stays held, and
// whatever the failure left half-written is found by `tarn verify` and made
// sound by `tarn repair`, with every earlier change still there.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <set>

#include "app/schema/register_schema.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/engine_error.h"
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
  int nth;       // the failing call, counted from the start of the change
};

const FaultCase kFaultCases[] = {
    {"append_first_write", Change::kAppend, TOsCall::kWrite, 1},
    {"append_second_write", Change::kAppend, TOsCall::kWrite, 2},
    {"append_third_write", Change::kAppend, TOsCall::kWrite, 3},
    {"append_last_writes", Change::kAppend, TOsCall::kWrite, 5},
    {"append_first_flush", Change::kAppend, TOsCall::kFlush, 1},
    {"append_second_flush", Change::kAppend, TOsCall::kFlush, 2},
    {"modify_first_write", Change::kModify, TOsCall::kWrite, 1},
    {"modify_third_write", Change::kModify, TOsCall::kWrite, 3},
    {"modify_blob_flush", Change::kModify, TOsCall::kFlush, 3},
    {"delete_first_write", Change::kDelete, TOsCall::kWrite, 1},
    {"delete_second_write", Change::kDelete, TOsCall::kWrite, 2},
    {"delete_second_flush", Change::kDelete, TOsCall::kFlush, 2},
};

constexpr int kRequests = 12;
constexpr int kChanged = 4;  // the request the failing change is about

std::string Memo(int request, int version) {
  std::string text =
      "memo of request " + std::to_string(request) + " version " + std::to_string(version) + ": ";
  while (text.size() < 700) text += static_cast<char>('a' + text.size() % 26);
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

class FaultHookTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultHookTest, FailedChangeIsAnEngineErrorAndRepairable) {
  const FaultCase& c = GetParam();
  ScratchDir dir;
  const std::string directory = dir.Path();
  {
    tool::TTableRef table = tool::ParseTableRef(directory + std::string(rq::kTable));
    tool::CreateTableFiles(
        table,
        tool::BuildDefinition(tool::SchemaFromRegister(*schema::FindRegisterTable(rq::kTable)),
                              table.name, directory, {}));
  }
  std::map<std::string, std::string> expected;
  {
    RequestCursor writer(directory, c.call == TOsCall::kFlush);
    for (int r = 1; r <= kRequests; ++r) {
      writer.Append(r);
      expected["r" + std::to_string(r)] = "1 1";
    }
    std::vector<std::uint8_t> image;
    if (c.change != Change::kAppend) writer.Seek(kChanged, image);
    int calls = 0;
    {
      const TOsFaultScope fault([&](TOsCall call, std::string_view) {
        return call == c.call && ++calls == c.nth ? EIO : 0;
      });
      try {
        switch (c.change) {
          case Change::kAppend:
            writer.Append(kRequests + 1);
            break;
          case Change::kModify:
            writer.Cursor().GetCurRecord(image.data(), true);
            writer.Fill(image, kChanged, 2);
            writer.Cursor().ModifyRecord(image.data());
            break;
          case Change::kDelete:
            writer.Cursor().DeleteRecord(image.data());
            break;
        }
        ADD_FAILURE() << "the change did not fail (" << calls << " calls of that kind)";
      } catch (const ETarnEngineError& error) {
        EXPECT_EQ(error.ErrorCode(), TARN_WRITEERR) << error.Message();
      }
    }
    ASSERT_GE(calls, c.nth);
    try {
      writer.Cursor().FreeAllBlobs(true);
      writer.Cursor().CancelRecord();
    } catch (const ETarnEngineError&) {
      // Leaving the failed edit may meet the same damage; the table is checked below.
    }
    // No lock of the failed change is left, while its cursor stays open.
    EXPECT_EQ(HeldLocks(directory + std::string(rq::kTable)), "");
  }
  // The failed change is either in the table or not; the rest is certain.
  const std::string changed =
      "r" + std::to_string(c.change == Change::kAppend ? kRequests + 1 : kChanged);
  expected.erase(changed);
  expected["r100"] = "1 1";

  const std::vector<std::string> damage = Verify(directory);
  if (!damage.empty()) {
    ASSERT_NO_THROW(
        maintenance::RepairTable(tool::ParseTableRef(directory + std::string(rq::kTable))));
    const std::vector<std::string> left = Verify(directory);
    EXPECT_TRUE(left.empty()) << left.front();
  }
  // The table takes changes again.
  RequestCursor(directory, false).Append(100);
  EXPECT_EQ(Verify(directory), std::vector<std::string>{});
  RequestCursor reader(directory, false);
  std::map<std::string, std::string> found = reader.Contents();
  const auto it = found.find(changed);
  if (it != found.end()) {
    // The record and its memo are separate writes: each is as before or as
    // after the change (or the memo is gone when repair had to clear it).
    const std::set<std::string> states{"1 1", "1 2", "2 1", "2 2", "1 none", "2 none"};
    EXPECT_EQ(states.count(it->second), 1u) << it->second;
    found.erase(it);
  }
  EXPECT_EQ(found, expected);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultHookTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarn::test
