/*
 * Tests the record value layer: setting, clearing and reading each field type in a raw record
 * image, filling a new record with default values, and checking required, minimum and maximum
 * rules. Records are plain byte vectors laid out by TFieldList. Each field slot is an indicator
 * byte followed by its data, except auto-increment, which lives in bytes 5..8 of the nine-byte
 * header. Setters are checked byte by byte against expected slots while neighbouring fields are
 * watched for stray writes, and getters are checked by reading back what setters stored. Errors
 * are checked through their codes, fields and message text.
 */
#include "engine/storage/record_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/lib/byte_order.h"
#include "engine/lib/engine_error.h"
#include "tests/cursor/field_list_fixture.h"

namespace tarn {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::TFieldList;

// The bytes a field occupies in the record: indicator and data, or bytes
// 5..8 for auto-increment.
Bytes SlotBytes(const Bytes& record, const TFieldDesc& desc) {
  // The auto-increment value has no indicator byte and sits at a fixed place in the record header
  // rather than at desc.offset.
  if (desc.IsAutoInc()) return Bytes(record.begin() + 5, record.begin() + 9);
  // One indicator byte plus phys_size data bytes. For a string of size 5 that is 7 bytes, as the
  // cases below expect.
  return Bytes(record.begin() + desc.offset, record.begin() + desc.offset + 1 + desc.phys_size);
}

// Pads head with zeros up to total bytes: Slot({1, 'a'}, 4) is {1, 'a', 0, 0}.
Bytes Slot(std::initializer_list<std::uint8_t> head, std::size_t total) {
  Bytes bytes(head);
  bytes.resize(total, 0);
  return bytes;
}

// Gives TARN_NONE when the action does not throw. Exceptions of other types pass through.
TErrorCode CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETarnEngineError& error) {
    return error.ErrorCode();
  }
  return TARN_NONE;
}

struct SetCase {
  const char* what;
  std::uint8_t type;
  std::uint8_t size;
  std::uint8_t subtype;
  // 0 leaves the case alone. The cases use 1 to lower-case and 2 to upper-case the stored text.
  std::uint8_t char_case;
  // Chooses the code page for case conversion, as the two locale cases show.
  TTableLocale locale;
  std::function<void(Bytes&, const TFieldDesc&, const TTableLocale&)> set;
  Bytes expected;  // SlotBytes after the set
};

