/*
 * Sets up and removes a run directory with POSIX calls and creates the register tables with the
 * same table-creation tools the command line uses. Request is seeded with counter records through
 * a separate engine session, and the tables are checked with the verifier. The other functions
 * join directory and file names by plain concatenation, so they rely on the trailing '/' that
 * PrepareDirectory adds.
 */
#include "tools/stress/register_setup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "app/schema/register_schema.h"
#include "engine/lib/os_file.h"
#include "engine/maintenance/table_snapshot.h"
#include "engine/maintenance/table_verifier.h"
#include "engine/maintenance/verify_checks.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "tools/stress/register_records.h"
#include "tools/stress/stress_content.h"
#include "tools/table_creation.h"
#include "tools/table_ref.h"
#include "tools/table_schema.h"

namespace tarn::stress {

namespace rq = schema::request;

std::string PrepareDirectory(const std::string& directory) {
  std::string path = directory;
  if (path.empty()) {
    std::string pattern = OsTempDirectory() + "tarn-stress-XXXXXX";
    // mkdtemp rewrites the X characters in place, so pattern becomes the new directory's path.
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a scratch directory: " + std::string(strerror(errno)));
    }
    path = pattern;
  } else if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make the directory '" + path + "': " + strerror(errno));
  }
  if (path.back() != '/') path += '/';
  for (const char* name : {"Request.DAT", "Event.DAT"}) {
    if (OsFileExists(path + name)) {
      throw std::runtime_error("'" + path + name + "' exists already; a run needs new tables");
    }
  }
  return path;
}

void RemoveRunDirectory(const std::string& directory) noexcept {
  if (DIR* dir = opendir(directory.c_str())) {
    std::vector<std::string> names;
    // Names are collected first and removed only after closedir, so no entry is unlinked while the
    // directory is still being read.
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    // Only non-directory entries can go, since unlink fails on a subdirectory and rmdir then fails
    // too; every failure is ignored.
    for (const std::string& name : names) unlink((directory + name).c_str());
  }
  rmdir(directory.c_str());
}

void CreateRegisterTables(const std::string& directory, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const schema::TTableDef* def = schema::FindRegisterTable(name);
    if (def == nullptr) throw std::runtime_error("no register table '" + name + "'");
    tool::TTableRef table;
    table.directory = directory;
    table.name = std::string(def->name);
    // The argument is the table's path without extension, directory plus name.
    table.argument = directory + table.name;
    tool::CreateTableFiles(
        table, tool::BuildDefinition(tool::SchemaFromRegister(*def), table.name, directory, {}));
  }
}

std::vector<std::int32_t> CreateCounters(const std::string& directory, int count) {
  TDataSession session;
  // Opens the directory in a session local to this call, under an empty name.
  TDataDirectory& dir = session.OpenDirectory("", directory);
  TDataCursor cursor(dir);
  cursor.SetTableName(rq::kTable);
  cursor.OpenCursor();
  const TRecordAccess access(cursor);
  std::vector<std::int32_t> ids;
  for (int k = 1; k <= count; ++k) {
    TImage image = access.NewImage();
    access.SetText(image, rq::kPerson, kCounterOwner);
    access.SetText(image, rq::kName, "counter-" + std::to_string(k));
    access.SetText(image, rq::kPhone, "0");
    cursor.AppendRecord(image.data());
    // The ID is read back from the image after the append; a null ID gives 0.
    ids.push_back(access.Int(image, rq::kID).value_or(0));
  }
  return ids;
}

std::vector<std::string> VerifyTableFiles(const std::string& directory, const std::string& table) {
  try {
    tool::TTableSnapshot snapshot(tool::ParseTableRef(directory + table));
    return tool::VerifyTable(snapshot);
  } catch (const std::exception& error) {
    // Any exception while opening or checking becomes one line, so a table too damaged to open is
    // reported instead of thrown.
    return {table + ": cannot be checked (" + tool::ErrorText(error) + ")"};
  }
}

}  // namespace tarn::stress
