// The keys verify expects in an index: built exactly as the cursor builds
// them (null flags, key forms, case, descending fields, the identity).
#include "engine/core/record_keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/field_definition_check.h"
#include "engine/core/record_values.h"
#include "engine/lib/byte_order.h"
#include "engine/lib/engine_error.h"

namespace tarn {
namespace {

// Builds three fields numbered 1 to 3: an autoinc integer, a four-character string and a small
// integer. PrepareFieldDefinitions is run over them before they are returned.
std::vector<TFieldDesc> Fields() {
  std::vector<TFieldDesc> fields(3);
  fields[0].name = "Id";
  fields[0].type = fld::kInteger;
  fields[0].subtype = fldst::kAutoInc;
  fields[1].name = "Code";
  fields[1].type = fld::kString;
  fields[1].size = 4;
  fields[2].name = "N";
  fields[2].type = fld::kSmallInt;
  for (std::size_t i = 0; i < fields.size(); ++i)
    fields[i].number = static_cast<std::uint16_t>(i + 1);
  PrepareFieldDefinitions(fields, "T", "");
  return fields;
}

TEST(RecordKeysTest, NonUniqueKeyWithCaseAndDescendingField) {
  const std::vector<TFieldDesc> fields = Fields();
  std::vector<std::uint8_t> record(9 + 6 + 3, 0);
  StoreI32(record.data() + 5, 7);
  SetFieldString(record.data(), record.size(), fields[1], "ab", TTableLocale{});
  SetFieldInt16(record.data(), record.size(), fields[2], 2);

  TIndexDesc index;
  index.name = "ByCode";
  index.field_count = 2;
  index.fields[0] = 2;
  index.fields[1] = 3;
  index.field_descending[1] = 1;
  index.case_insensitive = true;
  // 13 bytes: 6 for Code, 3 for N and 4 for the identity, matching the length of the expected key.
  index.key_length = 6 + 3 + 4;
  // Filled with 0xEE so that any byte the builder leaves unwritten shows up in the comparison.
  std::vector<std::uint8_t> key(index.key_length, 0xEE);
  BuildRecordKey(index, fields, record.data(), record.size(), 0, 0, key.data());
  // N is 2: stored non-null it would be 0x01 0x80 0x02, and inverting each byte for the descending
  // order gives 0xFE 0x7F 0xFD.
  const std::vector<std::uint8_t> expected{
      1,    'A',  'B',  0, 0, 0,  // Code: upper-cased, zero-padded
      0xFE, 0x7F, 0xFD,           // N = 2 descending: null flag and 0x8002 inverted
      0x80, 0,    0,    7};       // the identity 7, sign bit inverted
  EXPECT_EQ(key, expected);

  // The first record byte is set to 1 only after the full key is built. The live key must then be
  // that byte followed by the identity 7 with its sign bit inverted.
  std::uint8_t live[5];
  record[0] = 1;
  BuildLiveRecordKey(record.data(), live);
  EXPECT_EQ(std::vector<std::uint8_t>(live, live + 5),
            (std::vector<std::uint8_t>{1, 0x80, 0, 0, 7}));
}

// The key buffer is larger than key_length, so a wrongly accepted build would still stay inside
// it. Both a length that does not fit the field and a field number beyond the three must throw.
TEST(RecordKeysTest, KeyLengthThatDoesNotFitItsFieldsIsRefused) {
  const std::vector<TFieldDesc> fields = Fields();
  std::vector<std::uint8_t> record(18, 0);
  TIndexDesc index;
  index.name = "Bad";
  index.unique = true;
  index.field_count = 1;
  index.fields[0] = 3;
  index.key_length = 4;  // the small integer takes 3 bytes
  std::vector<std::uint8_t> key(8);
  EXPECT_THROW(BuildRecordKey(index, fields, record.data(), record.size(), 0, 0, key.data()),
               ETarnEngineError);
  index.fields[0] = 9;  // no such field
  EXPECT_THROW(BuildRecordKey(index, fields, record.data(), record.size(), 0, 0, key.data()),
               ETarnEngineError);
}

}  // namespace
}  // namespace tarn