TEST(RecordValuesTest, SetStoresTheBytesOfEachType) {
  // Pads the given bytes to at least the field's value size, so SetFieldValue can read a
  // full-width value even from a short list. Longer input stays longer, so that cutting can be
  // tested.
  auto raw = [](Bytes value, bool blob_has_data = false) {
    return
        [value, blob_has_data](Bytes& record, const TFieldDesc& desc, const TTableLocale& locale) {
          Bytes padded = value;
          padded.resize(std::max(value.size(), FieldValueSize(desc)));
          SetFieldValue(record.data(), record.size(), desc, padded.data(), locale, blob_has_data);
        };
  };
  // Goes through SetFieldString with the case's locale.
  auto text = [](std::string value) {
    return [value](Bytes& record, const TFieldDesc& desc, const TTableLocale& locale) {
      SetFieldString(record.data(), record.size(), desc, value, locale);
    };
  };
  // Adapts a typed setter that takes no locale.
  auto call = [](auto setter) {
    return [setter](Bytes& r, const TFieldDesc& d, const TTableLocale&) {
      setter(r.data(), r.size(), d);
    };
  };
  // clang-format off
  const SetCase cases[] = {
      {"string cut to the declared size", fld::kString, 5, 0, 0, {}, text("abcdefg"),
       Slot({1, 'a', 'b', 'c', 'd', 'e'}, 7)},
      {"raw string without terminator takes size - 1", fld::kString, 3, 0, 0, {},
       raw({'x', 'y', 'z', 'w'}), Slot({1, 'x', 'y', 'z'}, 5)},
      {"trailing blanks cut", fld::kString, 8, 0, 0, {}, text("ab  "), Slot({1, 'a', 'b'}, 10)},
      {"blanks cut after the size cut", fld::kString, 4, 0, 0, {}, text("ab  cd"),
       Slot({1, 'a', 'b'}, 6)},
      {"leading blanks stay", fld::kString, 4, 0, 0, {}, text(" a"), Slot({1, ' ', 'a'}, 6)},
      {"value read from the field itself, one byte on", fld::kString, 6, 0, 0, {},
       [](Bytes& record, const TFieldDesc& desc, const TTableLocale& locale) {
         // The source starts one byte past the start of the field's own data, so the setter must
         // read a value that overlaps where it writes. The stored text ends up one byte to the
         // left, with its trailing blank cut.
         std::uint8_t* data = record.data() + desc.offset + 1;
         std::memcpy(data, "xab c ", 7);  // with its terminator
         SetFieldValue(record.data(), record.size(), desc, data + 1, locale);
       },
       Slot({1, 'a', 'b', ' ', 'c'}, 8)},
      {"only blanks is null", fld::kString, 4, 0, 0, {}, text("   "), Slot({0}, 6)},
      {"empty string is null", fld::kString, 4, 0, 0, {}, text(""), Slot({0}, 6)},
      {"upper case option", fld::kString, 6, 0, 2, {}, text("abc\xE4\xFF"),
       Slot({1, 'A', 'B', 'C', 0xC4, 0x9F}, 8)},
      {"lower case option", fld::kString, 6, 0, 1, {}, text("ABC\xC4\x8A"),
       Slot({1, 'a', 'b', 'c', 0xE4, 0x9A}, 8)},
      {"case option with a language id", fld::kString, 3, 0, 2, {1033, 0}, text("q"),
       Slot({1, 'Q'}, 5)},
      // 0xFF is y-diaeresis in Windows-1252 (upper 0x9F) but ya in the
      // Cyrillic code page 1251 of Russian (upper 0xDF).
      {"upper case by the table's locale", fld::kString, 3, 0, 2, {1049, 0}, text("\xFF"),
       Slot({1, 0xDF}, 5)},
      {"boolean 2 is stored as 1", fld::kBoolean, 0, 0, 0, {}, raw({2, 0}), Slot({1, 1, 0}, 3)},
      {"boolean 0x100 is stored as 1", fld::kBoolean, 0, 0, 0, {}, raw({0, 1}), Slot({1, 1, 0}, 3)},
      {"boolean 0 stays false with a value", fld::kBoolean, 0, 0, 0, {}, raw({0, 0}),
       Slot({1, 0, 0}, 3)},
      {"auto-increment writes bytes 5..8", fld::kInteger, 0, fldst::kAutoInc, 0, {},
       raw({1, 2, 3, 4}), Bytes{1, 2, 3, 4}},
      {"small integer", fld::kSmallInt, 0, 0, 0, {},
       call([](std::uint8_t* r, std::size_t n, const TFieldDesc& d) { SetFieldInt16(r, n, d, -2); }),
       Slot({1, 0xFE, 0xFF}, 3)},
      {"integer", fld::kInteger, 0, 0, 0, {},
       call([](std::uint8_t* r, std::size_t n, const TFieldDesc& d) {
         SetFieldInt32(r, n, d, 0x01020304);
       }),
       Slot({1, 4, 3, 2, 1}, 5)},
      {"date as day number", fld::kDate, 0, 0, 0, {},
       call([](std::uint8_t* r, std::size_t n, const TFieldDesc& d) { SetFieldDate(r, n, d, 1); }),
       Slot({1, 1, 0, 0, 0}, 5)},
      // precision 32, sign + 2 places, the 32 digits ...001235 in 16 bytes
      {"BCD rounds to the field's decimals", fld::kBcd, 0, 0, 0, {},
       call([](std::uint8_t* r, std::size_t n, const TFieldDesc& d) {
         SetFieldBcdText(r, n, d, "-12.345");
       }),
       Slot({1, 32, 0x82, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x35}, 35)},
      {"bytes are zero-padded", fld::kBytes, 4, 0, 0, {},
       call([](std::uint8_t* r, std::size_t n, const TFieldDesc& d) {
         const std::uint8_t b[] = {7, 8};
         SetFieldBytes(r, n, d, b);
       }),
       Slot({1, 7, 8, 0, 0}, 5)},
      {"positive blob reference has a value", fld::kBlob, 0, fldst::kMemo, 0, {},
       raw({5, 0, 0, 0}), Bytes{1, 5, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA}},
      // The blob's second four bytes (its change number) are never touched.
      {"open blob buffer without data is null", fld::kBlob, 0, fldst::kMemo, 0, {},
       raw({0xFF, 0xFF, 0xFF, 0xFF}), Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA}},
      {"open blob buffer with data", fld::kBlob, 0, fldst::kMemo, 0, {},
       raw({0xFF, 0xFF, 0xFF, 0xFF}, true),
       Bytes{1, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA}},
  };
  // clang-format on
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.what);
    TFieldList list;
    list.Add("Before", fld::kSmallInt)
        .Add("F", c.type, c.size, c.subtype, c.type == fld::kBcd ? 2 : 0);
    // Set after Add through Last, because Add takes no case argument.
    list.Last().char_case = c.char_case;
    list.Add("After", fld::kSmallInt);
    Bytes record(list.RecordSize(), 0xAA);  // neighbours must stay untouched
    c.set(record, list["F"], c.locale);
    EXPECT_EQ(SlotBytes(record, list["F"]), c.expected);
    // Small-integer slots are 3 bytes: the indicator plus 2.
    EXPECT_EQ(SlotBytes(record, list["Before"]), Bytes(3, 0xAA));
    EXPECT_EQ(SlotBytes(record, list["After"]), Bytes(3, 0xAA));
  }
}

