// `tarn create` and `tarn create-register`: tables made through the cursor
// layer's table creation, exactly as the schema says; existing tables are
// never replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_support.h"
#include "tests/cli/cli_tables.h"
#include "tests/support/scratch_dir.h"
#include "tools/schema_json.h"

namespace tarn::test {
namespace {

using nlohmann::json;

// A schema with every option: what info --json shows is what was asked for.
constexpr const char* kFullSchema = R"json({
  "description": "Gr\u00f6\u00dfen",
  "locale": "ANSI Standard",
  "sort_order": "Default Order",
  "blob_block_size": 1024,
  "encrypted": false,
  "user_version": {"major": 3, "minor": 2},
  "fields": [
    {"name": "No", "type": "autoinc"},
    {"name": "Code", "type": "string", "size": 8, "required": true, "case": "upper",
     "min": "A", "max": "ZZZ", "default": "AAA", "description": "the code"},
    {"name": "Amount", "type": "bcd", "scale": 2, "min": "0", "max": "1000.5"},
    {"name": "When", "type": "date", "default": "CURRENT_DATE"},
    {"name": "Stuck", "type": "boolean", "default": "FALSE"},
    {"name": "Raw", "type": "bytes", "size": 16},
    {"name": "Note", "type": "fmtmemo"},
    {"name": "Gr\u00f6\u00dfe", "type": "smallint"}
  ],
  "indexes": [
    {"primary": true, "fields": ["No"], "unique": true, "case_insensitive": false,
     "descending": false, "compression": "NONE"},
    {"name": "ByCode", "fields": ["Code", {"name": "When", "descending": true}], "unique": true,
     "case_insensitive": true, "descending": false, "compression": "DUPBYTE"},
    {"name": "Size", "fields": ["Gr\u00f6\u00dfe"], "unique": false, "case_insensitive": false,
     "descending": true, "compression": "TRAILBYTE"}
  ]
})json";

// Creates Things from a schema that uses every option and checks that info shows exactly that
// schema. It then proves that a second create of the same table fails without touching any file.
TEST(CreateTest, TableIsExactlyTheSchemaAndNeverReplaced) {
  ScratchDir dir;
  WriteFileBytes(dir.File("full.json"), kFullSchema);
  const ToolRun run = RunTarn({"create", dir.File("Things"), "--schema", dir.File("full.json")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "created " + dir.File("Things") + "\n");

  // The table was made as Things, yet lower case finds it, so table names are looked up without
  // regard to case.
  const ToolRun info = RunTarn({"info", dir.File("things"), "--json"});
  ASSERT_EQ(info.exit_code, 0) << info.err;
  const json shown = json::parse(info.out)["schema"];
  // The expected schema is the tool's own parse and re-serialisation of the same text. Dumping and
  // re-parsing it gives it the same form as JSON parsed from the tool's output.
  json expected = tool::SchemaToJson(tool::ParseSchema(kFullSchema, "full.json"));
  EXPECT_EQ(shown, json::parse(expected.dump()));
  EXPECT_EQ(shown["fields"][7]["name"],
            "Gr\xc3\xb6\xc3\x9f"
            "e");
  // The table's text is stored in its code page, not as UTF-8.
  EXPECT_NE(FileBytes(dir.File("Things.DAT"))
                .find("Gr\xf6\xdf"
                      "e"),
            std::string::npos);
  const ToolRun verify = RunTarn({"verify", dir.File("Things")});
  EXPECT_EQ(verify.exit_code, 0) << verify.out;

  const auto before = DirectoryState(dir.Path());
  // A different case and the .dat extension still name the existing table. Checking the prefix
  // with rfind at position 0 pins the engine error number without fixing the rest of its text.
  const ToolRun again =
      RunTarn({"create", dir.File("THINGS.dat"), "--schema", dir.File("full.json")});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.err.rfind("tarn create: Tarn Engine Error # 13060 ", 0), 0u) << again.err;
  EXPECT_EQ(Lines(again.err).size(), 1u);
  // Equal snapshots mean no file was rewritten, and no file even had its modification time
  // touched.
  EXPECT_EQ(DirectoryState(dir.Path()), before);
}

