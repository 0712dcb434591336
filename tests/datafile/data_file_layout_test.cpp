// The bytes of a data file: header, descriptors, record slots, scrambling.
#include <cmath>
#include <cstring>

#include "engine/lib/byte_order.h"
#include "engine/lib/value_text.h"
#include "engine/storage/data_file_format.h"
#include "tests/datafile/data_file_fixture.h"

namespace tarn::test {
namespace {

using dat::kHeaderSize;

// Read a value at a byte position with the format's byte-order helpers.
std::int32_t I32(const std::string& bytes, std::size_t offset) { return LoadI32(&bytes[offset]); }
std::uint16_t U16(const std::string& bytes, std::size_t offset) { return LoadU16(&bytes[offset]); }

class DataFileLayout : public DataFileFixture {};

TEST_F(DataFileLayout, NewTableHeaderDescriptorsAndFirstRecord) {
  TDataDefinition def;
  def.user_major = 1;
  def.description = "Requests";
  Create({MakeField("Name", fld::kString, 10), MakeField("ID", fld::kInteger, 0, fldst::kAutoInc)},
         def);

  // Create has flushed, but no record exists yet, so the file holds only the header and the two
  // descriptors.
  std::string bytes = Bytes();
  ASSERT_EQ(bytes.size(), kHeaderSize + 2 * kFieldDescSize) << "header and descriptors only";
  EXPECT_EQ(I32(bytes, 0), 1) << "change counter after the first header write";
  EXPECT_EQ(LoadU32(&bytes[4]), 512u) << "blob block size";
  EXPECT_EQ(bytes[8], 5) << "version";
  EXPECT_EQ(I32(bytes, 9), 0) << "first free slot";
  EXPECT_EQ(I32(bytes, 13), 1) << "next record number";
  EXPECT_EQ(I32(bytes, 17), 0) << "last auto-increment value";
  // The test's own checks below show the 9 header bytes as state byte, own number and
  // auto-increment value.
  EXPECT_EQ(U16(bytes, 21), 21) << "R = 9 + (10 + 1) + 1; the auto-increment field adds nothing";
  EXPECT_EQ(U16(bytes, 23), 2);
  EXPECT_EQ(U16(bytes, 25), 0);
  EXPECT_EQ(bytes[35], 8);
  EXPECT_EQ(bytes.substr(36, 8), "Requests");
  EXPECT_EQ(bytes[86], 0) << "not encrypted";
  EXPECT_EQ(bytes[87], 0) << "no password";
  EXPECT_EQ(U16(bytes, 107), 1);
  EXPECT_EQ(bytes[111], 1) << "the write was caused by a change";
  EXPECT_EQ(LoadU32(&bytes[116]), 32200u);
  EXPECT_EQ(LoadU32(&bytes[120]), 0u);
  const TLocalDateTime now = CurrentLocalDateTime();
  // The stamp is a day count with the time as a fraction of a day (ms / 86400000); the expectation
  // is built from the current local time the same way, and 1/24 of a day allows an hour between
  // write and check.
  const double expected_stamp = (now.day_number - 693594.0 + now.ms / 86400000.0) - 693594.0;
  EXPECT_NEAR(LoadF64(&bytes[27]), expected_stamp, 1.0 / 24);

  const std::size_t name_desc = kHeaderSize;
  const std::size_t id_desc = kHeaderSize + kFieldDescSize;
  EXPECT_EQ(U16(bytes, name_desc + 0), 1);
  EXPECT_EQ(bytes.substr(name_desc + 2, 5), std::string("\x04Name", 5));
  EXPECT_EQ(bytes[name_desc + 84], fld::kString);
  EXPECT_EQ(bytes[name_desc + 86], 10);
  EXPECT_EQ(bytes[name_desc + 88], 11) << "physical size";
  // ID's offset 5 falls inside the record header, on the slot's auto-increment word, which is why
  // it adds no field bytes.
  EXPECT_EQ(U16(bytes, name_desc + 90), 9) << "first field slot";
  EXPECT_EQ(U16(bytes, id_desc + 0), 2);
  EXPECT_EQ(bytes[id_desc + 85], fldst::kAutoInc);
  EXPECT_EQ(U16(bytes, id_desc + 90), 5) << "auto-increment maps onto record bytes 5..8";

  TRecordPin record = file->AllocateRecord(nullptr);
  ASSERT_TRUE(record);
  record->Clear(true);
  // 12 field bytes are R 21 less the 9 header bytes: Name's null flag at 0, its 10 characters at
  // 1..10, and one more byte.
  std::vector<std::uint8_t> fields(12, 0);
  fields[0] = 1;
  std::memcpy(&fields[1], "Ann", 3);
  record->CopyFields(fields.data());
  // The pin is released before the flush writes the slot.
  record.Release();
  Flush();

  bytes = Bytes();
  const std::size_t slot = kHeaderSize + 2 * kFieldDescSize;
  // One 21-byte slot now follows the descriptors, and the second header write has raised the
  // counter to 2.
  ASSERT_EQ(bytes.size(), slot + 21);
  EXPECT_EQ(I32(bytes, 0), 2);
  EXPECT_EQ(I32(bytes, 13), 2) << "next record number";
  EXPECT_EQ(I32(bytes, 17), 1) << "the first auto-increment value is 1";
  EXPECT_EQ(bytes[slot + 0], 0) << "live";
  EXPECT_EQ(I32(bytes, slot + 1), 1) << "own number";
  EXPECT_EQ(I32(bytes, slot + 5), 1) << "auto-increment value";
  EXPECT_EQ(bytes[slot + 9], 1) << "null flag of Name";
  EXPECT_EQ(bytes.substr(slot + 10, 4), std::string("Ann\0", 4));

  // After a reopen, name look-up ignores case ("id" finds ID as field 2), and an unknown name
  // gives position 0.
  Reopen();
  EXPECT_NO_THROW(file->VerifyHeader());
  EXPECT_EQ(file->Description(), "Requests");
  EXPECT_EQ(file->FindFieldByName("id"), 2u);
  EXPECT_EQ(file->FindFieldByNumber(1), 1u);
  EXPECT_EQ(file->FieldPosition("Missing"), 0u);
}

// Nothing changed since Create's flush, so an unforced write does nothing; a forced one writes,
// raising the counter from 1 to 2.
TEST_F(DataFileLayout, WriteHeaderOnlyWhenChangedOrForced) {
  Create({MakeField("A", fld::kBoolean)});
  EXPECT_FALSE(file->WriteHeader(false));
  EXPECT_TRUE(file->WriteHeader(true));
  const std::string bytes = Bytes();
  EXPECT_EQ(I32(bytes, 0), 2);
  EXPECT_EQ(bytes[111], 0) << "a forced write stores the flag as it stood: clear";
  EXPECT_EQ(host.mark_written_calls > 0, true);

  host.mark_written_calls = 0;
  // Trace: the counter goes from 2 to 3 in memory without a write, the host is told once, and the
  // later unforced write stores 4, so writing raises it again.
  file->MarkHeaderChanged();
  EXPECT_EQ(file->ChangeCounter(), 3) << "marked inside a transaction: counter raised in memory";
  EXPECT_EQ(I32(Bytes(), 0), 2) << "nothing written";
  EXPECT_EQ(host.mark_written_calls, 1);
  EXPECT_TRUE(file->WriteHeader(false));
  EXPECT_EQ(I32(Bytes(), 0), 4);
}

// From 2147483646 the next value is 2147483647, the largest 32-bit value; the one after it wraps
// to 1, never to a negative number, and is kept as the last value.
TEST_F(DataFileLayout, AutoIncrementWrapsToOne) {
  Create({MakeField("A", fld::kBoolean)});
  EXPECT_EQ(file->NextAutoInc(), 1);
  file->SetLastAutoInc(2147483646);
  EXPECT_EQ(file->NextAutoInc(), 2147483647);
  EXPECT_EQ(file->NextAutoInc(), 1);
  EXPECT_EQ(file->LastAutoInc(), 1);
}

TEST_F(DataFileLayout, EncryptedHeaderTextsKeepPlainLengthBytes) {
  TDataDefinition def;
  def.encrypted = true;
  def.password = "secret";
  def.description = "Service log";
  Create({MakeField("Name", fld::kString, 10)}, def);
  TRecordPin record = file->AllocateRecord(nullptr);
  std::vector<std::uint8_t> fields(12, 0);
  fields[0] = 1;
  std::memcpy(&fields[1], "Plaintext", 9);
  record->CopyFields(fields.data());
  // A copy of the plain in-memory image, to compare with the record read back from the scrambled
  // file.
  const std::vector<std::uint8_t> image(record->Image(), record->Image() + record->Size());
  record.Release();
  Flush();

  const std::string bytes = Bytes();
  EXPECT_EQ(bytes[86], 1);
  EXPECT_EQ(bytes[35], 11) << "description length plain";
  EXPECT_NE(bytes.substr(36, 11), "Service log");
  EXPECT_EQ(bytes[87], 6) << "password length plain";
  EXPECT_NE(bytes.substr(88, 6), "secret");
  // Neither the field name nor the record text may appear anywhere in the file.
  EXPECT_EQ(bytes.find("Name"), std::string::npos) << "descriptor block scrambled";
  EXPECT_EQ(bytes.find("Plaintext"), std::string::npos) << "record slot scrambled";

  Reopen();
  EXPECT_TRUE(file->Encrypted());
  EXPECT_EQ(file->Password(), "secret");
  EXPECT_EQ(file->Description(), "Service log");
  EXPECT_EQ(file->Descriptor(1).name, "Name");
  TRecordPin read = file->GetRecord(nullptr, 1);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->SameImage(image.data()));

