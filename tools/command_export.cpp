// `tarn export DIR/TABLE FILE.csv [--index NAME] [--range LOW HIGH]
// [--filter EXPR]`: the CSV of `tarn dump` into a file (output_file.h), or
// to standard output with "-".
#include <iostream>

#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/data_options.h"
#include "tools/open_table.h"
#include "tools/output_file.h"
#include "tools/record_output.h"
#include "tools/table_wait.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

// The same selection options as dump but no --format: export always writes CSV.
constexpr TOptionSpec kOptions[] = {{"index", 1}, {"range", 2}, {"filter", 1}, kWaitOption};

int RunExport(std::span<const std::string> args) {
  const TArguments arguments("export", args, kOptions);
  ReadWaitOption(arguments);
  // Exactly two positionals: the table, then the output path.
  arguments.ExpectPositionals(2, 2, "table DIR/TABLE and file FILE.csv");
  const TSelection selection = ReadSelection(arguments);
  const std::string& path = arguments.Positionals()[1];
  const TTableRef ref = ParseTableRef(arguments.Positionals()[0]);
  TOpenTable table(ref, TOpenMode::kRead);
  const TFieldValues values(table.Cursor(), table.Codec());
  ApplySelection(table, values, selection);
  // The table's own .DAT, .IDX and .BLB paths go to TOutputFile, so it can refuse them as the
  // output.
  const std::string own[] = {ref.FilePath(".DAT"), ref.FilePath(".IDX"), ref.FilePath(".BLB")};
  // The output is set up only after the table is open and the selection applied, so a bad table or
  // selection fails before the output is touched.
  TOutputFile file(path, own);
  const std::int64_t count =
      WriteRecords(table.Cursor(), values, TOutputFormat::kCsv, file.Stream());
  // Commit follows only a complete write; an exception from WriteRecords skips it.
  file.Commit();
  // With the records on standard output, the summary goes to the error stream.
  std::ostream& summary = path == "-" ? std::cerr : std::cout;
  // The count is the one WriteRecords answered; exactly 1 takes the singular "record".
  summary << "exported " << count << (count == 1 ? " record" : " records") << " of " << table.Name()
          << " to " << path << '\n';
  return kExitOk;
}

}  // namespace

// The help text is what `tarn help export` prints after the synopsis, with the shared wait and
// value help appended.
const TCommand kExportCommand{
    "export", "export DIR/TABLE FILE.csv [--index NAME] [--range LOW HIGH] [--filter EXPR]",
    "write a table's records to a CSV file",
    "Writes the table's records to FILE.csv in the CSV form of 'tarn dump'\n"
    "(a header row of field names, then one row per record), which 'tarn\n"
    "import' reads back. --index, --range and --filter choose the order and\n"
    "the records as for dump. A regular FILE.csv (or a new one) is written\n"
    "beside its final name and replaced only when the export succeeded, with\n"
    "its mode and owner kept; on any failure it is left as it was. A link, a\n"
    "FIFO or a device is written straight, never replaced; '-' writes to\n"
    "standard output (the summary line then goes to standard error). The\n"
    "table's own files are refused. The table is read through a shared,\n"
    "read-only cursor.\n\n" TARN_TOOL_WAIT_HELP TARN_TOOL_VALUE_HELP,
    RunExport};

}  // namespace tarn::tool