// The password comes only from TARN_PASSWORD. Without it, create exits with 2 before writing a
// file. With it, neither the password nor the description appears in plain text in the data file.
TEST(CreateTest, EncryptedTableTakesItsPasswordFromTheEnvironment) {
  ScratchDir dir;
  WriteFileBytes(dir.File("secret.json"), R"({"encrypted": true, "description": "hidden words",
    "fields": [{"name": "A", "type": "string", "size": 10}],
    "indexes": [{"name": "A", "fields": ["A"]}]})");
  const ToolRun refused = RunTarn({"create", dir.File("S"), "--schema", dir.File("secret.json")});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_FALSE(std::filesystem::exists(dir.File("S.DAT")));

  const ToolRun run = RunTarn({"create", dir.File("S"), "--schema", dir.File("secret.json")},
                              {"TARN_PASSWORD=Opensesame"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.find("Opensesame"), std::string::npos);
  const std::string bytes = FileBytes(dir.File("S.DAT"));
  EXPECT_EQ(bytes.find("Opensesame"), std::string::npos);
  EXPECT_EQ(bytes.find("hidden words"), std::string::npos);
  const ToolRun info = RunTarn({"info", dir.File("S"), "--json"}, {"TARN_PASSWORD=Opensesame"});
  ASSERT_EQ(info.exit_code, 0) << info.err;
  EXPECT_EQ(json::parse(info.out)["schema"]["description"], "hidden words");
  EXPECT_EQ(json::parse(info.out)["schema"]["encrypted"], true);

  // A sixteen-character password is refused with an engine error that does not repeat the
  // password, and no data file is left.
  const ToolRun too_long = RunTarn({"create", dir.File("T"), "--schema", dir.File("secret.json")},
                                   {"TARN_PASSWORD=sixteen-letters!"});
  EXPECT_EQ(too_long.exit_code, 1);
  EXPECT_EQ(too_long.err.rfind("tarn create: Tarn Engine Error # 10015 ", 0), 0u) << too_long.err;
  EXPECT_EQ(too_long.err.find("sixteen-letters!"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.File("T.DAT")));
}

// Blanks around a password are trimmed, so the trimmed form opens a table
// made with blanks around it, and the other way round.
TEST(CreateTest, BlanksAroundAPasswordDoNotMatter) {
  ScratchDir dir;
  WriteFileBytes(dir.File("secret.json"), R"({"encrypted": true,
    "fields": [{"name": "A", "type": "string", "size": 10}]})");
  ASSERT_EQ(RunTarn({"create", dir.File("S"), "--schema", dir.File("secret.json")},
                    {"TARN_PASSWORD=  Opensesame "})
                .exit_code,
            0);
  // The trimmed password and a differently padded one must both open the table for each of the
  // three commands; the traces name the pair that failed.
  for (const char* password : {"TARN_PASSWORD=Opensesame", "TARN_PASSWORD= Opensesame  "}) {
    SCOPED_TRACE(password);
    for (const char* command : {"dump", "info", "verify"}) {
      SCOPED_TRACE(command);
      const ToolRun run = RunTarn({command, dir.File("S")}, {password});
      EXPECT_EQ(run.exit_code, 0) << run.err;
    }
  }
  // A password that is one letter short is refused with exit code 2.
  EXPECT_EQ(RunTarn({"dump", dir.File("S")}, {"TARN_PASSWORD=Opensesam"}).exit_code, 2);
}

// MakeJobs makes Jobs, and eventtypes is then made in lower case. The refusal names it as
// EventTypes, so the existence check ignores case. The snapshot proves create-register wrote
// nothing.
TEST(CreateTest, CreateRegisterRefusesWhenAnyTableExists) {
  ScratchDir dir;
  MakeJobs(dir.Path());
  WriteFileBytes(dir.File("schema.json"), kJobsSchema);
  ASSERT_EQ(
      RunTarn({"create", dir.File("eventtypes"), "--schema", dir.File("schema.json")}).exit_code,
      0);
  const auto before = DirectoryState(dir.Path());
  const ToolRun run = RunTarn({"create-register", dir.Path()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "tarn create-register: the table 'EventTypes' already exists in '" +
                         dir.Path() + "'; nothing was created\n");
  EXPECT_EQ(DirectoryState(dir.Path()), before);
}

}  // namespace
}  // namespace tarn::test