TEST(RecordValuesTest, NoValueZeroesTheDataButKeepsAutoIncAndBlobChangeNumber) {
  TFieldList list;
  list.Add("S", fld::kString, 4)
      .Add("I", fld::kInteger)
      .Add("ID", fld::kInteger, 0, fldst::kAutoInc);
  list.Add("M", fld::kBlob, 0, fldst::kMemo);
  Bytes record(list.RecordSize(), 0x5A);
  // The record starts filled with 0x5A, so cleared bytes show as zero and kept bytes as 0x5A.
  for (const TFieldDesc& desc : list.Fields()) SetFieldNull(record.data(), record.size(), desc);
  EXPECT_EQ(SlotBytes(record, list["S"]), Bytes(6, 0));
  EXPECT_EQ(SlotBytes(record, list["I"]), Bytes(5, 0));
  // Clearing leaves the auto-increment bytes as they were.
  EXPECT_EQ(SlotBytes(record, list["ID"]), Bytes(4, 0x5A));
  // The indicator and the four reference bytes are zeroed, while the last four keep 0x5A.
  EXPECT_EQ(SlotBytes(record, list["M"]), Slot({0, 0, 0, 0, 0, 0x5A, 0x5A, 0x5A, 0x5A}, 9));
  // With no indicator byte, the auto-increment field is not reported null even after clearing.
  EXPECT_FALSE(IsFieldNull(record.data(), record.size(), list["ID"]));
  EXPECT_TRUE(IsFieldNull(record.data(), record.size(), list["M"]));
}

