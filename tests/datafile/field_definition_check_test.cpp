// Checks of new table definitions and of value texts.
#include <string>
#include <vector>

#include "tests/datafile/data_file_fixture.h"

namespace tarn::test {
namespace {

// One case: a field type, a value text, and whether ValueTextFitsType should accept that text for
// that type.
struct TextCase {
  std::uint8_t type;
  const char* text;
  bool fits;
};

class ValueTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(ValueTexts, FitTheirType) {
  const TextCase& c = GetParam();
  EXPECT_EQ(ValueTextFitsType(c.type, c.text), c.fits)
      << "type " << int{c.type} << " text '" << c.text << "'";
}

// Date keywords match in any case ("current_date" fits a date), but a date rejects CURRENT_TIME,
// while a timestamp accepts current_date. 2023-02-29 fails because 2023 has no 29 February. A
// timestamp needs a time part. Ranges are checked at their edges: smallint up to 32767, integer up
// to 2147483647, word from 0, largeint down to -9223372036854775808. The empty text fits an
// integer.
INSTANTIATE_TEST_SUITE_P(
    Types, ValueTexts,
    ::testing::Values(
        TextCase{fld::kString, "anything at all", true}, TextCase{fld::kBytes, "x", true},
        TextCase{fld::kInteger, "", true}, TextCase{fld::kDate, "current_date", true},
        TextCase{fld::kDate, "2024-02-29", true}, TextCase{fld::kDate, "2023-02-29", false},
        TextCase{fld::kDate, "CURRENT_TIME", false}, TextCase{fld::kTime, "CURRENT_TIME", true},
        TextCase{fld::kTime, "13:45", true}, TextCase{fld::kTime, "1:05:07.250 PM", true},
        TextCase{fld::kTime, "25:00", false}, TextCase{fld::kTimestamp, "CURRENT_TIMESTAMP", true},
        TextCase{fld::kTimestamp, "current_date", true},
        TextCase{fld::kTimestamp, "2024-01-02 08:30", true},
        TextCase{fld::kTimestamp, "2024-01-02", false}, TextCase{fld::kBoolean, "tRuE", true},
        TextCase{fld::kBoolean, "yes", false}, TextCase{fld::kSmallInt, "-32768", true},
        TextCase{fld::kSmallInt, "32768", false}, TextCase{fld::kInteger, "2147483647", true},
        TextCase{fld::kInteger, "2147483648", false}, TextCase{fld::kInteger, "1.5", false},
        TextCase{fld::kWord, "65535", true}, TextCase{fld::kWord, "-1", false},
        TextCase{fld::kLargeInt, "-9223372036854775808", true},
        TextCase{fld::kLargeInt, "9223372036854775808", false},
        TextCase{fld::kFloat, "-12.75", true}, TextCase{fld::kFloat, "12,75", false},
        TextCase{fld::kBcd, "0.0001", true}, TextCase{fld::kBcd, "abc", false}));

// A field list and the error code PrepareFieldDefinitions should raise, where 0 means it should
// succeed.
struct DefinitionCase {
  const char* name;
  std::vector<TFieldDesc> fields;
  TErrorCode code;
};

// Builds count fields named F1, F2, … of one type and size, so the names never collide and only
// the count or the record size can fail.
std::vector<TFieldDesc> Many(std::size_t count, std::uint8_t type, std::uint8_t size = 0) {
  std::vector<TFieldDesc> fields;
  for (std::size_t i = 0; i < count; ++i) {
    fields.push_back(MakeField("F" + std::to_string(i + 1), type, size));
  }
  return fields;
}

TFieldDesc WithMin(TFieldDesc f, std::string text) {
  f.min_value = std::move(text);
  return f;
}

class NewDefinitions : public ::testing::TestWithParam<DefinitionCase> {};

TEST_P(NewDefinitions, RaiseTheirCode) {
  const DefinitionCase& c = GetParam();
  std::vector<TFieldDesc> fields = c.fields;
  // Fields left with number 0 get their 1-based position. A case that sets a number keeps it,
  // which is how "number off its position" gives its second field the number 1.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].number == 0) fields[i].number = static_cast<std::uint16_t>(i + 1);
  }
  EXPECT_EQ(CodeOf([&] { PrepareFieldDefinitions(fields, "T", "/db/"); }), c.code) << c.name;
}

TFieldDesc Numbered(TFieldDesc f, std::uint16_t number) {
  f.number = number;
  return f;
}

// Names are trimmed, so " Name " passes while "   " is empty after trimming. A name may not start
// with a digit or with character 255, is compared without regard to case for duplicates, and 31
// characters is too long. The limits are 1024 fields and 128 blob fields. A string of 250 takes
// 252 bytes (251 plus one, as Name's layout below shows): 9 + 260 × 252 = 65529 fits, while 9 +
// 262 × 252 = 66033 exceeds 65535.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewDefinitions,
    ::testing::Values(
        DefinitionCase{"valid", {MakeField(" Name ", fld::kString, 10)}, 0},
        DefinitionCase{"name from chars 128..254", {MakeField("\xC5r", fld::kInteger)}, 0},
        DefinitionCase{"empty name", {MakeField("   ", fld::kInteger)}, TARN_INVALIDFIELDNAME},
        DefinitionCase{"digit first", {MakeField("1st", fld::kInteger)}, TARN_INVALIDFIELDNAME},
        DefinitionCase{"31 characters",
                       {MakeField(std::string(31, 'a'), fld::kInteger)},
                       TARN_INVALIDFIELDNAME},
        DefinitionCase{"duplicate in another case",
                       {MakeField("Name", fld::kInteger), MakeField("NAME", fld::kInteger)},
                       TARN_INVALIDFIELDNAME},
        DefinitionCase{
            "character 255 first", {MakeField("\xFFx", fld::kInteger)}, TARN_INVALIDFIELDNAME},
        DefinitionCase{"type 0", {MakeField("A", 0)}, TARN_INVALIDFLDTYPE},
        DefinitionCase{"unknown type", {MakeField("A", 16)}, TARN_INVALIDFLDTYPE},
        DefinitionCase{"string of 0", {MakeField("A", fld::kString, 0)}, TARN_INVALIDFLDTYPE},
        DefinitionCase{"bytes of 251", {MakeField("A", fld::kBytes, 251)}, TARN_INVALIDFLDTYPE},
        DefinitionCase{"number off its position",
                       {MakeField("A", fld::kInteger), Numbered(MakeField("B", fld::kInteger), 1)},
                       TARN_INVALIDFLDTYPE},
        DefinitionCase{"bad minimum",
                       {WithMin(MakeField("A", fld::kDate), "tomorrow")},
                       TARN_INVALIDVCHKSTRUCT},
        DefinitionCase{"1025 fields", Many(1025, fld::kBoolean), TARN_FLDLIMIT},
        DefinitionCase{"129 blob fields", Many(129, fld::kBlob), TARN_BLOBLIMIT},
        DefinitionCase{"128 blob fields", Many(128, fld::kBlob), 0},
        DefinitionCase{"record above 65535", Many(262, fld::kString, 250), TARN_RECTOOBIG},
        DefinitionCase{"record of 65529 fits", Many(260, fld::kString, 250), 0}),
    [](const auto& info) { return std::to_string(info.index); });

