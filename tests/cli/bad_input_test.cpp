// Bad input: unknown commands, options, fields and types, values that do
// not convert, missing, damaged and existing tables. Each gives one line on
// standard error naming what is wrong, a non-zero exit, and changes no file.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli/cli_support.h"
#include "tests/cli/cli_tables.h"
#include "tests/support/scratch_dir.h"

namespace tarn::test {
namespace {

// Describes one bad command line, the schema text it may need, and the exit code and first line of
// standard error it must produce.
struct BadInputCase {
  const char* name;
  // For example "@Jobs" becomes dir.Path() + "Jobs", and a lone "@" becomes the directory itself;
  // arguments without the prefix pass through unchanged.
  std::vector<std::string> args;  // "@" stands for the tables' directory
  const char* schema;             // written to @schema.json when not null
  // In these cases, 2 is used where the command line or a path is wrong, and 1 where the schema's
  // content, a damaged table or an existing table is at fault.
  int exit_code;
  // Only the start of the line is compared, so messages that end at "'" or ": " leave out the
  // scratch path or engine detail that follows.
  const char* message;  // the start of the one line on standard error
};

// Several "tarn create: " cases check only the command prefix; the test below checks their full
// wording, including where in the schema the mistake lies.
const BadInputCase kCases[] = {
    {"unknown command", {"frob"}, nullptr, 2, "tarn: unknown command 'frob' (see 'tarn help')"},
    {"unknown option",
     {"info", "@Jobs", "--verbose"},
     nullptr,
     2,
     "tarn info: unknown option '--verbose' (see 'tarn help info')"},
    {"missing table argument",
     {"info"},
     nullptr,
     2,
     "tarn info: missing table DIR/TABLE (see 'tarn help info')"},
    {"extra argument",
     {"info", "@Jobs", "more"},
     nullptr,
     2,
     "tarn info: unexpected argument 'more'"},
    {"option value missing",
     {"create", "@New", "--schema"},
     nullptr,
     2,
     "tarn create: option '--schema' needs a value"},
    {"help of unknown command", {"help", "frob"}, nullptr, 2, "tarn help: no command 'frob'"},
    {"error code not a number",
     {"error", "x1"},
     nullptr,
     2,
     "tarn error: 'x1' is not an error code"},
    {"missing table", {"info", "@Nothing"}, nullptr, 2, "tarn info: no table 'Nothing' in '"},
    {"missing directory",
     {"verify", "/no/such/dir/Jobs"},
     nullptr,
     2,
     "tarn verify: no directory '/no/such/dir/'"},
    {"damaged table", {"info", "@Broken"}, nullptr, 1, "tarn info: Tarn Engine Error # "},
    {"schema option missing",
     {"create", "@New"},
     nullptr,
     2,
     "tarn create: missing option '--schema FILE.json'"},
    {"schema file missing",
     {"create", "@New", "--schema", "@none.json"},
     nullptr,
     2,
     "tarn create: cannot read the schema file '"},
    {"schema not JSON",
     {"create", "@New", "--schema", "@schema.json"},
     "{\"fields\": [",
     1,
     "tarn create: "},
    {"unknown type",
     {"create", "@New", "--schema", "@schema.json"},
     R"({"fields": [{"name": "A", "type": "strng", "size": 3}]})",
     1,
     "tarn create: "},
    {"unknown key",
     {"create", "@New", "--schema", "@schema.json"},
     R"({"fields": [{"name": "A", "type": "string", "sise": 3}]})",
     1,
     "tarn create: "},
    {"unknown field in an index",
     {"create", "@New", "--schema", "@schema.json"},
     R"({"fields": [{"name": "A", "type": "integer"}],
         "indexes": [{"name": "ByX", "fields": ["X"]}]})",
     1,
     "tarn create: index 'ByX': no field 'X'"},
    {"character the code page cannot hold",
     {"create", "@New", "--schema", "@schema.json"},
     "{\"fields\": [{\"name\": \"\xce\xa9mega\", \"type\": \"integer\"}]}",
     1,
     "tarn create: field '\xce\xa9mega' name: the character U+03A9 cannot be stored in code page "
     "1252"},
    {"unknown locale",
     {"create", "@New", "--schema", "@schema.json"},
     R"({"locale": "Klingon", "fields": [{"name": "A", "type": "integer"}]})",
     1,
     "tarn create: "},
    {"password in the schema",
     {"create", "@New", "--schema", "@schema.json"},
     R"({"encrypted": true, "password": "x", "fields": [{"name": "A", "type": "integer"}]})",
     1,
     "tarn create: "},
    {"size on a type without one",
     {"create", "@New", "--schema", "@schema.json"},
     R"({"fields": [{"name": "A", "type": "integer", "size": 4}]})",
     1,
     "tarn create: field 'A': a integer field has no size"},
    {"primary index over no fields",
     {"create", "@New", "--schema", "@schema.json"},
     R"({"fields": [{"name": "A", "type": "integer"}],
         "indexes": [{"primary": true, "fields": []}]})",
     1,
     "tarn create: the primary index has no fields (leave it out for a table without a primary "
     "key)"},
    {"two auto-increment fields",
     {"create", "@New", "--schema", "@schema.json"},
     R"({"fields": [{"name": "A", "type": "autoinc"}, {"name": "B", "type": "autoinc"}]})",
     1,
     "tarn create: field 'B': a table has one auto-increment field, and field 'A' is one already"},
    {"minimum above maximum",
     {"create", "@New", "--schema", "@schema.json"},
     R"({"fields": [{"name": "Qty", "type": "integer", "min": "10", "max": "2"}]})",
     1,
     "tarn create: field 'Qty': the minimum '10' lies above the maximum '2'"},
    {"date minimum above maximum",
     {"create", "@New", "--schema", "@schema.json"},
     R"({"fields": [{"name": "Day", "type": "date", "min": "2024-05-01", "max": "2024-04-30"}]})",
     1,
     "tarn create: field 'Day': the minimum '2024-05-01' lies above the maximum '2024-04-30'"},
    {"default below the minimum",
     {"create", "@New", "--schema", "@schema.json"},
     R"({"fields": [{"name": "Qty", "type": "integer", "min": "1", "default": "0"}]})",
     1,
     "tarn create: field 'Qty': the default '0' lies outside the minimum '1'"},
    {"default above the maximum",
     {"create", "@New", "--schema", "@schema.json"},
     R"({"fields": [{"name": "Code", "type": "string", "size": 4, "min": "B", "max": "D",
         "default": "E"}]})",
     1,
     "tarn create: field 'Code': the default 'E' lies outside the range 'B' to 'D'"},
    {"duplicated key",
     {"create", "@New", "--schema", "@schema.json"},
     R"({"fields": [{"name": "A", "type": "integer", "name": "B"}]})",
     1,
     "tarn create: "},
    {"NUL in a field name",
     {"create", "@New", "--schema", "@schema.json"},
     R"({"fields": [{"name": "A\u0000B", "type": "integer"}]})",
     1,
     "tarn create: field 'A\\x00B': a field name holds no control characters"},
    {"create in a missing directory",
     {"create", "/no/such/dir/New", "--schema", "@schema.json"},
     R"({"fields": [{"name": "A", "type": "integer"}]})",
     2,
     "tarn create: no directory '/no/such/dir/'"},
    {"table name too long",
     {"info", "@" + std::string(300, 'x')},
     nullptr,
     2,
     "tarn info: the table name is too long (300 bytes; a file name holds at most 251 bytes and "
     "an extension)"},
    {"register table exists",
     {"create-register", "@"},
     nullptr,
     1,
     "tarn create-register: the table 'Areas' already exists in '"},
};

