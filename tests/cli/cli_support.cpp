#include "tests/cli/cli_support.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "engine/core/btree.h"
#include "engine/core/index_file_format.h"
#include "engine/core/record_keys.h"
#include "engine/core/record_values.h"
#include "engine/lib/byte_order.h"
#include "tests/support/scratch_dir.h"
#include "tools/schema_json.h"

namespace tarn::test {
namespace {

std::string ShellQuote(const std::string& word) {
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

ToolRun RunTarn(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  const ScratchDir capture;
  std::string command = "env";
  for (const std::string& entry : environment) command += " " + ShellQuote(entry);
  command += " " + ShellQuote(TARN_TOOL);
  for (const std::string& arg : args) command += " " + ShellQuote(arg);
  command +=
      " </dev/null >" + ShellQuote(capture.File("out")) + " 2>" + ShellQuote(capture.File("err"));
  const int status = std::system(command.c_str());
  ToolRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFileBytes(capture.File("out"));
  run.err = ReadFileBytes(capture.File("err"));
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::map<std::string, FileState> DirectoryState(const std::string& directory) {
  std::map<std::string, FileState> state;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    struct stat info {};
    stat(entry.path().c_str(), &info);
    state[entry.path().filename().string()] = {
        ReadFileBytes(entry.path().string()),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
  }
  return state;
}

std::string FileBytes(const std::string& path) { return ReadFileBytes(path); }

void PatchFile(const std::string& path, std::int64_t offset, const std::string& bytes) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!file) throw std::runtime_error("cannot patch " + path);
  file.seekp(offset);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void PatchInt32(const std::string& path, std::int64_t offset, std::int32_t value) {
  std::string bytes(4, '\0');
  StoreI32(bytes.data(), value);
  PatchFile(path, offset, bytes);
}

void PatchUInt16(const std::string& path, std::int64_t offset, std::uint16_t value) {
  std::string bytes(2, '\0');
  StoreU16(bytes.data(), value);
  PatchFile(path, offset, bytes);
}

std::int32_t ReadInt32(const std::string& path, std::int64_t offset) {
  const std::string bytes = ReadFileBytes(path);
  return LoadI32(bytes.data() + offset);
}

TTableDefinition DefinitionFromJson(const std::string& json, const std::string& table,
                                    const std::string& password) {
  return tool::BuildDefinition(tool::ParseSchema(json, "test schema"), table, "", password);
}

std::int32_t IndexRoot(const std::string& index_path, int slot) {
  return ReadInt32(index_path, static_cast<std::int64_t>(idx::kHdrDescriptors +
                                                         idx::kDescSize * slot + idx::kDescRoot));
}

std::uint16_t IndexKeyLength(const std::string& index_path, int slot) {
  const std::string bytes = ReadFileBytes(index_path);
  return LoadU16(bytes.data() + idx::kHdrDescriptors + idx::kDescSize * slot + idx::kDescKeyLength);
}

TestTable::TestTable(const std::string& directory, const std::string& name,
                     const TTableDefinition& definition) {
  directory_ = &session_.OpenDirectory("", directory);
  const std::int32_t result = directory_->CreateTable(name, table_, definition);
  if (result != 0) throw std::runtime_error("cannot create " + name);
}

TestTable::~TestTable() {
  try {
    Close();
  } catch (const std::exception&) {
    // A test that failed already; nothing to add.
  }
}

void TestTable::Close() {
  if (table_ == nullptr) return;
  TDataTable* table = table_;
  table_ = nullptr;
  directory_->CloseTable(table, false);
}

void TestTable::ForEachIndex(const std::uint8_t* image, bool insert, std::int32_t record) {
  TIndexFile& index = table_->IndexFile();
  TDataFile& data = table_->DataFile();
  std::vector<int> slots;
  if (!index.PrimaryIndexAbsent()) slots.push_back(idx::kPrimarySlot);
  for (int slot = 1; slot <= index.SecondaryCount(); ++slot) slots.push_back(slot);
  for (const int slot : slots) {
    const TIndexDesc desc = index.Descriptor(slot);
    const auto order =
        MakeIndexKeyOrder(desc, slot, data.Descriptors(), data.LanguageId(), data.SortId());
    std::vector<std::uint8_t> key(desc.key_length);
    BuildRecordKey(desc, data.Descriptors(), image, data.RecordSize(), data.LanguageId(),
                   data.SortId(), key.data());
    TIndexTree tree(index, slot, *order);
    if (insert) {
      tree.InsertKey(key.data(), record);
    } else {
      tree.DeleteKey(key.data());
    }
  }
}

std::int32_t TestTable::StoreBlob(std::int32_t owner, const std::string& bytes) {
  TBlobFile& blob = table_->BlobFile();
  const std::size_t room = blob.BlockDataSize();
  TPinnedBlocks pinned(blob);
  std::int32_t first = 0;
  TBlock* previous = nullptr;
  for (std::size_t offset = 0; offset < bytes.size(); offset += room) {
    TBlock* block = blob.AllocateBlock(nullptr);
    pinned.Add(block);
    const std::size_t n = std::min(room, bytes.size() - offset);
    block->SetOwner(owner);
    block->SetUsed(static_cast<std::uint16_t>(n));
    block->WriteData(0, bytes.data() + offset, n);
    if (previous == nullptr) {
      first = block->number;
      block->SetTotalLength(static_cast<std::int32_t>(bytes.size()));
    } else {
      previous->SetNext(block->number);
      block->SetPrev(previous->number);
    }
    previous = block;
  }
  return first;
}

std::int32_t TestTable::Append(const std::vector<std::pair<std::string, std::string>>& values) {
  TDataFile& data = table_->DataFile();
  TIndexFile& index = table_->IndexFile();
  std::vector<std::uint8_t> image(data.RecordSize(), 0);
  const TTableLocale locale{data.LanguageId(), data.SortId()};
  TRecordPin record = data.AllocateRecord(nullptr);
  const std::int32_t number = record->Number();
  const bool reused = record->Deleted();
  std::uint8_t old_live_key[5];
  BuildLiveRecordKey(record->Image(), old_live_key);
  const std::int32_t auto_inc = data.NextAutoInc();
  StoreI32(image.data() + kAutoIncOffset, auto_inc);
  for (const auto& [name, text] : values) {
    TFieldDesc desc;
    if (data.FindFieldByName(name, &desc) == 0) throw std::runtime_error("no field " + name);
    if (desc.type == fld::kString) {
      SetFieldString(image.data(), image.size(), desc, text, locale);
    } else if (desc.IsBlob()) {
      std::uint8_t reference[4];
      StoreI32(reference, StoreBlob(number, text));
      SetFieldValue(image.data(), image.size(), desc, reference, locale);
    } else {
      SetFieldInt32(image.data(), image.size(), desc, std::stoi(text));
    }
  }
  ForEachIndex(image.data(), true, number);
  std::uint8_t live_key[5];
  BuildLiveRecordKey(image.data(), live_key);
  const auto order = std::make_unique<TBinaryKeyOrder>(5, false);
  TIndexTree live(index, idx::kDeletedSlot, *order);
  if (reused) {
    live.ReplaceKey(old_live_key, live_key, number);
  } else {
    live.InsertKey(live_key, number);
  }
  record->SetDeleted(false);
  record->SetLink(number);
  record->SetAutoInc(auto_inc);
  record->CopyFields(image.data() + kRecordHeaderSize);
  index.IncRecordCount();
  return number;
}

void TestTable::Delete(std::int32_t number) {
  TDataFile& data = table_->DataFile();
  TIndexFile& index = table_->IndexFile();
  TRecordPin record = data.GetRecord(nullptr, number);
  std::vector<std::uint8_t> image(record->Image(), record->Image() + record->Size());
  ForEachIndex(image.data(), false, number);
  std::uint8_t old_key[5];
  BuildLiveRecordKey(image.data(), old_key);
  std::uint8_t new_key[5];
  std::copy(old_key, old_key + 5, new_key);
  new_key[0] = 1;
  const auto order = std::make_unique<TBinaryKeyOrder>(5, false);
  TIndexTree(index, idx::kDeletedSlot, *order).ReplaceKey(old_key, new_key, number);
  for (const TFieldDesc& desc : data.Descriptors()) {
    if (!desc.IsBlob()) continue;
    std::int32_t first = LoadI32(image.data() + desc.offset + 1);
    if (first != 0) table_->BlobFile().FreeChain(nullptr, first, false, number);
    SetFieldNull(image.data(), image.size(), desc);
  }
  record->CopyFields(image.data() + kRecordHeaderSize);
  data.FreeRecord(*record);
  index.DecRecordCount();
}

}  // namespace tarn::test