// The returned record size is 61. The record header takes 9 bytes. Name starts at offset 9 with 11
// physical bytes plus one, so Amount starts at 21 and takes 35, which puts When at 56 with 5. ID
// is auto-increment and sits at offset 5 inside the header, so it adds nothing.
TEST(NewDefinitionLayout, PrepareCompletesTheLayout) {
  std::vector<TFieldDesc> fields = {
      MakeField(" Name ", fld::kString, 10), MakeField("ID", fld::kInteger, 7, fldst::kAutoInc),
      MakeField("Amount", fld::kBcd, 3), MakeField("When", fld::kDate)};
  fields[2].scale = 2;
  fields[3].scale = 1;
  for (std::size_t i = 0; i < fields.size(); ++i)
    fields[i].number = static_cast<std::uint16_t>(i + 1);
  EXPECT_EQ(PrepareFieldDefinitions(fields, "T", "/db/"), 9u + 12u + 35u + 5u);
  EXPECT_EQ(fields[0].name, "Name") << "trimmed";
  EXPECT_EQ(fields[0].offset, 9);
  EXPECT_EQ(fields[0].phys_size, 11);
  EXPECT_EQ(fields[1].offset, 5) << "auto-increment";
  // Non-string, non-bytes fields have their declared size cleared (ID was given 7, Amount 3). BCD
  // keeps its scale, while the date's scale of 1 becomes 0.
  EXPECT_EQ(fields[1].size, 0) << "declared size only for strings and bytes";
  EXPECT_EQ(fields[2].offset, 21);
  EXPECT_EQ(fields[2].size, 0);
  EXPECT_EQ(fields[2].scale, 2) << "BCD keeps its scale";
  EXPECT_EQ(fields[2].phys_scale, 2);
  EXPECT_EQ(fields[3].offset, 56);
  EXPECT_EQ(fields[3].scale, 0);
}

// A set of table options and the error code CheckTableOptions should raise, where 0 means none.
struct OptionsCase {
  const char* name;
  TTableOptions options;
  TErrorCode code;
};

// By default builds unencrypted options with language id 0, blob blocks of 512 bytes and a single
// field, so each case varies one setting.
TTableOptions Options(bool encrypted, std::string password, std::uint16_t language = 0,
                      std::uint16_t block = 512, std::size_t fields = 1) {
  TTableOptions o;
  o.encrypted = encrypted;
  o.password = std::move(password);
  o.language_id = language;
  o.blob_block_size = block;
  o.field_count = fields;
  return o;
}

class TableOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(TableOptions, RaiseTheirCode) {
  EXPECT_EQ(CodeOf([&] { CheckTableOptions(GetParam().options, "T", "/db/"); }), GetParam().code)
      << GetParam().name;
}

// A password may have at most 15 characters and may not be all blanks. Language id 0xFFFF is
// expected to fail with TARN_CANNOTLOADLDDRV. More than 1024 fields fails, and blob blocks must be
// at least 64 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableOptions,
    ::testing::Values(
        OptionsCase{"plain", Options(false, ""), 0},
        OptionsCase{"password of 15", Options(true, std::string(15, 'p')), 0},
        OptionsCase{"password of 16", Options(true, std::string(16, 'p')), TARN_INVALIDPASSWORD},
        OptionsCase{"blank password", Options(true, "   "), TARN_INVALIDPASSWORD},
        OptionsCase{"locale missing", Options(false, "", 0xFFFF), TARN_CANNOTLOADLDDRV},
        OptionsCase{"1025 fields", Options(false, "", 0, 512, 1025), TARN_FLDLIMIT},
        OptionsCase{"block of 63", Options(false, "", 0, 63), TARN_BLOBLIMIT},
        OptionsCase{"block of 64", Options(false, "", 0, 64), 0}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace tarn::test
