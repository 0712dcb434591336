/*
 * Runs the tarn executable as a child process and lets tests inspect and damage the files it works
 * on. RunTarn builds one shell command from single-quoted words and reads the child's standard
 * output and error back from files in a scratch directory. DirectoryState fingerprints a directory
 * by bytes and nanosecond modification times, so two snapshots match only when nothing was
 * rewritten or touched. The patch and read helpers address raw bytes by offset through the
 * engine's byte-order functions. TestTable creates a table's files and keeps an exclusive cursor
 * on them until Close.
 */
#include "tests/cli/cli_support.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "engine/lib/byte_order.h"
#include "engine/storage/index_file_format.h"
#include "tests/support/scratch_dir.h"
#include "tools/schema_json.h"
#include "tools/table_creation.h"

namespace tarn::test {
namespace {

// Inside single quotes the shell expands nothing. Each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's turns into 'it'\''s'.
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

// Going through env puts each NAME=value entry in the tool's environment only, not in the test
// process's. Both output files are read back while capture is still in scope.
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
  // std::system answers a wait status, not an exit code. A child that did not exit normally, such
  // as one ended by a signal, gives -1.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFileBytes(capture.File("out"));
  run.err = ReadFileBytes(capture.File("err"));
  return run;
}

// Splits on '\n' only, so a '\r' before it stays in the line. A final line end adds no empty line:
// "a\nb\n" gives {"a", "b"}, and an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Covers only the directory's direct entries, keyed by file name. Seconds are widened to 64 bits
// before scaling, so 2 s and 5 ns give 2000000005.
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

// Reading-and-writing mode keeps the file's other bytes and does not create a missing file; a file
// that cannot be opened throws.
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

// Reads the whole file and decodes the four bytes at offset, so offset plus four must lie within
// the file.
std::int32_t ReadInt32(const std::string& path, std::int64_t offset) {
  const std::string bytes = ReadFileBytes(path);
  return LoadI32(bytes.data() + offset);
}

TTableDefinition DefinitionFromJson(const std::string& json, const std::string& table,
                                    const std::string& password) {
  return tool::BuildDefinition(tool::ParseSchema(json, "test schema"), table, "", password);
}

// Descriptors form an array of kDescSize-byte entries starting at kHdrDescriptors, so slot 2's
// root is at kHdrDescriptors + 2 * kDescSize + kDescRoot.
std::int32_t IndexRoot(const std::string& index_path, int slot) {
  return ReadInt32(index_path, static_cast<std::int64_t>(idx::kHdrDescriptors +
                                                         idx::kDescSize * slot + idx::kDescRoot));
}

std::uint16_t IndexKeyLength(const std::string& index_path, int slot) {
  const std::string bytes = ReadFileBytes(index_path);
  return LoadU16(bytes.data() + idx::kHdrDescriptors + idx::kDescSize * slot + idx::kDescKeyLength);
}

// The files exist before the cursor opens them. An encrypted table's password is added to the
// session before the open so the cursor can read the table.
TestTable::TestTable(const std::string& directory, const std::string& name,
                     const TTableDefinition& definition) {
  TDataDirectory& dir = session_.OpenDirectory("", directory);
  tool::TTableRef table;
  table.directory = directory;
  table.name = name;
  tool::CreateTableFiles(table, definition);
  if (definition.encrypted) session_.AddPassword(definition.password);
  cursor_ = std::make_unique<TDataCursor>(dir);
  cursor_->SetTableName(name);
  cursor_->SetExclusive(true);
  cursor_->OpenCursor();
}

// Close can throw, and an exception leaving a destructor would end the program, so it is dropped
// here.
TestTable::~TestTable() {
  try {
    Close();
  } catch (const std::exception&) {
    // A test that failed already; nothing to add.
  }
}

// Resetting the pointer makes a second Close do nothing. Append and Delete dereference cursor_, so
// they must not run after Close.
void TestTable::Close() {
  if (cursor_) cursor_->CloseCursor(false);
  cursor_.reset();
}

// Field numbers count from 1 by position in FieldDescs, so the third field is number 3. Unlisted
// fields keep what InitRecord wrote. Any type that is neither blob nor string gets four bytes from
// std::stoi, which throws on text like "x".
std::int32_t TestTable::Append(const std::vector<std::pair<std::string, std::string>>& values) {
  TDataCursor& cursor = *cursor_;
  std::vector<std::uint8_t> image(cursor.RecordSize());
  cursor.InitRecord(image.data());
  const std::vector<TFieldDesc>& fields = cursor.FieldDescs();
  for (const auto& [name, text] : values) {
    const auto it = std::find_if(fields.begin(), fields.end(),
                                 [&](const TFieldDesc& f) { return f.name == name; });
    if (it == fields.end()) throw std::runtime_error("no field " + name);
    const auto number = static_cast<std::uint16_t>(it - fields.begin() + 1);
    if (it->IsBlob()) {
      cursor.OpenBlob(number, image.data(), TBlobOpenMode::kWrite);
      cursor.PutBlob(number, image.data(), 0, static_cast<std::uint32_t>(text.size()), text.data());
    } else if (it->type == fld::kString) {
      cursor.PutField(number, image.data(), reinterpret_cast<const std::uint8_t*>(text.c_str()));
    } else {
      std::uint8_t value[4];
      StoreI32(value, std::stoi(text));
      cursor.PutField(number, image.data(), value);
    }
  }
  // The record's blobs are freed only after the append has written them. The answered number is
  // the cursor's current record after AppendRecord.
  cursor.AppendRecord(image.data(), true);
  cursor.FreeAllBlobs(true);
  return cursor.CurrentRecordNumber();
}

// Records are found by number, not key, so this scans from the start; GetNextRecord answers 0
// while it yields a record, and a number no record has throws.
void TestTable::Delete(std::int32_t number) {
  TDataCursor& cursor = *cursor_;
  std::vector<std::uint8_t> image(cursor.RecordSize());
  cursor.SetToBegin();
  while (cursor.GetNextRecord(image.data()) == 0) {
    if (cursor.CurrentRecordNumber() == number) {
      cursor.DeleteRecord(image.data(), true);
      return;
    }
  }
  throw std::runtime_error("no record " + std::to_string(number));
}

}  // namespace tarn::test
