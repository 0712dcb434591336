// Damaged and hostile data files: every value is checked before use and
// gives its engine error, never a crash, a hang or an access outside a
// buffer (the sanitizer build runs these).
#include <functional>

#include "engine/lib/byte_order.h"
#include "engine/storage/data_file_format.h"
#include "tests/datafile/data_file_fixture.h"

namespace tarn::test {
namespace {

// Fields Name (string 10) and Num (integer): R = 9 + 12 + 5 = 26. Records
// 1..5, record 2 deleted (the free chain is 2 -> 0).
constexpr std::int64_t kR = 26;
// File position of a byte inside the descriptor of the 1-based field, since descriptors follow the
// header back to back; Desc(2, 84), for example, is kHeaderSize + kFieldDescSize + 84, the type
// code of Num.
constexpr std::size_t Desc(std::size_t field, std::size_t offset) {
  return dat::kHeaderSize + (field - 1) * kFieldDescSize + offset;
}
// File position of a byte in the slot of a 1-based record of this two-field, 26-byte layout; the
// damage cases use Slot(n, 1) as the 32-bit word a freed slot keeps its chain link in.
std::size_t Slot(std::int32_t record, std::size_t offset = 0) {
  return static_cast<std::size_t>(dat::RecordOffset(2, kR, record)) + offset;
}

// Which call must run into the damage: kOpen only reopens, kVerify adds VerifyHeader, kAllocate
// draws records from the free chain, kRefresh lets an open file take over a rewritten header, and
// kReadBeyond reads record 9 of five.
enum class Op { kOpen, kVerify, kAllocate, kRefresh, kReadBeyond };

// One case: a name printed on failure, an edit applied to a copy of the intact bytes, the call to
// run, and the code it must raise, 0 meaning none.
struct CorruptCase {
  const char* name;
  std::function<void(std::string&)> damage;
  Op op;
  TErrorCode code;
};

// Each setter writes at an absolute position; the wider ones go through the format's byte-order
// helpers, so a value lands as the file stores it.
void Set8(std::string& b, std::size_t at, std::uint8_t v) { b[at] = static_cast<char>(v); }
void Set16(std::string& b, std::size_t at, std::uint16_t v) { StoreU16(&b[at], v); }
void Set32(std::string& b, std::size_t at, std::int32_t v) { StoreI32(&b[at], v); }

class CorruptDataFile : public DataFileFixture, public ::testing::WithParamInterface<CorruptCase> {
 protected:
  // Builds the intact file once per case, with record 2 freed so the chain head is 2 and its link
  // 0; the object is dropped before the bytes are taken, so each case starts with no open file.
  void SetUp() override {
    Create({MakeField("Name", fld::kString, 10), MakeField("Num", fld::kInteger)});
    AppendRecords(5);
    file->FreeRecord(*file->GetRecord(nullptr, 2));
    Flush();
    file.reset();
    base_ = Bytes();
  }

  // Runs the case's operation on the damaged file; the raised code.
  TErrorCode Run(const CorruptCase& c) {
    // A copy, so that base_ stays intact for the next case.
    std::string bytes = base_;
    // The file is opened on the intact bytes first and the damage is written under it afterwards,
    // so the error has to come from taking over the header, not from the open.
    if (c.op == Op::kRefresh) {
      Reopen();
      c.damage(bytes);
      // A counter unlike the one the open file read makes the header on disk count as another
      // writer's, which is what RefreshIfChanged reacts to.
      Set32(bytes, dat::kHdrChangeCounter, 99);  // another writer's header
      WriteFileBytes(Path(), bytes);
      return CodeOf([&] { file->RefreshIfChanged(); });
    }
    c.damage(bytes);
    WriteFileBytes(Path(), bytes);
    // The reopen runs inside CodeOf so that an error raised by Open is caught too; kOpen falls to
    // the default branch and does nothing more.
    return CodeOf([&] {
      Reopen();
      switch (c.op) {
        case Op::kVerify:
          file->VerifyHeader();
          break;
        case Op::kAllocate:
          // Four allocations go past the one-entry intact chain, so a bad link, a self-link or a
          // loop is actually followed rather than only the head being taken.
          for (int i = 0; i < 4; ++i) {  // as many inserts as the chain could hand out
            TRecordPin record = file->AllocateRecord(nullptr);
            record->Clear(true);
          }
          break;
        case Op::kReadBeyond:
          file->GetRecord(nullptr, 9);
          break;
        default:
          break;
      }
    });
  }

