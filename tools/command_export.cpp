// `tarn export DIR/TABLE FILE.csv [--index NAME] [--range LOW HIGH]
// [--filter EXPR]`: the CSV of `tarn dump` into a file, which is replaced
// only when the whole export succeeded.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/data_options.h"
#include "tools/open_table.h"
#include "tools/record_output.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

constexpr TOptionSpec kOptions[] = {{"index", 1}, {"range", 2}, {"filter", 1}};

// A file written beside its destination and renamed onto it at Commit;
// removed when dropped before.
class TReplacementFile {
 public:
  explicit TReplacementFile(std::string destination)
      : destination_(std::move(destination)), path_(destination_ + ".XXXXXX") {
    const int fd = mkstemp(path_.data());
    if (fd < 0) throw TToolError(kExitCannotRun, "cannot write '" + destination_ + "'");
    // mkstemp makes the file private; give it the mode a new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    out_.open(path_, std::ios::binary | std::ios::trunc);
    if (!out_) {
      std::remove(path_.c_str());
      throw TToolError(kExitCannotRun, "cannot write '" + destination_ + "'");
    }
  }
  ~TReplacementFile() {
    if (!committed_) std::remove(path_.c_str());
  }
  TReplacementFile(const TReplacementFile&) = delete;
  TReplacementFile& operator=(const TReplacementFile&) = delete;

  std::ostream& Stream() noexcept { return out_; }

  void Commit() {
    out_.close();
    if (!out_ || std::rename(path_.c_str(), destination_.c_str()) != 0) {
      throw TToolError(kExitCannotRun, "cannot write '" + destination_ + "'");
    }
    committed_ = true;
  }

 private:
  std::string destination_;
  std::string path_;
  std::ofstream out_;
  bool committed_ = false;
};

int RunExport(std::span<const std::string> args) {
  const TArguments arguments("export", args, kOptions);
  arguments.ExpectPositionals(2, 2, "table DIR/TABLE and file FILE.csv");
  const TSelection selection = ReadSelection(arguments);
  const std::string& path = arguments.Positionals()[1];
  TOpenTable table(ParseTableRef(arguments.Positionals()[0]), TOpenMode::kRead);
  const TFieldValues values(table.Cursor(), table.Codec());
  ApplySelection(table, values, selection);
  TReplacementFile file(path);
  const std::int64_t count =
      WriteRecords(table.Cursor(), values, TOutputFormat::kCsv, file.Stream());
  file.Commit();
  std::cout << "exported " << count << (count == 1 ? " record" : " records") << " of "
            << table.Name() << " to " << path << '\n';
  return kExitOk;
}

}  // namespace

const TCommand kExportCommand{
    "export", "export DIR/TABLE FILE.csv [--index NAME] [--range LOW HIGH] [--filter EXPR]",
    "write a table's records to a CSV file",
    "Writes the table's records to FILE.csv in the CSV form of 'tarn dump'\n"
    "(a header row of field names, then one row per record), which 'tarn\n"
    "import' reads back. --index, --range and --filter choose the order and\n"
    "the records as for dump. FILE.csv is written beside its final name and\n"
    "replaced only when the export succeeded; on any failure it is left as it\n"
    "was. The table is read through a shared, read-only cursor.\n\n" TARN_TOOL_VALUE_HELP,
    RunExport};

}  // namespace tarn::tool
