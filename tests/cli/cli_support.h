// Support for the tests of the `tarn` tool: running the real executable as
// a subprocess, fingerprints of a directory's files (bytes and modification
// times) to prove that nothing changed, and small tables written through
// the engine's table objects the way the cursor writes them.
#pragma once

#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/table/data_session.h"
#include "engine/table/table_definition.h"

namespace tarn::test {

struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `tarn ARGS...` with standard input from /dev/null; `environment`
// entries ("NAME=value") are added to its environment.
ToolRun RunTarn(const std::vector<std::string>& args,
                const std::vector<std::string>& environment = {});

// The name of a parameterised case for GoogleTest: the case's `name` with
// every character that is not a letter or digit turned into '_'.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    std::string name = info.param.name;
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
  }
};

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// Every file of a directory with its bytes and modification time.
struct FileState {
  std::string bytes;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileState&) const = default;
};
std::map<std::string, FileState> DirectoryState(const std::string& directory);

// The bytes of a file: read, change, write back.
std::string FileBytes(const std::string& path);
void PatchFile(const std::string& path, std::int64_t offset, const std::string& bytes);
void PatchInt32(const std::string& path, std::int64_t offset, std::int32_t value);
void PatchUInt16(const std::string& path, std::int64_t offset, std::uint16_t value);
std::int32_t ReadInt32(const std::string& path, std::int64_t offset);

// The engine definition of a JSON schema (the `tarn create` form).
TTableDefinition DefinitionFromJson(const std::string& json, const std::string& table,
                                    const std::string& password = {});

// A table created and filled through an exclusive cursor (TDataCursor), the
// engine's own writer. The files are written when the table closes.
class TestTable {
 public:
  TestTable(const std::string& directory, const std::string& name,
            const TTableDefinition& definition);
  ~TestTable();
  TestTable(const TestTable&) = delete;
  TestTable& operator=(const TestTable&) = delete;

  // Appends a record; values are (field name, text): strings as given,
  // integers in decimal, blob fields the value's bytes. Answers the record
  // number.
  std::int32_t Append(const std::vector<std::pair<std::string, std::string>>& values);
  void Delete(std::int32_t record);
  // Writes everything and closes the files.
  void Close();

 private:
  TDataSession session_;
  std::unique_ptr<TDataCursor> cursor_;
};

// Index file helpers for damage: the root page of a slot, and entry
// positions of uncompressed pages.
std::int32_t IndexRoot(const std::string& index_path, int slot);
std::uint16_t IndexKeyLength(const std::string& index_path, int slot);

}  // namespace tarn::test
