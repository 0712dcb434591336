// Small helpers shared by the data file tests: field lists, a data file on a
// scratch directory with a table-object double, raw file access.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/engine_error.h"
#include "engine/storage/data_file.h"
#include "engine/storage/field_definition_check.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_table_host.h"

namespace tarn::test {

inline TFieldDesc MakeField(std::string name, std::uint8_t type, std::uint8_t size = 0,
                            std::uint8_t subtype = 0) {
  TFieldDesc f;
  f.name = std::move(name);
  f.type = type;
  f.size = size;
  f.subtype = subtype;
  return f;
}

// Numbers the fields 1..N and completes their layout.
inline std::vector<TFieldDesc> Prepared(std::vector<TFieldDesc> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    fields[i].number = static_cast<std::uint16_t>(i + 1);
  PrepareFieldDefinitions(fields, "T", "/db/");
  return fields;
}

// The engine error code a call raises; 0 when it raises none.
template <class Fn>
TErrorCode CodeOf(Fn&& fn) {
  try {
    fn();
  } catch (const ETarnEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

class DataFileFixture : public ::testing::Test {
 protected:
  std::string Path() const { return dir.File("T.DAT"); }

  // Creates the table's data file and writes header and descriptors, as
  // the table's first flush does.
  void Create(std::vector<TFieldDesc> fields, TDataDefinition def = {}) {
    def.fields = Prepared(std::move(fields));
    file = NewFile();
    file->CreateDefinition(def);
    Flush();
  }

  std::unique_ptr<TDataFile> NewFile() {
    auto f = std::make_unique<TDataFile>(host);
    f->SetFileName(Path());
    return f;
  }

  // Closes and opens again (shared access unless told otherwise).
  void Reopen(bool exclusive = false) {
    file.reset();
    file = NewFile();
    file->SetExclusive(exclusive);
    file->Open();
  }

  void Flush() {
    file->FlushRecords();
    file->WriteHeader(false);
    file->WriteDescriptors();
  }

  // Appends records 1..count whose first field byte is the record number.
  void AppendRecords(std::int32_t count) {
    for (std::int32_t n = 1; n <= count; ++n) {
      TRecordPin record = file->AllocateRecord(nullptr);
      ASSERT_TRUE(record);
      std::vector<std::uint8_t> fields(file->RecordSize() - kRecordHeaderSize);
      fields[0] = static_cast<std::uint8_t>(n);
      record->CopyFields(fields.data());
      record->SetAutoInc(file->NextAutoInc());
    }
  }

  std::string Bytes() const { return ReadFileBytes(Path()); }

  ScratchDir dir;
  TestTableHost host;
  std::unique_ptr<TDataFile> file;
};

}  // namespace tarn::test