TEST(RecordValuesTest, GetReportsNullAndCopiesTheValueBytes) {
  TFieldList list;
  list.Add("I", fld::kInteger).Add("ID", fld::kInteger, 0, fldst::kAutoInc);
  list.Add("M", fld::kBlob, 0, fldst::kMemo);
  Bytes record = list.NewRecord();
  // Writes the auto-increment value into header bytes 5..8.
  StoreI32(record.data() + 5, 77);
  // Marks M as holding a value, with reference 12 and change number 99. Only the reference should
  // be handed out.
  record[list["M"].offset] = 1;
  StoreI32(record.data() + list["M"].offset + 1, 12);
  StoreI32(record.data() + list["M"].offset + 5, 99);
  struct Row {
    const char* field;
    bool is_null;
    std::int32_t value;
  };
  for (const Row& row : {Row{"I", true, 0}, Row{"ID", false, 77}, Row{"M", false, 12}}) {
    SCOPED_TRACE(row.field);
    // Starts opposite to the expected answer, so the call has to write it.
    bool is_null = !row.is_null;
    // 0xEE marks bytes the call must not write.
    std::uint8_t value[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    GetFieldValue(record.data(), record.size(), list[row.field], is_null, value);
    EXPECT_EQ(is_null, row.is_null);
    EXPECT_EQ(LoadI32(value), row.value);
    EXPECT_EQ(value[4], 0xEE) << "blob and auto-increment hand out 4 bytes";
  }
}

TEST(RecordValuesTest, TypedAccessorsReadBackWhatWasSet) {
  TFieldList list;
  list.Add("S", fld::kString, 10).Add("Small", fld::kSmallInt).Add("Word", fld::kWord);
  list.Add("Int", fld::kInteger).Add("Large", fld::kLargeInt).Add("Float", fld::kFloat);
  list.Add("Bool", fld::kBoolean).Add("Date", fld::kDate).Add("Time", fld::kTime);
  list.Add("Stamp", fld::kTimestamp).Add("Bcd", fld::kBcd, 0, 0, 2).Add("Bytes", fld::kVarBytes, 3);
  const auto& f = list;
  Bytes r = list.NewRecord();
  std::uint8_t* p = r.data();
  const std::size_t n = r.size();
  SetFieldString(p, n, f["S"], "Tarn", {});
  SetFieldInt16(p, n, f["Small"], -32768);
  SetFieldUInt16(p, n, f["Word"], 65535);
  SetFieldInt32(p, n, f["Int"], -7);
  SetFieldInt64(p, n, f["Large"], 9000000000LL);
  SetFieldDouble(p, n, f["Float"], 2.5);
  SetFieldBool(p, n, f["Bool"], true);
  SetFieldDate(p, n, f["Date"], EncodeDayNumber(2024, 3, 7));
  SetFieldTime(p, n, f["Time"], 3723004);
  SetFieldTimestamp(p, n, f["Stamp"], MakeTimestamp(5, 6));
  SetFieldBcdScaled(p, n, f["Bcd"], 123456, 4);  // 12.3456 -> 12.35
  const std::uint8_t bytes[] = {1, 2, 3, 4};
  SetFieldBytes(p, n, f["Bytes"], bytes);

  EXPECT_EQ(GetFieldString(p, n, f["S"]), "Tarn");
  EXPECT_EQ(GetFieldInt16(p, n, f["Small"]), -32768);
  EXPECT_EQ(GetFieldUInt16(p, n, f["Word"]), 65535);
  // Integer getters widen: a Word of 65535 also reads as a 32-bit 65535.
  EXPECT_EQ(GetFieldInt32(p, n, f["Word"]), 65535);
  EXPECT_EQ(GetFieldInt32(p, n, f["Int"]), -7);
  EXPECT_EQ(GetFieldInt64(p, n, f["Large"]), 9000000000LL);
  EXPECT_EQ(GetFieldDouble(p, n, f["Float"]), 2.5);
  // GetFieldDouble also converts integer fields, and BCD fields below.
  EXPECT_EQ(GetFieldDouble(p, n, f["Int"]), -7.0);
  EXPECT_EQ(GetFieldBool(p, n, f["Bool"]), true);
  // Fixes EncodeDayNumber(2024, 3, 7) at 738952.
  EXPECT_EQ(GetFieldDate(p, n, f["Date"]), 738952);
  EXPECT_EQ(GetFieldTime(p, n, f["Time"]), 3723004);
  // A timestamp reads as the day number times 86400000 plus the time part.
  EXPECT_EQ(GetFieldTimestamp(p, n, f["Stamp"]), 5.0 * 86400000 + 6);
  EXPECT_EQ(GetFieldBcdText(p, n, f["Bcd"]), "12.35");
  EXPECT_EQ(GetFieldBcdScaled(p, n, f["Bcd"], 4), 123500);
  // Read at one decimal, 12.35 gives 123, not 124.
  EXPECT_EQ(GetFieldBcdScaled(p, n, f["Bcd"], 1), 123);
  EXPECT_EQ(GetFieldDouble(p, n, f["Bcd"]), 12.35);
  // A VarBytes field of size 3 keeps only the first three of the four bytes set.
  EXPECT_EQ(GetFieldBytes(p, n, f["Bytes"]), (Bytes{1, 2, 3}));

  SetFieldNull(p, n, f["Int"]);
  // A null field reads as std::nullopt rather than as a value.
  EXPECT_EQ(GetFieldInt32(p, n, f["Int"]), std::nullopt);
  // A stored boolean of 2 reads as true.
  StoreU16(p + f["Bool"].offset + 1, 2);
  EXPECT_EQ(GetFieldBool(p, n, f["Bool"]), true);
}

TEST(RecordValuesTest, MisuseAndDamageRaise) {
  TFieldList list;
  list.Add("S", fld::kString, 4).Add("Bcd", fld::kBcd, 0, 0, 2);
  Bytes r = list.NewRecord();
  // A getter or setter of the wrong type for the field raises TARN_INVALIDFLDTYPE in both
  // directions.
  EXPECT_EQ(CodeOf([&] { GetFieldInt32(r.data(), r.size(), list["S"]); }), TARN_INVALIDFLDTYPE);
  EXPECT_EQ(CodeOf([&] { SetFieldDouble(r.data(), r.size(), list["S"], 1); }), TARN_INVALIDFLDTYPE);
  // Record too short for the descriptor.
  EXPECT_EQ(CodeOf([&] { SetFieldString(r.data(), 12, list["S"], "x", {}); }), TARN_HEADERCORRUPT);
  // A record length that ends at the BCD field's offset leaves not even its indicator byte inside
  // the record.
  EXPECT_EQ(CodeOf([&] { IsFieldNull(r.data(), list["Bcd"].offset, list["Bcd"]); }),
            TARN_HEADERCORRUPT);
  // A packed decimal with a nibble above 9.
  r[list["Bcd"].offset] = 1;
  // Precision 32, as a stored value has, so only the digit byte at +3 is out of range.
  r[list["Bcd"].offset + 1] = 32;
  r[list["Bcd"].offset + 3] = 0xA0;
  // Bad stored digits raise TARN_FILECORRUPT, unlike the type and size misuses above.
  EXPECT_EQ(CodeOf([&] { GetFieldBcdText(r.data(), r.size(), list["Bcd"]); }), TARN_FILECORRUPT);
}

// --- InitRecord ---------------------------------------------------------------

TEST(RecordValuesTest, InitRecordConvertsDefaultsByType) {
  TFieldList list;
  // Adds a field and gives it a default text. The scale matters only for the BCD field.
  auto with_default = [&](const char* name, std::uint8_t type, const char* text,
                          std::uint8_t size = 0, std::uint8_t scale = 0) {
    list.Add(name, type, size, 0, scale);
    list.Last().default_value = text;
  };
  with_default("S", fld::kString, "Open  ", 10);
  // Default keywords are matched without regard to case.
  with_default("Today", fld::kDate, "current_date");
  with_default("Fixed", fld::kDate, "2024-03-07");
  with_default("Flag", fld::kBoolean, "True");
  with_default("Small", fld::kSmallInt, "-5");
  with_default("Word", fld::kWord, "65535");
  with_default("Large", fld::kLargeInt, "9000000000");
  with_default("Float", fld::kFloat, "2.5e1");
  with_default("Bcd", fld::kBcd, "3.14159", 0, 2);
  with_default("Now", fld::kTime, "CURRENT_TIME");
  with_default("At", fld::kTime, "2:05 PM");
  with_default("Stamp", fld::kTimestamp, "CURRENT_TIMESTAMP");
  with_default("StampDate", fld::kTimestamp, "CURRENT_DATE");
  with_default("StampTime", fld::kTimestamp, "CURRENT_TIME");
  with_default("StampText", fld::kTimestamp, "2024-03-07 10:00");
  // A default on a bytes field is not used, so the field stays null.
  with_default("Bytes", fld::kBytes, "ignored", 4);
  list.Add("Plain", fld::kInteger);
  // A fixed clock makes the CURRENT_* defaults predictable.
  const TLocalDateTime now{EncodeDayNumber(2025, 1, 2), 45000123};
  // Filling with 0x77 shows which bytes InitRecord writes.
  Bytes r(list.RecordSize(), 0x77);
  InitRecord(r.data(), r.size(), list.Fields(), {}, now);
  const std::uint8_t* p = r.data();
  const std::size_t n = r.size();
  // Trailing blanks of the default are cut.
  EXPECT_EQ(GetFieldString(p, n, list["S"]), "Open");
  EXPECT_EQ(GetFieldDate(p, n, list["Today"]), now.day_number);
  EXPECT_EQ(GetFieldDate(p, n, list["Fixed"]), EncodeDayNumber(2024, 3, 7));
  EXPECT_EQ(GetFieldBool(p, n, list["Flag"]), true);
  EXPECT_EQ(GetFieldInt16(p, n, list["Small"]), -5);
  EXPECT_EQ(GetFieldUInt16(p, n, list["Word"]), 65535);
  EXPECT_EQ(GetFieldInt64(p, n, list["Large"]), 9000000000LL);
  EXPECT_EQ(GetFieldDouble(p, n, list["Float"]), 25.0);
  // 3.14159 is cut to the field's two decimals.
  EXPECT_EQ(GetFieldBcdText(p, n, list["Bcd"]), "3.14");
  EXPECT_EQ(GetFieldTime(p, n, list["Now"]), now.ms);
  EXPECT_EQ(GetFieldTime(p, n, list["At"]), (14 * 60 + 5) * 60000);
  EXPECT_EQ(GetFieldTimestamp(p, n, list["Stamp"]), MakeTimestamp(now.day_number, now.ms));
  // CURRENT_DATE on a timestamp gives that day at time zero. CURRENT_TIME gives the time on day 0.
  EXPECT_EQ(GetFieldTimestamp(p, n, list["StampDate"]), MakeTimestamp(now.day_number, 0));
  EXPECT_EQ(GetFieldTimestamp(p, n, list["StampTime"]), now.ms);
  EXPECT_EQ(GetFieldTimestamp(p, n, list["StampText"]),
            MakeTimestamp(EncodeDayNumber(2024, 3, 7), 36000000));
  EXPECT_TRUE(IsFieldNull(p, n, list["Bytes"]));
  // A field without a default starts null.
  EXPECT_TRUE(IsFieldNull(p, n, list["Plain"]));
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 9), Bytes(9, 0)) << "the header is zero-filled";
}

