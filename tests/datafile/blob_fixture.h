// Shared fixture of the blob file tests: a blob file in a scratch directory,
// raw access to its bytes, and a structural checker of its blocks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/blob_buffer.h"
#include "engine/lib/byte_order.h"
#include "engine/lib/engine_error.h"
#include "engine/storage/blob_file.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_table_host.h"

namespace tarn::test {

// The code of the engine error `action` raises; 0 when it raises nothing.
template <class Action>
TErrorCode ErrorOf(Action&& action) {
  try {
    action();
  } catch (const ETarnEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

inline std::vector<std::uint8_t> Pattern(std::size_t length, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

class BlobFixture : public ::testing::Test {
 protected:
  ScratchDir dir;
  TestTableHost host;
  std::string path = dir.File("Memo.BLB");
  std::unique_ptr<TBlobFile> file;

  // Creates an empty blob file of block size `block_size` and writes its header.
  void Create(std::uint32_t block_size = 512) {
    file = std::make_unique<TBlobFile>(host, path);
    file->SetBlockSize(block_size);
    file->CreateFile();
    file->WriteHeader(false);
  }
  // Writes back blocks and header, closes, and opens the file again (empty
  // cache); buffers on the file stay usable.
  void Reopen() {
    Flush();
    file->Close();
    file->Open();
  }
  // The same with a new file object (fresh statistics).
  void ReopenFresh() {
    Flush();
    const std::uint32_t block_size = file->BlockSize();
    file->Close();
    file = std::make_unique<TBlobFile>(host, path);
    file->SetBlockSize(block_size);
    file->Open();
  }
  void Flush() {
    file->FlushBlocks();
    file->WriteHeader(false);
  }

  // Stores `bytes` as the value of `record` and answers its first block.
  std::int32_t StoreNew(std::int32_t record, const std::vector<std::uint8_t>& bytes) {
    TBlobBuffer buffer(*file, nullptr, record, 1, 0);
    buffer.Write(0, bytes.data(), bytes.size());
    buffer.StoreValue();
    return buffer.FirstBlock();
  }
  std::vector<std::uint8_t> Load(std::int32_t record, std::int32_t first_block,
                                 TCursorLink* cursor = nullptr) {
    TBlobBuffer buffer(*file, cursor, record, 1, first_block);
    buffer.LoadValue();
    return buffer.Value();
  }

  // Raw file access: little-endian fields at absolute offsets.
  std::string Raw() const { return ReadFileBytes(path); }
  std::int32_t RawI32(std::int64_t offset) const {
    const std::string raw = Raw();
    return LoadI32(raw.data() + offset);
  }
  std::uint16_t RawU16(std::int64_t offset) const {
    const std::string raw = Raw();
    return LoadU16(raw.data() + offset);
  }
  void PatchI32(std::int64_t offset, std::int32_t value) {
    std::string raw = Raw();
    StoreI32(raw.data() + offset, value);
    WriteFileBytes(path, raw);
  }
  void PatchU16(std::int64_t offset, std::uint16_t value) {
    std::string raw = Raw();
    StoreU16(raw.data() + offset, value);
    WriteFileBytes(path, raw);
  }
  std::int64_t BlockAt(std::int32_t number) const {
    return blb::BlockOffset(number, file->BlockSize());
  }

  // Checks that every block 1 .. next block - 1 is either on the free chain
  // or in exactly one of the given values' chains, and that every value's
  // chain is consistent (prev links, owners, used counts, total length).
  // Answers an empty string, or what is wrong.
  std::string CheckStructure(const std::map<std::int32_t, std::int32_t>& first_by_record) {
    std::map<std::int32_t, std::string> use;
    auto claim = [&](std::int32_t n, const std::string& by) -> std::string {
      if (!file->ValidBlockNumber(n)) return "block " + std::to_string(n) + " out of range";
      if (use.count(n) != 0)
        return "block " + std::to_string(n) + " used by " + use[n] + " and " + by;
      use[n] = by;
      return {};
    };
    for (std::int32_t n = file->FirstFree(); n != 0;) {
      if (std::string e = claim(n, "free chain"); !e.empty()) return e;
      TBlock* block = file->GetBlock(nullptr, n, 1, false);
      n = block->Next();
      file->ReleaseBlock(block);
    }
    const std::size_t data_size = file->BlockDataSize();
    for (const auto& [record, first] : first_by_record) {
      const std::string who = "record " + std::to_string(record);
      std::int64_t total = -1, seen = 0;
      std::int32_t prev = 0;
      for (std::int32_t n = first; n != 0;) {
        if (std::string e = claim(n, who); !e.empty()) return e;
        TBlock* block = file->GetBlock(nullptr, n, 1, false);
        const std::int32_t owner = block->Owner(), block_prev = block->Prev();
        const std::int32_t length = block->TotalLength(), next = block->Next();
        const std::uint16_t used = block->Used();
        file->ReleaseBlock(block);
        if (owner != record) return who + ": owner " + std::to_string(owner);
        if (block_prev != prev) return who + ": prev link of block " + std::to_string(n);
        if (total < 0)
          total = length;
        else if (length != 0)
          return who + ": total length in a later block";
        seen += used;
        if (next != 0 && used != data_size) return who + ": short inner block";
        prev = n;
        n = next;
      }
      if (first != 0 && seen != total) return who + ": chain holds " + std::to_string(seen);
    }
    if (static_cast<std::int64_t>(use.size()) != file->NextBlock() - 1) {
      return "lost blocks: " + std::to_string(file->NextBlock() - 1 - use.size());
    }
    return {};
  }
};

}  // namespace tarn::test