  // The intact file's bytes, as SetUp left them on disk.
  std::string base_;
};

TEST_P(CorruptDataFile, RaisesItsCode) {
  const CorruptCase& c = GetParam();
  EXPECT_EQ(Run(c), c.code) << c.name;
  // After a failed Reopen the object exists but must report itself closed.
  EXPECT_FALSE(c.op == Op::kOpen && file && file->IsOpen()) << "a failed open closes the file";
}

// Cases are named by their index, so inserting one renames those after it; the two intact cases
// first show that verification and allocation pass without damage.
const CorruptCase kCases[] = {
    {"intact file verifies", [](std::string&) {}, Op::kVerify, 0},
    {"intact free chain", [](std::string&) {}, Op::kAllocate, 0},
    // Refused at open: memory safety depends on these.
    {"field count 1025", [](std::string& b) { Set16(b, dat::kHdrFieldCount, 1025); }, Op::kOpen,
     TARN_HEADERCORRUPT},
    {"field count beyond the file", [](std::string& b) { Set16(b, dat::kHdrFieldCount, 900); },
     Op::kOpen, TARN_HEADERCORRUPT},
    {"record size smaller than the fields",
     [](std::string& b) { Set16(b, dat::kHdrRecordSize, 20); }, Op::kOpen, TARN_HEADERCORRUPT},
    {"record size 0", [](std::string& b) { Set16(b, dat::kHdrRecordSize, 0); }, Op::kOpen,
     TARN_HEADERCORRUPT},
    {"field offset off the layout", [](std::string& b) { Set16(b, Desc(1, 90), 10); }, Op::kOpen,
     TARN_HEADERCORRUPT},
    {"type code 0", [](std::string& b) { Set8(b, Desc(2, 84), 0); }, Op::kOpen, TARN_HEADERCORRUPT},
    {"unknown type code", [](std::string& b) { Set8(b, Desc(2, 84), 99); }, Op::kOpen,
     TARN_HEADERCORRUPT},
    {"string of 251", [](std::string& b) { Set8(b, Desc(1, 86), 251); }, Op::kOpen,
     TARN_HEADERCORRUPT},
    {"string grown over the next field", [](std::string& b) { Set8(b, Desc(1, 86), 200); },
     Op::kOpen, TARN_HEADERCORRUPT},
    {"next record number 0", [](std::string& b) { Set32(b, dat::kHdrNextRecord, 0); }, Op::kOpen,
     TARN_HEADERCORRUPT},
    {"next record number negative", [](std::string& b) { Set32(b, dat::kHdrNextRecord, -5); },
     Op::kOpen, TARN_HEADERCORRUPT},
    {"next record number beyond the limit",
     [](std::string& b) { Set32(b, dat::kHdrNextRecord, 200000002); }, Op::kOpen,
     TARN_HEADERCORRUPT},
    {"first free slot beyond the records", [](std::string& b) { Set32(b, dat::kHdrFirstFree, 6); },
     Op::kOpen, TARN_HEADERCORRUPT},
    {"first free slot negative", [](std::string& b) { Set32(b, dat::kHdrFirstFree, -1); },
     Op::kOpen, TARN_HEADERCORRUPT},
    {"descriptors cut short", [](std::string& b) { b.resize(dat::kHeaderSize + 800); }, Op::kOpen,
     TARN_HEADERCORRUPT},
    {"header cut short", [](std::string& b) { b.resize(100); }, Op::kOpen, TARN_HEADERCORRUPT},
    // Refused by the full verification.
    {"version 4", [](std::string& b) { Set8(b, dat::kHdrVersion, 4); }, Op::kVerify,
     TARN_OLDVERSION},
    {"language not installed", [](std::string& b) { Set16(b, dat::kHdrLanguageId, 0xFFFF); },
     Op::kVerify, TARN_CANNOTLOADLDDRV},
    {"empty field name", [](std::string& b) { Set8(b, Desc(1, 2), 0); }, Op::kVerify,
     TARN_HEADERCORRUPT},
    {"name length byte 31", [](std::string& b) { Set8(b, Desc(1, 2), 31); }, Op::kVerify,
     TARN_HEADERCORRUPT},
    {"name starting with a digit", [](std::string& b) { Set8(b, Desc(1, 3), '1'); }, Op::kVerify,
     TARN_HEADERCORRUPT},
    {"duplicate name in another case",
     [](std::string& b) { b.replace(Desc(2, 2), 5, std::string("\x04NAME", 5)); }, Op::kVerify,
     TARN_HEADERCORRUPT},
    {"field number not its position", [](std::string& b) { Set16(b, Desc(1, 0), 2); }, Op::kVerify,
     TARN_HEADERCORRUPT},
    {"minimum text not an integer",
     [](std::string& b) {
       // The literal is split so the hex escape stays one byte; "\x03abc" would be read as one
       // longer escape. The four bytes form a length-prefixed text of three letters that is no
       // integer.
       b.replace(Desc(2, 94), 4,
                 std::string("\x03"
                             "abc",
                             4));
     },
     Op::kVerify, TARN_HEADERCORRUPT},
    {"scale on an integer", [](std::string& b) { Set8(b, Desc(2, 87), 2); }, Op::kVerify,
     TARN_HEADERCORRUPT},
    {"declared size on an integer", [](std::string& b) { Set8(b, Desc(2, 86), 4); }, Op::kVerify,
     TARN_HEADERCORRUPT},
    {"length not a whole number of slots", [](std::string& b) { b.append(3, '\0'); }, Op::kVerify,
     TARN_HEADERCORRUPT},
    {"next record number off the slot count",
     [](std::string& b) { Set32(b, dat::kHdrNextRecord, 5); }, Op::kVerify, TARN_HEADERCORRUPT},
    // The free chain.
    {"chain head is a live record", [](std::string& b) { Set32(b, dat::kHdrFirstFree, 3); },
     Op::kAllocate, TARN_FILECORRUPT},
    {"chain link beyond the file", [](std::string& b) { Set32(b, Slot(2, 1), 99); }, Op::kAllocate,
     TARN_FILECORRUPT},
    {"chain link negative", [](std::string& b) { Set32(b, Slot(2, 1), -3); }, Op::kAllocate,
     TARN_FILECORRUPT},
    {"chain links to itself", [](std::string& b) { Set32(b, Slot(2, 1), 2); }, Op::kAllocate,
     TARN_FILECORRUPT},
    {"chain loop 2 -> 4 -> 2",
     [](std::string& b) {
       // Record 2 links to 4 instead of ending the chain.
       Set32(b, Slot(2, 1), 4);
       // Record 4's first byte goes from the live 0 to 1, so it looks like a freed slot and the
       // case exercises loop detection rather than the live-record check.
       Set8(b, Slot(4), 1);
       // Record 4 links back to 2, closing the loop.
       Set32(b, Slot(4, 1), 2);
     },
     Op::kAllocate, TARN_FILECORRUPT},
    // A header taken over from another writer.
    {"other writer changed the record size",
     [](std::string& b) { Set16(b, dat::kHdrRecordSize, 30); }, Op::kRefresh, TARN_HEADERCORRUPT},
    {"other writer changed the field count",
     [](std::string& b) { Set16(b, dat::kHdrFieldCount, 1); }, Op::kRefresh, TARN_HEADERCORRUPT},
    {"other writer appended", [](std::string& b) { Set32(b, dat::kHdrNextRecord, 7); },
     Op::kRefresh, 0},
    // A record that is not in the file.
    {"record beyond the end", [](std::string&) {}, Op::kReadBeyond, TARN_READERR},
};

// Parameter indices become the test names.
INSTANTIATE_TEST_SUITE_P(Cases, CorruptDataFile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace tarn::test
