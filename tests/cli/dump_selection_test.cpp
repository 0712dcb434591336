// dump --index, --range and --filter: the right records in the right order,
// including null keys, multi-field bounds, open bounds and an empty range.
#include <gtest/gtest.h>

#include "tests/cli/cli_support.h"
#include "tests/cli/data_tables.h"
#include "tests/support/scratch_dir.h"

namespace tarn::test {
namespace {

// ID, Name, Area, Day. The "AreaDay" order is 7 (no area), 4 (East),
// 8, 1, 5, 3 (North: no day, then by day), 6, 2 (South).
const char* const kRows =
    "ID,Name,Area,Day\r\n"
    "1,a1,North,2024-01-01\r\n"
    "2,a2,South,2024-01-05\r\n"
    "3,a3,North,2024-01-03\r\n"
    "4,a4,East,2024-01-02\r\n"
    "5,a5,North,2024-01-02\r\n"
    "6,a6,South,2024-01-01\r\n"
    "7,a7,,2024-01-04\r\n"
    "8,a8,North,\r\n";

// In IndexRangeAndFilterChooseAndOrder, ids holds the IDs dumped, separated by spaces.
// BadSelectionIsOneLine reuses the same field for the whole expected standard-error text.
struct SelectionCase {
  const char* name;
  std::vector<std::string> options;
  std::string ids;  // the IDs dumped, in order
};

// Skips the CSV header line and keeps each row's text before its first comma, which is the ID
// column. For example, "3,a3,North,2024-01-03" gives "3". A dump with no records gives "".
std::string DumpedIds(const std::string& csv) {
  std::string ids;
  const std::vector<std::string> lines = Lines(csv);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ids += (ids.empty() ? "" : " ") + lines[i].substr(0, lines[i].find(','));
  }
  return ids;
}

// Imports the eight rows of kRows into an empty Notes, then runs dump once per case. The
// lower-case "areaday" shows that index names are matched regardless of case.
TEST(DumpSelectionTest, IndexRangeAndFilterChooseAndOrder) {
  ScratchDir dir;
  MakeEmptyNotes(dir.Path());
  WriteFileBytes(dir.File("rows.csv"), kRows);
  ASSERT_EQ(RunTarn({"import", dir.File("Notes"), dir.File("rows.csv")}).exit_code, 0);

  // Trace of "two-field bounds": the low bound North,2024-01-02 starts at 5, skipping 8 (null day)
  // and 1 (an earlier day). The high bound South,2024-01-01 takes 6 but stops before 2 (a later
  // day), giving 5 3 6. In "filter and range", the range yields 8 1 5 3 6 2 and the filter keeps 1
  // 5 6, leaving out 8 because its day is null.
  const SelectionCase cases[] = {
      {"primary order", {}, "1 2 3 4 5 6 7 8"},
      {"index order", {"--index", "areaday"}, "7 4 8 1 5 3 6 2"},
      {"one-field prefix", {"--index", "AreaDay", "--range", "North", "North"}, "8 1 5 3"},
      {"two-field bounds",
       {"--index", "AreaDay", "--range", "North,2024-01-02", "South,2024-01-01"},
       "5 3 6"},
      {"open low bound", {"--index", "AreaDay", "--range", "", "East"}, "7 4"},
      {"open high bound", {"--index", "AreaDay", "--range", "North", ""}, "8 1 5 3 6 2"},
      {"null first field", {"--index", "AreaDay", "--range", ",2024-01-01", ",2024-12-31"}, "7"},
      {"low above high", {"--index", "AreaDay", "--range", "South", "North"}, ""},
      {"primary key range", {"--range", "3", "6"}, "3 4 5 6"},
      {"unique string index", {"--index", "Name", "--range", "a3", "a5"}, "3 4 5"},
      {"filter", {"--filter", "Area = 'North' AND Day >= '2024-01-02'"}, "3 5"},
      {"filter and range",
       {"--index", "AreaDay", "--range", "North", "South", "--filter", "Day <= '2024-01-02'"},
       "1 5 6"},
      {"filter on nulls", {"--filter", "Area IS NULL OR Day IS NULL"}, "7 8"},
  };
  // SCOPED_TRACE tags any failure with the case name, because every case shares this one loop.
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"dump", dir.File("Notes")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = RunTarn(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(DumpedIds(run.out), c.ids);
  }
}

// The table stays empty because each error must be reported before any record is read. Every case
// must exit nonzero, print exactly one line on standard error and print nothing on standard
// output.
TEST(DumpSelectionTest, BadSelectionIsOneLine) {
  ScratchDir dir;
  MakeEmptyNotes(dir.Path());
  const SelectionCase cases[] = {
      {"three values for two fields",
       {"--index", "AreaDay", "--range", "a,2024-01-01,x", ""},
       "tarn dump: --range: 3 values for an index of 2 fields\n"},
      {"bound that does not convert",
       {"--index", "AreaDay", "--range", "North,2024-13-01", ""},
       "tarn dump: --range: field \"Day\": '2024-13-01' is not a date (YYYY-MM-DD)\n"},
      {"unknown format",
       {"--format", "xml"},
       "tarn dump: unknown format 'xml' (csv or json) (see 'tarn help dump')\n"},
      {"range needs two values",
       {"--range", "1"},
       "tarn dump: option '--range' needs 2 values (see 'tarn help dump')\n"},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"dump", dir.File("Notes")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = RunTarn(args);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_EQ(run.err, c.ids);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace tarn::test
