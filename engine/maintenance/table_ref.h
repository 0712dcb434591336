// A table named by its directory and name, as DIR/TABLE names it: the
// directory (with one trailing '/') and the table name without extension.
// The table name is matched against the files ignoring letter case
// ("eventtypes" finds EventTypes.DAT).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tarn::maintenance {

struct TTableRef {
  std::string directory;  // with one trailing '/'
  std::string name;       // without extension, as given
  std::string argument;   // how the caller named the table, for messages

  // The path of one of the table's files ("Request" + ".IDX"), resolved on
  // disk ignoring the letter case of the file name.
  std::string FilePath(std::string_view extension) const;
  // The file name of that path without the directory ("Request.IDX").
  std::string FileName(std::string_view extension) const;
  // The table's name as its data file on disk spells it ("Request" for
  // "request"), or the name as given when there is no such file.
  std::string StoredName() const;
};

// Asked for the password of an encrypted table; `purpose` completes a prompt
// ("for table 'Request'"). Raises TMaintenanceError (exit 2) when no password
// can be had. The caller decides where it comes from; maintenance never
// prints, logs or keeps it.
using TPasswordSource = std::function<std::string(std::string_view purpose)>;

// Checks the password of an encrypted table whose stored password is
// `stored`: asks `source` and accepts the answer as given or without its
// surrounding blanks (tables made before blanks were trimmed keep them).
// Raises TMaintenanceError (exit 2) when there is no source or the answer
// differs.
void RequireTablePassword(const std::string& table_name, const std::string& stored,
                          const TPasswordSource& source);

// Raise TMaintenanceError (exit 2) when the directory does not exist, or (the
// second) the table's data file does not.
void RequireDirectoryExists(const TTableRef& table);
void RequireTableExists(const TTableRef& table);

}  // namespace tarn::maintenance