  // Changing description, password and user version marks the header changed, to be written by the
  // next flush.
  file->SetTableInfo("Other", "pw2", 2, 3, 5);
  EXPECT_EQ(file->Description(), "Other");
  EXPECT_EQ(file->Password(), "pw2");
  EXPECT_EQ(file->UserMajorVersion(), 2);
  EXPECT_TRUE(file->HeaderMarkedChanged());
}

// On a table without encryption the given password is dropped and the description kept.
TEST_F(DataFileLayout, PasswordIsClearedWhenNotEncrypted) {
  Create({MakeField("A", fld::kBoolean)});
  file->SetTableInfo("D", "ignored", 1, 0, 0);
  EXPECT_EQ(file->Password(), "");
  EXPECT_EQ(file->Description(), "D");
}

// A descriptor block whose length is a multiple of 65536 bytes stays plain.
struct BlockCase {
  // How many Boolean fields F1..Fn to create.
  std::size_t fields;
  // Whether the descriptor block is expected to stay plain on disk.
  bool plain;
};

class DescriptorBlockScrambling : public DataFileFixture,
                                  public ::testing::WithParamInterface<BlockCase> {};

TEST_P(DescriptorBlockScrambling, PlainOnlyForMultiplesOf65536) {
  std::vector<TFieldDesc> fields;
  for (std::size_t i = 0; i < GetParam().fields; ++i) {
    fields.push_back(MakeField("F" + std::to_string(i + 1), fld::kBoolean));
  }
  TDataDefinition def;
  def.encrypted = true;
  def.password = "pw";
  Create(fields, def);
  const std::string bytes = Bytes();
  // Split so the escape \x02 stays one byte; "\x02F1" would be read as one longer hex escape.
  const bool name_readable = bytes.substr(kHeaderSize + 2, 3) == std::string(
                                                                     "\x02"
                                                                     "F1",
                                                                     3);
  EXPECT_EQ(name_readable, GetParam().plain);
  Reopen();
  // Reading the last field's name after a reopen shows that plain and scrambled blocks both decode
  // fully.
  EXPECT_EQ(file->Descriptor(GetParam().fields).name, "F" + std::to_string(GetParam().fields));
  EXPECT_NO_THROW(file->VerifyHeader());
}

INSTANTIATE_TEST_SUITE_P(Blocks, DescriptorBlockScrambling,
                         ::testing::Values(BlockCase{255, false}, BlockCase{256, true},
                                           BlockCase{257, false}));

// Emptying drops records and resets the auto-increment, yet the next header write raises the
// counter by one and cuts the file back to header and descriptor, with next record 1.
TEST_F(DataFileLayout, EmptyFileTruncatesAfterDescriptorsAndKeepsCounting) {
  Create({MakeField("A", fld::kBoolean)});
  AppendRecords(4);
  Flush();
  const std::int32_t counter_before = I32(Bytes(), 0);
  file->EmptyFile();
  EXPECT_EQ(file->CachedRecordCount(), 0u);
  EXPECT_EQ(file->RecordCount(), 0);
  EXPECT_EQ(file->LastAutoInc(), 0);
  EXPECT_TRUE(file->WriteHeader(false));
  const std::string bytes = Bytes();
  EXPECT_EQ(bytes.size(), kHeaderSize + kFieldDescSize);
  EXPECT_EQ(I32(bytes, 0), counter_before + 1)
      << "other processes must see the emptying as a change";
  EXPECT_EQ(I32(bytes, 13), 1);
}

// The first WriteDescriptors reports a write, the second none since nothing changed; with one
// field, asking for descriptor 2 raises TARN_OUTOFRANGE.
TEST_F(DataFileLayout, SetDescriptorRewritesTheBlock) {
  Create({MakeField("A", fld::kInteger)});
  TFieldDesc values = file->Descriptor(1);
  values.name = "Amount";
  values.required = true;
  values.min_value = "1";
  file->SetDescriptor(1, values);
  EXPECT_TRUE(file->WriteDescriptors());
  EXPECT_FALSE(file->WriteDescriptors());
  Reopen();
  EXPECT_EQ(file->Descriptor(1).name, "Amount");
  EXPECT_TRUE(file->Descriptor(1).required);
  EXPECT_EQ(file->Descriptor(1).min_value, "1");
  EXPECT_EQ(CodeOf([&] { file->Descriptor(2); }), TARN_OUTOFRANGE);
}

}  // namespace
}  // namespace tarn::test
