// Shared fixture of the cursor tests: an engine session with one directory on
// a scratch path, People tables created through a cursor, cursors opened on
// them, and walks that list what a cursor visits.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "tests/core/core_fixture.h"
#include "tests/support/cursor_test_tables.h"
#include "tests/support/scratch_dir.h"

namespace tarn::test {

class CursorFixture : public ::testing::Test {
 protected:
  CursorFixture() : directory(session.OpenDirectory("", dir.Path())) {}

  void Create(const std::string& name, const TCreateTableRequest& request) {
    TDataCursor creator(directory);
    creator.SetTableName(name);
    creator.SetExclusive(true);
    creator.CreateTable(request);
  }
  std::unique_ptr<TDataCursor> Open(const std::string& name, bool exclusive = false) {
    auto cursor = std::make_unique<TDataCursor>(directory);
    cursor->SetTableName(name);
    cursor->SetExclusive(exclusive);
    cursor->OpenCursor();
    return cursor;
  }
  // Appends People records with these codes and names "N<code>".
  static void AppendCodes(TDataCursor& cursor, const std::vector<std::int32_t>& codes) {
    for (const std::int32_t code : codes) {
      std::vector<std::uint8_t> image = Person(cursor, code, "N" + std::to_string(code));
      cursor.AppendRecord(image.data());
    }
  }
  // The Code of every record from the beginning to the end (forward) or
  // from the end to the beginning.
  static std::vector<std::int32_t> Codes(TDataCursor& cursor, bool forward = true) {
    std::vector<std::int32_t> codes;
    std::vector<std::uint8_t> image(cursor.RecordSize());
    if (forward) {
      cursor.SetToBegin();
      while (cursor.GetNextRecord(image.data()) == 0)
        codes.push_back(*GetInt(cursor, image, "Code"));
    } else {
      cursor.SetToEnd();
      while (cursor.GetPriorRecord(image.data()) == 0)
        codes.push_back(*GetInt(cursor, image, "Code"));
    }
    return codes;
  }
  // The Code of the current record.
  static std::int32_t CurrentCode(TDataCursor& cursor) {
    std::vector<std::uint8_t> image(cursor.RecordSize());
    if (cursor.GetCurRecord(image.data()) != 0) return -1;
    return *GetInt(cursor, image, "Code");
  }

  // The change counter in the first four bytes of a file on disk.
  static std::int32_t DiskCounter(const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    if (bytes.size() < 4) return -1;
    return static_cast<std::int32_t>(LoadU32(reinterpret_cast<const std::uint8_t*>(bytes.data())));
  }

  ScratchDir dir;
  TDataSession session;
  TDataDirectory& directory;
};

}  // namespace tarn::test
