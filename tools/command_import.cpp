// `tarn import DIR/TABLE FILE.csv`: appends the records of a CSV file with a
// header row, in one exclusive pass, all or nothing.
//
// The table is opened exclusively (no other program may have it open), so
// no lock is taken per record, and the whole import is one change of the
// table: changed buffers reach the files whenever the caches need room (so
// memory stays bounded by the cache settings), and the table's journal keeps
// the original bytes until the table is closed. A line that fails (a value
// that does not convert, a failed check, a duplicate key), a failed write or
// a killed process rolls the whole change back, so the files stay exactly as
// they were; the message names the line and the field.
#include <sys/stat.h>

#include <fstream>
#include <iostream>

#include "engine/lib/engine_error.h"
#include "engine/table/data_table.h"
#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/csv.h"
#include "tools/data_options.h"
#include "tools/field_values.h"
#include "tools/open_table.h"
#include "tools/progress_bar.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// Records between two looks at the file position for the progress bar.
constexpr std::int64_t kProgressEvery = 256;

struct TColumn {
  const TFieldDesc* desc = nullptr;
};

std::vector<TColumn> ReadHeader(TCsvReader& reader, const TFieldValues& values,
                                const std::string& source) {
  std::optional<TCsvRecord> header = reader.Next();
  if (!header || (header->size() == 1 && header->front().empty())) {
    throw TToolError(kExitFailed, source + ": no header row naming the fields");
  }
  if (header->front().starts_with(kUtf8Bom)) header->front().erase(0, kUtf8Bom.size());
  std::vector<TColumn> columns;
  for (const std::string& name : *header) {
    const TFieldDesc* desc = nullptr;
    try {
      desc = &values.Find(name);
    } catch (const TToolError& error) {
      throw TToolError(kExitFailed, source + ": line 1: " + error.what());
    }
    for (const TColumn& column : columns) {
      if (column.desc == desc) {
        throw TToolError(kExitFailed, source + ": line 1: the field \"" + values.NameOf(*desc) +
                                          "\" is named twice");
      }
    }
    columns.push_back({desc});
  }
  return columns;
}

std::int64_t FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
}

// Adds one CSV line as a new record.
void AddRecord(TDataCursor& cursor, const TFieldValues& values, const std::vector<TColumn>& columns,
               const TCsvRecord& cells, std::vector<std::uint8_t>& image) {
  cursor.InitRecord(image.data());
  bool keeps_auto_inc = false;
  try {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const TFieldDesc& desc = *columns[i].desc;
      if (desc.IsAutoInc() && !cells[i].empty()) keeps_auto_inc = true;
      values.Write(desc, image.data(), cells[i]);
    }
    cursor.SuppressAutoInc(keeps_auto_inc);
    cursor.AppendRecord(image.data(), false);
  } catch (...) {
    cursor.FreeAllBlobs(true);
    throw;
  }
  cursor.FreeAllBlobs(true);
}

int RunImport(std::span<const std::string> args) {
  const TArguments arguments("import", args, {});
  arguments.ExpectPositionals(2, 2, "table DIR/TABLE and file FILE.csv");
  const std::string& path = arguments.Positionals()[1];
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TToolError(kExitCannotRun, "cannot read '" + path + "'");
  TOpenTable table(ParseTableRef(arguments.Positionals()[0]), TOpenMode::kExclusive);
  TDataCursor& cursor = table.Cursor();
  const TFieldValues values(cursor, table.Codec());
  TCsvReader reader(in, path);
  const std::vector<TColumn> columns = ReadHeader(reader, values, path);

  TProgressBar progress(FileSize(path), "importing");
  std::vector<std::uint8_t> image(cursor.RecordSize());
  std::int64_t count = 0;
  TDataTable& engine_table = cursor.Table();
  bool closing = false;
  try {
    while (std::optional<TCsvRecord> cells = reader.Next()) {
      // Only a failing line is named.
      const auto where = [&] { return path + ": line " + std::to_string(reader.Line()); };
      if (cells->size() == 1 && cells->front().empty()) continue;  // a blank line
      if (cells->size() != columns.size()) {
        throw TToolError(kExitFailed, where() + ": " + std::to_string(cells->size()) +
                                          " values for " + std::to_string(columns.size()) +
                                          " fields");
      }
      try {
        AddRecord(cursor, values, columns, *cells, image);
      } catch (const TToolError& error) {
        throw TToolError(error.ExitCode(), where() + ", " + error.what());
      } catch (const EDatabaseError& error) {
        throw TToolError(kExitFailed, where() + ": " + error.Message());
      }
      ++count;
      if (progress.Shown() && count % kProgressEvery == 0) {
        progress.Update(static_cast<std::int64_t>(in.tellg()), count, "records");
      }
    }
    if (in.bad()) throw TToolError(kExitCannotRun, "cannot read '" + path + "'");
    // Everything reaches the files, and the change commits, at the close (a
    // close that fails has rolled the change back itself).
    closing = true;
    table.Close();
  } catch (const std::exception& error) {
    // Whatever of the import reached the files goes back, and nothing of it
    // stays cached, so the close writes nothing.
    if (!closing) engine_table.AbandonChange();
    const TToolError* tool_error = dynamic_cast<const TToolError*>(&error);
    const EDatabaseError* engine_error = dynamic_cast<const EDatabaseError*>(&error);
    const std::string message = tool_error     ? tool_error->what()
                                : engine_error ? engine_error->Message()
                                               : error.what();
    throw TToolError(tool_error ? tool_error->ExitCode() : kExitFailed,
                     message + "; nothing was imported");
  }
  progress.Finish(count, "records");
  std::cout << "imported " << count << (count == 1 ? " record" : " records") << " into "
            << table.Name() << '\n';
  return kExitOk;
}

}  // namespace

const TCommand kImportCommand{
    "import", "import DIR/TABLE FILE.csv", "add the records of a CSV file",
    "Adds one record per line of FILE.csv (UTF-8, the form 'tarn export' and\n"
    "'tarn dump' write). The first line names the fields, in any order and\n"
    "letter case; fields not named get their defaults. An empty cell is null;\n"
    "blank lines are skipped. An auto-increment value in the file is kept (so\n"
    "records exported from one table keep their numbers); an empty one is\n"
    "assigned by the table. Binary values are base64.\n\n"
    "The table is opened exclusively: no other program may have it open, and\n"
    "the import takes it to itself until it is done. All or nothing: the\n"
    "import counts only when every line was added; until then the table's\n"
    "journal can undo it, also after a crash or a full disk. A line whose value\n"
    "does not convert, or that fails the table's checks (required, minimum,\n"
    "maximum, a duplicate key), stops the import with a message naming the\n"
    "line and the field, and the table is left exactly as it was. On a\n"
    "terminal a progress bar is shown on standard error.\n\n" TARN_TOOL_VALUE_HELP,
    RunImport};

}  // namespace tarn::tool