// Each kCases entry runs as its own test through ValuesIn below.
class BadInputTest : public ::testing::TestWithParam<BadInputCase> {};

// Every case gets a fresh scratch directory, so no case sees files left by another.
TEST_P(BadInputTest, OneLineNonZeroExitNoFileChanged) {
  const BadInputCase& c = GetParam();
  ScratchDir dir;
  // Builds the Jobs table that the "info" and "dump" style cases open.
  MakeJobs(dir.Path());
  // Copies every file of Jobs under two more names. Broken is damaged next, and Areas makes the
  // create-register case find a table that already exists.
  for (const char* ext : {".DAT", ".IDX", ".BLB"}) {
    std::filesystem::copy_file(dir.File(std::string("Jobs") + ext),
                               dir.File(std::string("Broken") + ext));
    std::filesystem::copy_file(dir.File(std::string("Jobs") + ext),
                               dir.File(std::string("Areas") + ext));
  }
  // Writes one byte at offset 8 of the data file, which is what turns "info @Broken" into a Tarn
  // Engine Error with exit 1.
  PatchFile(dir.File("Broken.DAT"), 8, std::string(1, '\4'));  // format version 4
  // The schema file exists only for cases that give its text, so "@none.json" refers to a file
  // that is never written.
  if (c.schema != nullptr) WriteFileBytes(dir.File("schema.json"), c.schema);
  std::vector<std::string> args;
  for (const std::string& arg : c.args) {
    // The emptiness check comes before reading arg[0].
    args.push_back(!arg.empty() && arg[0] == '@' ? dir.Path() + arg.substr(1) : arg);
  }
  // The directory listing taken before the run is compared after it, so a table or file the
  // failing command left behind, such as a half-made New, shows up as a difference.
  const auto before = DirectoryState(dir.Path());
  const ToolRun run = RunTarn(args);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
  const std::vector<std::string> lines = Lines(run.err);
  // ASSERT stops the case here, so lines[0] is read only when there is exactly one line.
  ASSERT_EQ(lines.size(), 1u) << run.err;
  // rfind with position 0 can match only at the start, so a result of 0 means the line begins with
  // the expected message.
  EXPECT_EQ(lines[0].rfind(c.message, 0), 0u) << lines[0];
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(DirectoryState(dir.Path()), before);
}