TEST(RecordValuesTest, InitRecordUsesTheClockWhenNoTimeIsGiven) {
  TFieldList list;
  list.Add("Today", fld::kDate);
  list.Last().default_value = "CURRENT_DATE";
  Bytes r = list.NewRecord();
  // Reading the clock before and after the call keeps the check true even if midnight passes in
  // between.
  const TLocalDateTime before = CurrentLocalDateTime();
  // No time is passed, so InitRecord reads the current local date itself.
  InitRecord(r.data(), r.size(), list.Fields(), {});
  const TLocalDateTime after = CurrentLocalDateTime();
  const std::int32_t day = *GetFieldDate(r.data(), r.size(), list["Today"]);
  EXPECT_GE(day, before.day_number);
  EXPECT_LE(day, after.day_number);
}

TEST(RecordValuesTest, InitRecordRejectsDefaultsThatDoNotConvert) {
  struct Row {
    std::uint8_t type;
    const char* text;
    const char* message;
  };
  // These failures are EConvertError carrying only the conversion message. 40000 exceeds a small
  // integer and -1 a Word, 2023 has no 29 February, 24:00 is past the last time, and a timestamp
  // default needs a time part.
  const Row rows[] = {
      {fld::kBoolean, "yes", "'yes' is not a valid boolean"},
      {fld::kSmallInt, "40000", "'40000' is not a valid integer value"},
      {fld::kWord, "-1", "'-1' is not a valid integer value"},
      {fld::kInteger, "1.5", "'1.5' is not a valid integer value"},
      {fld::kFloat, "1,5", "'1,5' is not a valid floating point value"},
      {fld::kDate, "2023-02-29", "'2023-02-29' is not a valid date"},
      {fld::kTime, "24:00", "'24:00' is not a valid time"},
      {fld::kTimestamp, "2024-01-01", "'2024-01-01' is not a valid date and time"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    TFieldList list;
    list.Add("F", row.type);
    list.Last().default_value = row.text;
    Bytes r = list.NewRecord();
    try {
      // An empty TLocalDateTime is enough because no default here refers to the clock.
      InitRecord(r.data(), r.size(), list.Fields(), {}, TLocalDateTime{});
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.Message(), row.message);
    }
  }
}

