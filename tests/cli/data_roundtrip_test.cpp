// Import, dump and export round trips: every kind of value (a memo with
// line breaks, commas, quotes and non-ASCII characters of the code page, a
// binary value, nulls) comes back exactly as it went in, in CSV and JSON;
// an import that fails at any line leaves the table exactly as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/cli/cli_support.h"
#include "tests/cli/data_tables.h"
#include "tests/support/scratch_dir.h"

namespace tarn::test {
namespace {

const std::string kMemo =
    "Line one, with a comma\r\nline \"two\" \xE2\x80\x94 \xC3\xA5\xC3\xA4\xC3\xB6 \xC3\xA9\nend";

// CSV as dump writes it, so the import of this text dumps back the same.
const std::string kCsv =
    "ID,Name,Area,Qty,Price,Day,Done,Memo,Data\r\n"
    "10,\xC3\x85sa,North,5,12.50,2024-03-07,true,\"Line one, with a comma\r\nline \"\"two\"\" "
    "\xE2\x80\x94 \xC3\xA5\xC3\xA4\xC3\xB6 \xC3\xA9\nend\",AAEC/w==\r\n"
    "20,Bo,,,,,,,\r\n"
    "30,Cecilia,South,-3,0.05,2023-12-31,false,plain,\r\n";

class RoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeEmptyNotes(dir_.Path());
    WriteFileBytes(dir_.File("in.csv"), kCsv);
  }

  ToolRun Tarn(std::vector<std::string> args) { return RunTarn(InDirectory(dir_.Path(), args)); }

  ScratchDir dir_;
};

TEST_F(RoundTripTest, ImportThenDumpAndExportGiveTheSameCsv) {
  const ToolRun import = Tarn({"import", "@Notes", "@in.csv"});
  ASSERT_EQ(import.exit_code, 0) << import.err;
  EXPECT_EQ(import.out, "imported 3 records into Notes\n");
  EXPECT_EQ(import.err, "");  // no progress bar when standard error is no terminal

  const ToolRun dump = Tarn({"dump", "@Notes"});
  ASSERT_EQ(dump.exit_code, 0) << dump.err;
  EXPECT_EQ(dump.out, kCsv);

  const ToolRun exported = Tarn({"export", "@notes", "@out.csv"});
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  EXPECT_EQ(exported.out, "exported 3 records of Notes to " + dir_.File("out.csv") + "\n");
  EXPECT_EQ(FileBytes(dir_.File("out.csv")), kCsv);

  // The export imports into another table with the same records, IDs kept;
  // the next insert continues after the largest.
  MakeEmptyNotes(dir_.Path(), "Copy");
  ASSERT_EQ(Tarn({"import", "@Copy", "@out.csv"}).exit_code, 0);
  EXPECT_EQ(Tarn({"dump", "@Copy"}).out, kCsv);
  const ToolRun insert = Tarn({"insert", "@Copy", "Name=Dora"});
  ASSERT_EQ(insert.exit_code, 0) << insert.err;
  EXPECT_EQ(insert.out, "inserted 1 record into Copy (ID 31)\n");
}

TEST_F(RoundTripTest, JsonHoldsTypedValuesNullsAndBase64) {
  ASSERT_EQ(Tarn({"import", "@Notes", "@in.csv"}).exit_code, 0);
  const ToolRun dump = Tarn({"dump", "@Notes", "--format", "json"});
  ASSERT_EQ(dump.exit_code, 0) << dump.err;
  // ordered_json keeps the members in the order dump wrote them.
  const nlohmann::ordered_json records = nlohmann::ordered_json::parse(dump.out);
  ASSERT_EQ(records.size(), 3u);
  const nlohmann::ordered_json& first = records[0];
  EXPECT_EQ(first["ID"], 10);
  EXPECT_EQ(first["Name"], "\xC3\x85sa");
  EXPECT_EQ(first["Qty"], 5);
  EXPECT_EQ(first["Price"], "12.50");
  EXPECT_EQ(first["Day"], "2024-03-07");
  EXPECT_EQ(first["Done"], true);
  EXPECT_EQ(first["Memo"], kMemo);
  EXPECT_EQ(first["Data"], "AAEC/w==");
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ID", "Name", "Area", "Qty", "Price", "Day", "Done",
                                            "Memo", "Data"}));
  for (const char* field : {"Area", "Qty", "Price", "Day", "Done", "Memo", "Data"}) {
    EXPECT_TRUE(records[1][field].is_null()) << field;
  }
  EXPECT_EQ(records[2]["Done"], false);
  EXPECT_EQ(records[2]["Qty"], -3);
}

struct FailedImport {
  const char* name;
  std::string csv;
  const char* message;  // standard error
};

TEST_F(RoundTripTest, FailedImportChangesNothingAndNamesLineAndField) {
  ASSERT_EQ(Tarn({"import", "@Notes", "@in.csv"}).exit_code, 0);
  const std::string header = "Name,Qty,Memo\r\n";
  const std::string good = "Eva,1,x\r\nFrans,2,y\r\n";
  const FailedImport cases[] = {
      {"character the code page lacks", header + good + "Gun,3,\"a \xE4\xB8\xAD\"\r\n",
       ": line 4, field \"Memo\": the character U+4E2D cannot be stored in code page 1252; "
       "nothing was imported"},
      {"value that does not convert", header + good + "Gun,three,z\r\n",
       ": line 4, field \"Qty\": 'three' is not an integer from -2147483648 to 2147483647; "
       "nothing was imported"},
      {"text longer than its field", header + good + "Gunnar Gunnarsson Junior,3,z\r\n",
       ": line 4, field \"Name\": 'Gunnar Gunnarsson Junior' is longer than 20 characters; "
       "nothing was imported"},
      {"duplicate key", header + good + "Bo,3,z\r\n", ": line 4: Tarn Engine Error # 9729 "},
      {"too few values", header + good + "Gun,3\r\n",
       ": line 4: 2 values for 3 fields; nothing was imported"},
      {"unknown field", "Name,Colour\r\nEva,red\r\n", ": line 1: no field \"Colour\" in table"},
      {"unclosed quote", header + good + "Gun,3,\"open\r\n",
       ": line 4: a quoted field is not closed"},
  };
  for (const FailedImport& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir_.File("bad.csv"), c.csv);
    const auto before = DirectoryState(dir_.Path());
    const ToolRun run = Tarn({"import", "@Notes", "@bad.csv"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("tarn import: " + dir_.File("bad.csv") + c.message, 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(DirectoryState(dir_.Path()), before);
  }
  EXPECT_EQ(Tarn({"dump", "@Notes"}).out, kCsv);
}

TEST_F(RoundTripTest, ExportFailureLeavesTheOldFile) {
  WriteFileBytes(dir_.File("out.csv"), "old");
  const ToolRun run = Tarn({"export", "@Notes", "@out.csv", "--filter", "Nope = 1"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("unknown field"), std::string::npos) << run.err;
  EXPECT_EQ(FileBytes(dir_.File("out.csv")), "old");
  EXPECT_EQ(DirectoryState(dir_.Path()).size(), 5u);  // three table files, in.csv, out.csv
}

}  // namespace
}  // namespace tarn::test