// CaseName() is passed as the name generator, so each instance gets its own test name.
INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, ::testing::ValuesIn(kCases), CaseName());

// The message names the place of a schema mistake.
TEST(BadInputTest, SchemaMistakesNameTheirPlace) {
  // One scratch directory serves every round, and s.json is rewritten before each run.
  ScratchDir dir;
  const struct {
    const char* schema;
    const char* message;
  } cases[] = {
      {R"({"fields": [{"name": "A", "type": "integer"}, {"name": "B", "type": "strng"}]})",
       "fields[1].type: unknown type 'strng' (one of string, fixedchar, date,"},
      {R"({"fields": [{"name": "A", "type": "string", "sise": 3}]})",
       "fields[0]: unknown key 'sise'"},
      {R"({"locale": "Klingon", "fields": [{"name": "A", "type": "integer"}]})",
       "locale: unknown locale 'Klingon'"},
      {R"({"fields": [{"name": "A", "type": "integer"}], "indexes": [{"name": "I",
          "fields": ["A"], "compression": "ZIP"}]})",
       "indexes[0].compression: unknown compression 'ZIP' (NONE, DUPBYTE, TRAILBYTE or FULL)"},
      {R"({"encrypted": true, "password": "x", "fields": [{"name": "A", "type": "integer"}]})",
       "a password is not kept in a schema file; give it in TARN_PASSWORD or at the prompt"},
      {"{\"fields\": [", "not valid JSON: "},
      {R"({"fields": [{"name": "A", "type": "integer", "name": "B"}]})",
       "the key 'name' is given twice in one object"},
  };
  // Each schema goes through the same create command, and only the message after the prefix
  // changes.
  for (const auto& c : cases) {
    WriteFileBytes(dir.File("s.json"), c.schema);
    const ToolRun run = RunTarn({"create", dir.File("New"), "--schema", dir.File("s.json")});
    EXPECT_EQ(run.exit_code, 1);
    // The message names the schema file, then the place inside it. For example, the second field's
    // type is reported as fields[1].type, because the index counts from 0.
    const std::string prefix = "tarn create: " + dir.File("s.json") + ": ";
    // As in the parameterized test, a result of 0 from rfind at position 0 means run.err begins
    // with the prefix and message.
    EXPECT_EQ(run.err.rfind(prefix + c.message, 0), 0u) << run.err;
  }
}

}  // namespace
}  // namespace tarn::test
