#include "tools/table_ref.h"

#include <sys/stat.h>

#include <climits>

#include "engine/lib/path_utils.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

constexpr std::string_view kDataExt = ".DAT";

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string TTableRef::FilePath(std::string_view extension) const {
  return ResolveTablePath(directory + name + std::string(extension));
}

std::string TTableRef::FileName(std::string_view extension) const {
  const std::string path = FilePath(extension);
  return path.substr(path.rfind('/') + 1);
}

std::string TTableRef::StoredName() const {
  const std::string file = FileName(kDataExt);
  return file.size() > kDataExt.size() ? file.substr(0, file.size() - kDataExt.size()) : name;
}

TTableRef ParseTableRef(std::string_view argument) {
  const std::string path = NormalizeSeparators(argument);
  const auto slash = path.rfind('/');
  TTableRef ref;
  ref.argument = std::string(argument);
  ref.directory = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (SameTextIgnoringCase(FileExtension(name), kDataExt)) name.resize(name.size() - 4);
  if (TrimBlanks(name).empty()) {
    throw TUsageError("'" + std::string(argument) + "' names no table (expected DIR/TABLE)");
  }
  // The longest file of a table is its name with a four-character extension.
  constexpr std::size_t kMaxTableName = NAME_MAX - 4;
  if (name.size() > kMaxTableName) {
    throw TUsageError("the table name is too long (" + std::to_string(name.size()) +
                      " bytes; a file name holds at most " + std::to_string(kMaxTableName) +
                      " bytes and an extension)");
  }
  ref.name = name;
  return ref;
}

void RequireDirectoryExists(const TTableRef& table) {
  if (!IsDirectory(table.directory)) {
    throw TToolError(kExitCannotRun, "no directory '" + table.directory + "'");
  }
}

void RequireTableExists(const TTableRef& table) {
  RequireDirectoryExists(table);
  if (!IsRegularFile(table.FilePath(kDataExt))) {
    throw TToolError(kExitCannotRun,
                     "no table '" + table.name + "' in '" + table.directory + "' (no .DAT file)");
  }
}

}  // namespace tarn::tool
