// Shared pieces of the index tests: a table of byte fields to build key
// definitions over, an index file in a scratch directory, key makers, and
// raw access to the file's bytes for damage tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/byte_order.h"
#include "engine/lib/engine_error.h"
#include "engine/storage/index_file.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_table_host.h"

namespace tarn::test {

inline TFieldDesc ByteField(std::uint16_t number, std::uint8_t size) {
  TFieldDesc f;
  f.number = number;
  f.name = std::to_string(number);
  f.name.insert(f.name.begin(), 'F');
  f.type = fld::kBytes;
  f.size = size;
  f.phys_size = size;
  return f;
}

// Fields 1..n as byte fields whose key parts add up to `width` (each part is
// the declared size + 1, at most 251).
inline std::vector<TFieldDesc> FieldsForWidth(int width) {
  std::vector<TFieldDesc> fields;
  std::uint16_t number = 1;
  while (width > 0) {
    const int part = std::min(width, 251);
    fields.push_back(ByteField(number++, static_cast<std::uint8_t>(part - 1)));
    width -= part;
  }
  return fields;
}

// A secondary index over all of `fields` with the given settings.
inline TIndexDesc IndexOver(const std::vector<TFieldDesc>& fields, std::string name, bool unique,
                            std::uint8_t compression, bool temporary = false) {
  TIndexDesc d;
  d.name = std::move(name);
  d.unique = unique;
  d.compression = compression;
  d.temporary = temporary;
  int width = 0;
  for (const TFieldDesc& f : fields) {
    d.fields[d.field_count++] = f.number;
    width += f.size + 1;
  }
  d.key_length = static_cast<std::uint16_t>(KeyLengthForWidth(width, unique));
  return d;
}

// The engine error code raised by `action`, or 0 when it raised none.
template <class Action>
TErrorCode CodeOf(Action action) {
  try {
    action();
  } catch (const ETarnEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

// A 4-byte big-endian key (unique index of key length 4).
inline std::vector<std::uint8_t> IntKey(std::uint32_t value) {
  std::vector<std::uint8_t> key(4);
  StoreBE(key.data(), value);
  return key;
}

// An index file in its own scratch directory.
class IndexFileFixture : public ::testing::Test {
 public:
  // Changes the file's bytes at `offset`.
  void Patch(std::size_t offset, const std::vector<std::uint8_t>& bytes) {
    std::string content = FileBytes();
    if (content.size() < offset + bytes.size()) content.resize(offset + bytes.size(), '\0');
    std::memcpy(content.data() + offset, bytes.data(), bytes.size());
    WriteFileBytes(Path(), content);
  }
  void PatchI32(std::size_t offset, std::int32_t value) {
    std::vector<std::uint8_t> b(4);
    StoreI32(b.data(), value);
    Patch(offset, b);
  }

 protected:
  IndexFileFixture() { host_.scratch_directory = dir_.Path(); }

  std::string Path() const { return dir_.File("T.IDX"); }

  std::unique_ptr<TIndexFile> NewFile() { return std::make_unique<TIndexFile>(host_, Path()); }

  // Creates the file, writes its header and keeps it open as file_.
  void CreateFile() {
    file_ = NewFile();
    file_->CreateFile();
    file_->WriteHeader(false);
  }

  // Flushes pages and header and closes file_.
  void FlushAndClose() {
    file_->FlushPages(false);
    file_->WriteHeader(false);
    file_->Close();
  }

  void Reopen() {
    if (file_) file_->Close();
    file_ = NewFile();
    file_->Open();
  }

  std::string FileBytes() const { return ReadFileBytes(Path()); }

  ScratchDir dir_;
  TestTableHost host_;
  std::unique_ptr<TIndexFile> file_;
};

}  // namespace tarn::test
