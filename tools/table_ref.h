// A table named on the command line as DIR/TABLE: the directory part (up to
// the last '/'; the current directory when there is none) and the table
// name, with a ".DAT" extension in any letter case removed. The table name
// is matched against the files ignoring letter case ("eventtypes" finds
// EventTypes.DAT).
#pragma once

#include <string>
#include <string_view>

namespace tarn::tool {

struct TTableRef {
  std::string directory;  // with one trailing '/'
  std::string name;       // without extension, as given
  std::string argument;   // the command-line word, for messages

  // The path of one of the table's files ("Request" + ".IDX"), resolved on
  // disk ignoring the letter case of the file name.
  std::string FilePath(std::string_view extension) const;
  // The file name of that path without the directory ("Request.IDX").
  std::string FileName(std::string_view extension) const;
  // The table's name as its data file on disk spells it ("Request" for
  // "request"), or the name as given when there is no such file.
  std::string StoredName() const;
};

// Raises TUsageError for an empty table name.
TTableRef ParseTableRef(std::string_view argument);

// Raise TToolError (exit 2) when the directory does not exist, or (the
// second) the table's data file does not.
void RequireDirectoryExists(const TTableRef& table);
void RequireTableExists(const TTableRef& table);

}  // namespace tarn::tool
