// `tarn info`: header values, fields, indexes and sizes, as text and as
// JSON, read without changing a file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/schema/register_schema.h"
#include "tests/cli/cli_support.h"
#include "tests/cli/cli_tables.h"
#include "tests/support/scratch_dir.h"
#include "tools/table_schema.h"

namespace tarn::test {
namespace {

using nlohmann::json;

// Runs info --json, requires exit code 0 and an empty standard error, and parses the output.
// Output that is not JSON throws.
json InfoJson(const std::string& table) {
  const ToolRun run = RunTarn({"info", table, "--json"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return json::parse(run.out);
}

// Returns "?" when FindFieldType knows no such pair, so a type mismatch fails the comparison
// readably instead of dereferencing null.
std::string TypeName(std::uint8_t type, std::uint8_t subtype) {
  const tool::TFieldTypeName* name = tool::FindFieldType(type, subtype);
  return name == nullptr ? "?" : std::string(name->name);
}

// create-register makes the register's tables with exactly the fields and
// indexes of the shared definitions, and nothing else.
TEST(InfoTest, CreateRegisterProducesExactlyTheSharedSchema) {
  ScratchDir scratch;
  // The directory does not exist yet, so create-register must make it as well as the tables.
  const std::string directory = scratch.File("Databases");  // made by create-register
  const ToolRun created = RunTarn({"create-register", directory});
  ASSERT_EQ(created.exit_code, 0) << created.err;
  EXPECT_EQ(created.out, "created the register's 7 tables in " + directory + "/\n");
  // Snapshot taken after creation. It is compared at the end to show that the info and verify runs
  // change no file.
  const auto before = DirectoryState(directory);
  for (const schema::TTableDef& def : schema::RegisterTables()) {
    SCOPED_TRACE(std::string(def.name));
    // Table names ignore letter case and may carry ".DAT".
    const json info = InfoJson(directory + "/" + std::string(def.name) + ".dat");
    EXPECT_EQ(info["table"], std::string(def.name));  // as stored, not as typed
    EXPECT_EQ(info["record_count"], 0);
    const json& schema = info["schema"];
    EXPECT_EQ(schema["locale"], "ANSI Standard");
    EXPECT_EQ(schema["blob_block_size"], 512);
    EXPECT_EQ(schema["encrypted"], false);
    EXPECT_EQ(schema["user_version"], json({{"major", 1}, {"minor", 0}}));
    ASSERT_EQ(schema["fields"].size(), def.fields.size());
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
      const schema::TFieldDef& expected = def.fields[i];
      const json& field = schema["fields"][i];
      EXPECT_EQ(field["name"], std::string(expected.name));
      EXPECT_EQ(field["type"], TypeName(expected.type, expected.subtype));
      // Size is compared only for string fields.
      if (expected.type == fld::kString) {
        EXPECT_EQ(field["size"], expected.size);
      }
      EXPECT_EQ(field["required"], expected.required);
    }
    ASSERT_EQ(schema["indexes"].size(), def.indexes.size());
    for (std::size_t i = 0; i < def.indexes.size(); ++i) {
      const schema::TIndexDef& expected = def.indexes[i];
      const json& index = schema["indexes"][i];
      // The primary index is identified by its flag, every other index by its name.
      if (expected.primary) {
        EXPECT_EQ(index["primary"], true);
      } else {
        EXPECT_EQ(index["name"], std::string(expected.name));
      }
      json fields = json::array();
      for (const std::string_view f : expected.fields) fields.push_back(std::string(f));
      EXPECT_EQ(index["fields"], fields);
      // A primary index must always be reported as unique, whatever the definition's unique flag
      // says.
      EXPECT_EQ(index["unique"], expected.primary || expected.unique);
      EXPECT_EQ(index["case_insensitive"], expected.case_insensitive);
      EXPECT_EQ(index["descending"], expected.descending);
      EXPECT_EQ(index["compression"], "NONE");
    }
    // primary_absent must be true exactly when the definition has no primary index.
    EXPECT_EQ(info["index_header"]["primary_absent"], !def.HasPrimaryIndex());
    // The blob header must be null exactly when the data header counts no blob fields.
    EXPECT_EQ(info["blob_header"].is_null(), info["data_header"]["blob_field_count"] == 0);
    const ToolRun verify = RunTarn({"verify", directory + "/" + std::string(def.name)});
    EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
  }
  EXPECT_EQ(DirectoryState(directory), before);
}

// MakeJobs builds Jobs with known live counts, slots, a freed slot and auto-increment state.
// Opening it as "JOBS" shows that the name is matched regardless of case.
TEST(InfoTest, ShowsCountsSizesAndOptions) {
  ScratchDir dir;
  MakeJobs(dir.Path());
  const json info = InfoJson(dir.File("JOBS"));
  EXPECT_EQ(info["record_count"], kJobsLive);
  EXPECT_EQ(info["data_header"]["slots"], 40);
  EXPECT_EQ(info["data_header"]["first_free"], kJobsFreeSlot);
  EXPECT_EQ(info["data_header"]["last_auto_inc"], 41);
  // The files array lists the data file first and the blob file third; each size must equal the
  // file's actual length.
  EXPECT_EQ(info["files"][0]["name"], "Jobs.DAT");
  EXPECT_EQ(info["files"][0]["bytes"], FileBytes(dir.File("Jobs.DAT")).size());
  EXPECT_EQ(info["files"][2]["bytes"], FileBytes(dir.File("Jobs.BLB")).size());
  const json& area = info["schema"]["indexes"][2];
  EXPECT_EQ(area["name"], "Area");
  EXPECT_EQ(area["case_insensitive"], true);
  EXPECT_EQ(area["compression"], "FULL");
  EXPECT_EQ(info["schema"]["description"], "jobs");

  // The text form must show the same counts: if both forms pass, the 40 slots and the live count
  // here match the JSON.
  const ToolRun text = RunTarn({"info", dir.File("Jobs")});
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_NE(text.out.find("Records: 39 live in 40 slots"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Area                     Area; case-insensitive; FULL"),
            std::string::npos)
      << text.out;
}

// info --json prints a schema that create accepts: parsing it back gives
// the same definition.
TEST(InfoTest, SchemaMemberIsACreateSchema) {
  // Round trip: the schema info prints is parsed as a create schema. Matching field offsets and
  // secondary key lengths show that the same record and key layout results, not just the same
  // names.
  ScratchDir dir;
  MakeJobs(dir.Path());
  const json info = InfoJson(dir.File("Jobs"));
  const TTableDefinition again = DefinitionFromJson(info["schema"].dump(), "Jobs");
  const TTableDefinition original = DefinitionFromJson(kJobsSchema, "Jobs");
  ASSERT_EQ(again.fields.size(), original.fields.size());
  for (std::size_t i = 0; i < again.fields.size(); ++i) {
    EXPECT_EQ(again.fields[i].name, original.fields[i].name);
    EXPECT_EQ(again.fields[i].type, original.fields[i].type);
    EXPECT_EQ(again.fields[i].offset, original.fields[i].offset);
  }
  ASSERT_EQ(again.secondary.size(), original.secondary.size());
  for (std::size_t i = 0; i < again.secondary.size(); ++i) {
    EXPECT_EQ(again.secondary[i].key_length, original.secondary[i].key_length);
    EXPECT_EQ(again.secondary[i].compression, original.secondary[i].compression);
  }
}

}  // namespace
}  // namespace tarn::test