// --- Validity check -----------------------------------------------------------

struct ValidityCase {
  const char* what;
  std::uint8_t type;
  std::uint8_t size;
  bool required;
  const char* min;
  const char* max;
  std::function<void(Bytes&, const TFieldDesc&)> set;  // null: leave the field null
  TErrorCode expected;
};

TEST(RecordValuesTest, ValidityCheckRaisesTheFirstViolation) {
  auto text = [](std::string value) {
    return [value](Bytes& r, const TFieldDesc& d) {
      SetFieldString(r.data(), r.size(), d, value, {});
    };
  };
  auto integer = [](std::int32_t value) {
    return [value](Bytes& r, const TFieldDesc& d) { SetFieldInt32(r.data(), r.size(), d, value); };
  };
  auto real = [](double value) {
    return [value](Bytes& r, const TFieldDesc& d) { SetFieldDouble(r.data(), r.size(), d, value); };
  };
  auto date = [](int y, int m, int d) {
    return [=](Bytes& r, const TFieldDesc& f) {
      SetFieldDate(r.data(), r.size(), f, EncodeDayNumber(y, m, d));
    };
  };
  // An empty string is stored as null, so it fails required. A null value checked against a
  // minimum acts like zero for integers (it fails 1 and passes 0) and like a value below 'a' for
  // strings. Strings compare by character code, so 'a' is above 'Z'. CURRENT_DATE in a limit uses
  // the now passed in. Required is reported before minimum, and an unparseable limit raises
  // TARN_INVALIDVCHKSTRUCT.
  const ValidityCase cases[] = {
      {"empty string in a required field", fld::kString, 10, true, "", "", text(""), TARN_REQDERR},
      {"required string with a value", fld::kString, 10, true, "", "", text("x"), TARN_NONE},
      {"null below a minimum of 1 without required", fld::kInteger, 0, false, "1", "", nullptr,
       TARN_MINVALERR},
      {"null with a minimum of 0 passes", fld::kInteger, 0, false, "0", "", nullptr, TARN_NONE},
      {"above the maximum", fld::kInteger, 0, false, "", "10", integer(11), TARN_MAXVALERR},
      {"at the maximum", fld::kInteger, 0, false, "1", "10", integer(10), TARN_NONE},
      {"negative below a negative minimum", fld::kInteger, 0, false, "-5", "", integer(-6),
       TARN_MINVALERR},
      {"float compared numerically", fld::kFloat, 0, false, "0.5", "2", real(0.25), TARN_MINVALERR},
      {"string below its minimum", fld::kString, 10, false, "c", "", text("bz"), TARN_MINVALERR},
      {"string compared case-sensitively", fld::kString, 10, false, "", "Z", text("a"),
       TARN_MAXVALERR},
      {"null string below a minimum", fld::kString, 10, false, "a", "", nullptr, TARN_MINVALERR},
      {"date after its maximum", fld::kDate, 0, false, "", "2024-12-31", date(2025, 1, 1),
       TARN_MAXVALERR},
      {"date up to CURRENT_DATE", fld::kDate, 0, false, "", "CURRENT_DATE", date(2025, 1, 2),
       TARN_NONE},
      {"date after CURRENT_DATE", fld::kDate, 0, false, "", "CURRENT_DATE", date(2025, 1, 3),
       TARN_MAXVALERR},
      {"required checked before minimum", fld::kInteger, 0, true, "1", "", nullptr, TARN_REQDERR},
      {"broken maximum text", fld::kInteger, 0, false, "", "ten", integer(1),
       TARN_INVALIDVCHKSTRUCT},
  };
  // The day that CURRENT_DATE resolves to in the cases above.
  const TLocalDateTime now{EncodeDayNumber(2025, 1, 2), 0};
  for (const ValidityCase& c : cases) {
    SCOPED_TRACE(c.what);
    TFieldList list;
    // An unchecked field comes first, so the error must name Checked and not the first field.
    list.Add("Free", fld::kInteger);
    list.Add("Checked", c.type, c.size);
    list.Last().required = c.required;
    list.Last().min_value = c.min;
    list.Last().max_value = c.max;
    Bytes r = list.NewRecord();
    // A null set action leaves the field null, as NewRecord made it.
    if (c.set) c.set(r, list["Checked"]);
    try {
      CheckRecordValidity(r.data(), r.size(), list.Fields(), {}, "Request", "Db", now);
      // Reaching here means no error was raised, which only the TARN_NONE cases expect.
      EXPECT_EQ(c.expected, TARN_NONE);
    } catch (const ETarnEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), c.expected);
      EXPECT_EQ(error.ErrorField(), "Checked");
      EXPECT_EQ(error.ErrorTable(), "Request");
    }
  }
}

TEST(RecordValuesTest, ValidityCheckNamesTheFirstFieldInOrder) {
  TFieldList list;
  list.Add("A", fld::kInteger);
  list.Last().max_value = "0";
  list.Add("B", fld::kString, 5);
  list.Last().required = true;
  Bytes r = list.NewRecord();
  // A breaks its maximum and B, left null, breaks required. Fields are checked in order, so A is
  // reported.
  SetFieldInt32(r.data(), r.size(), list["A"], 1);
  try {
    // Called without a now argument. No limit here refers to the date.
    CheckRecordValidity(r.data(), r.size(), list.Fields(), {}, "T");
    ADD_FAILURE() << "no error";
  } catch (const ETarnEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TARN_MAXVALERR);
    EXPECT_EQ(error.Message(),
              "Tarn Engine Error # 9731 The value for the field 'A' in the table 'T' is above the "
              "maximum allowable value");
  }
  // True as soon as any field has a check. A list whose only field has none gives false.
  EXPECT_TRUE(HasValidityChecks(list.Fields()));
  TFieldList plain;
  plain.Add("A", fld::kInteger);
  EXPECT_FALSE(HasValidityChecks(plain.Fields()));
}

}  // namespace
}  // namespace tarn
