/*
 * Splits a command-line table argument into directory and table name. It normalizes separators,
 * cuts at the last '/', drops a ".DAT" extension in any case, and refuses a blank or overlong
 * name. For example, "data/Req.dat" gives directory "data/" and name "Req".
 */
#include "tools/table_ref.h"

#include <sys/stat.h>

#include <climits>

#include "engine/lib/path_utils.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

constexpr std::string_view kDataExt = ".DAT";

}  // namespace

TTableRef ParseTableRef(std::string_view argument) {
  const std::string path = NormalizeSeparators(argument);
  const auto slash = path.rfind('/');
  TTableRef ref;
  ref.argument = std::string(argument);
  // The directory keeps its trailing '/', and a bare name gets "./".
  ref.directory = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The four bytes removed are the length of ".DAT".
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

}  // namespace tarn::tool
