/*
 * Locates a table's files on disk and raises TMaintenanceError with exit status 2 when the
 * directory, the data file or a matching password is lacking. FilePath resolves the letter case of
 * each file name, and FileName and StoredName are both derived from that resolved path.
 */
#include "engine/maintenance/table_ref.h"

#include <sys/stat.h>

#include "engine/lib/path_utils.h"
#include "engine/maintenance/maintenance_error.h"

namespace tarn::maintenance {
namespace {

constexpr std::string_view kDataExt = ".DAT";

bool IsDirectory(const std::string& path) {
  // stat follows symbolic links, so a link to a directory or to a file passes.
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
  // With no '/' in the path, rfind gives npos, and npos + 1 wraps to 0, so the whole path is
  // returned.
  return path.substr(path.rfind('/') + 1);
}

std::string TTableRef::StoredName() const {
  const std::string file = FileName(kDataExt);
  // A resolved name no longer than ".DAT" has no stem to cut, so the name as given is used.
  return file.size() > kDataExt.size() ? file.substr(0, file.size() - kDataExt.size()) : name;
}

void RequireTablePassword(const std::string& table_name, const std::string& stored,
                          const TPasswordSource& source) {
  if (!source)
    throw TMaintenanceError(kExitCannotRun, "no password for table '" + table_name + "'");
  const std::string given = source("for table '" + table_name + "'");
  if (given != stored && TrimBlanks(given) != stored) {
    throw TMaintenanceError(kExitCannotRun, "wrong password for table '" + table_name + "'");
  }
}

void RequireDirectoryExists(const TTableRef& table) {
  if (!IsDirectory(table.directory)) {
    throw TMaintenanceError(kExitCannotRun, "no directory '" + table.directory + "'");
  }
}

void RequireTableExists(const TTableRef& table) {
  RequireDirectoryExists(table);
  if (!IsRegularFile(table.FilePath(kDataExt))) {
    throw TMaintenanceError(kExitCannotRun, "no table '" + table.name + "' in '" + table.directory +
                                                "' (no .DAT file)");
  }
}

}  // namespace tarn::maintenance
