// Creating tables through a cursor: the checks in their order, an existing
// table, and what the new files hold.
#include <filesystem>
#include <functional>

#include "engine/lib/file_list.h"
#include "tests/cursor/cursor_fixture.h"

namespace tarn::test {
namespace {

// Tests table creation through TDataCursor. CreateCode builds a separate cursor on the fixture's
// directory for each attempt, sets the name and the exclusive flag, and turns the outcome of
// CreateTable into an error code through CodeOf. Exists looks for a file in the scratch directory.
// The tests check what a new table's files hold, the refusal to overwrite an existing table unless
// the request sets `replace`, the order in which an invalid request's problems are reported, and
// opening an encrypted table through the password callback.
class CursorCreate : public CursorFixture {
 protected:
  TErrorCode CreateCode(const std::string& name, const TCreateTableRequest& request,
                        bool exclusive = true) {
    // A fresh cursor for each attempt, so nothing set by an earlier attempt carries over.
    TDataCursor creator(directory);
    creator.SetTableName(name);
    creator.SetExclusive(exclusive);
    // The tests treat 0 as a create that returned normally.
    return CodeOf([&] { creator.CreateTable(request); });
  }
  bool Exists(const std::string& file) const { return std::filesystem::exists(dir.File(file)); }
};

TEST_F(CursorCreate, ANewTableHasTheDefinitionsValues) {
  TCreateTableRequest request = PeopleRequest();
  // The stop words hold a case duplicate ("AND" and "and") and are out of order.
  request.stop_words = std::vector<std::string>{"the", "AND", "and", "a"};
  request.space_chars.fill(0);
  request.space_chars[4] = 0x01;  // ' '
  request.text_index = TIndexDesc{};
  request.text_index->field_count = 2;
  request.text_index->fields[0] = 3;  // Name
  request.text_index->fields[1] = 7;  // Memo
  // Given with a ".dat" extension, the name still leads to the three files checked below.
  ASSERT_EQ(CreateCode("People.dat", request), 0);
  EXPECT_TRUE(Exists("People.DAT"));
  EXPECT_TRUE(Exists("People.IDX"));
  EXPECT_TRUE(Exists("People.BLB"));
  auto cursor = Open("People");
  const TDataFile& data = cursor->Table().DataFile();
  EXPECT_EQ(data.Header().Version(), 5);
  EXPECT_EQ(data.UserMajorVersion(), 1);
  EXPECT_EQ(data.UserMinorVersion(), 0);
  EXPECT_EQ(data.LanguageId(), 0);
  EXPECT_EQ(data.BlobBlockSize(), 512u);
  EXPECT_EQ(data.FieldCount(), 7);
  TIndexFile& index = cursor->Table().IndexFile();
  // Three secondaries besides the primary in slot 0, which is keyed on Code.
  EXPECT_EQ(index.SecondaryCount(), 3);
  EXPECT_FALSE(index.PrimaryIndexAbsent());
  EXPECT_EQ(index.Descriptor(0).key_length, 5);   // Code
  EXPECT_EQ(index.Descriptor(1).key_length, 26);  // Name 21 + 1, identity 4
  EXPECT_EQ(index.Descriptor(3).key_length, 5);   // BySerial: unique
  // The word index has its own slot, idx::kTextSlot, and a name the engine gives it.
  const TIndexDesc text = index.Descriptor(idx::kTextSlot);
  EXPECT_EQ(text.name, "Sys Text");
  EXPECT_EQ(text.key_length, 68);
  EXPECT_EQ(text.KeyFields(), (std::vector<std::uint16_t>{3, 7}));
  const std::optional<TTextIndexParams> params = index.ReadTextParams();
  ASSERT_TRUE(params.has_value());
  EXPECT_EQ(params->stop_words, (std::vector<std::string>{"a", "AND", "the"}))
      << "sorted ignoring case, duplicates ignored";
  EXPECT_EQ(params->separators, request.space_chars);
  EXPECT_EQ(params->word_chars, DefaultWordCharSet()) << "an empty set keeps the default";

  // Judging by the checks that follow, this request has no blob field and no primary key, so no
  // blob file is made and the cursor opens in natural order.
  Create("Plain", PeopleRequest(false, false));
  EXPECT_FALSE(Exists("Plain.BLB")) << "no blob fields, no blob file";
  auto plain = Open("Plain");
  EXPECT_TRUE(plain->Table().IndexFile().PrimaryIndexAbsent());
  EXPECT_TRUE(plain->NaturalOrder());
}

TEST_F(CursorCreate, AnExistingTableIsReplacedOnlyWhenAsked) {
  Create("People", PeopleRequest());
  {
    auto cursor = Open("People");
    AppendCodes(*cursor, {1, 2});
  }
  // The raw bytes are kept to show that the refused create left both files untouched.
  const std::string data = ReadFileBytes(dir.File("People.DAT"));
  const std::string index = ReadFileBytes(dir.File("People.IDX"));
  TDataCursor creator(directory);
  // The name given in another case still finds the existing table, and the error reports the name
  // as given.
  creator.SetTableName("PEOPLE");
  creator.SetExclusive(true);
  const ETarnEngineError error = ErrorOf([&] { creator.CreateTable(PeopleRequest()); });
  EXPECT_EQ(error.ErrorCode(), TARN_TABLEEXISTS);
  EXPECT_EQ(error.ErrorTable(), "PEOPLE");
  EXPECT_EQ(ReadFileBytes(dir.File("People.DAT")), data);
  EXPECT_EQ(ReadFileBytes(dir.File("People.IDX")), index);

  TCreateTableRequest replace = PeopleRequest();
  // With `replace` set, the same create succeeds and the new table starts empty.
  replace.replace = true;
  ASSERT_EQ(CreateCode("People", replace), 0);
  EXPECT_EQ(Open("People")->GetRecordCount(), 0);
}

TEST_F(CursorCreate, TheChecksRunInTheirOrder) {
  using Change = std::function<void(TCreateTableRequest&)>;
  struct Case {
    const char* what;
    Change change;
    TErrorCode code;
  };
  // Builds a secondary index description with one key field.
  const auto index = [](const char* name, std::uint16_t field) {
    TIndexDesc desc;
    desc.name = name;
    desc.field_count = 1;
    desc.fields[0] = field;
    return desc;
  };
  // Each case breaks the request in one way, and a few break it in two. Where two checks fail, the
  // expected code shows which runs first. A bad password is reported before too many fields, and
  // too many indexes before a bad blob block size.
  const Case cases[] = {
      {"password of 16",
       [](auto& r) {
         r.encrypted = true;
         r.password = std::string(16, 'p');
       },
       TARN_INVALIDPASSWORD},
      {"blank password",
       [](auto& r) {
         r.encrypted = true;
         r.password = "   ";
       },
       TARN_INVALIDPASSWORD},
      {"password before the field limit",
       [](auto& r) {
         r.encrypted = true;
         // 1100 fields, past the field limit, with encryption on and the request's own password.
         // The password check is reported first.
         r.fields.resize(1100, r.fields[1]);
       },
       TARN_INVALIDPASSWORD},
      {"unknown locale", [](auto& r) { r.language_id = 0x7FFF; }, TARN_CANNOTLOADLDDRV},
      {"fields", [](auto& r) { r.fields.resize(1025, r.fields[1]); }, TARN_FLDLIMIT},
      {"secondary indexes", [&](auto& r) { r.secondary.assign(31, index("X", 2)); },
       TARN_INDEXLIMIT},
      {"index limit before blob block size",
       [&](auto& r) {
         r.secondary.assign(31, index("X", 2));
         r.blob_block_size = 10;
       },
       TARN_INDEXLIMIT},
      {"blob block size", [](auto& r) { r.blob_block_size = 63; }, TARN_BLOBLIMIT},
      {"field type", [](auto& r) { r.fields[3].type = 99; }, TARN_INVALIDFLDTYPE},
      {"field name", [](auto& r) { r.fields[3].name = "9lives"; }, TARN_INVALIDFIELDNAME},
      {"index without a name", [&](auto& r) { r.secondary[0].name = ""; }, TARN_INDEXNAMEREQUIRED},
      {"index name", [&](auto& r) { r.secondary[0].name = "1st"; }, TARN_INVALIDINDEXNAME},
      {"index name twice", [&](auto& r) { r.secondary[1].name = "BYNAME"; }, TARN_INDEXEXISTS},
      {"key field missing", [&](auto& r) { r.secondary.push_back(index("Far", 99)); },
       TARN_INVALIDIDXDESC},
      {"key fields with a gap", [&](auto& r) { r.secondary[0].fields[2] = 3; },
       TARN_INVALIDIDXDESC},
      {"blob key field", [&](auto& r) { r.secondary.push_back(index("ByMemo", 7)); },
       TARN_SEARCHCOLREQD},
      {"more than 16 key fields", [&](auto& r) { r.secondary[0].field_count = 17; },
       TARN_INDEXLIMIT},
      {"secondary index without fields",
       [&](auto& r) {
         r.secondary[0].field_count = 0;
         r.secondary[0].fields[0] = 0;
       },
       TARN_INVALIDKEY},
      {"no primary key not allowed",
       [](auto& r) {
         r.primary = TIndexDesc{};
         r.primary_may_be_empty = false;
       },
       TARN_INVALIDKEY},
      {"word index over a number",
       [](auto& r) {
         r.text_index = TIndexDesc{};
         r.text_index->field_count = 1;
         r.text_index->fields[0] = 2;
       },
       TARN_SEARCHCOLREQD},
  };
  // Each case starts from a fresh request under the name Bad, and a failed create must leave
  // neither file behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCreateTableRequest request = PeopleRequest();
    c.change(request);
    EXPECT_EQ(CreateCode("Bad", request), c.code);
    EXPECT_FALSE(Exists("Bad.DAT"));
    EXPECT_FALSE(Exists("Bad.IDX"));
  }

  // Exclusive access is checked before anything else, and so is read-only.
  TCreateTableRequest broken = PeopleRequest();
  // With 2000 fields the request would fail the field check, yet a non-exclusive create reports
  // TARN_NEEDEXCLACCESS and a read-only one TARN_OSEACCES.
  broken.fields.resize(2000, broken.fields[1]);
  EXPECT_EQ(CreateCode("Bad", broken, false), TARN_NEEDEXCLACCESS);
  TDataCursor read_only(directory);
  read_only.SetTableName("Bad");
  read_only.SetExclusive(true);
  read_only.SetReadOnly(true);
  EXPECT_EQ(CodeOf([&] { read_only.CreateTable(broken); }), TARN_OSEACCES);
  EXPECT_FALSE(Exists("Bad.DAT"));
}

TEST_F(CursorCreate, AnEncryptedTableNeedsItsPassword) {
  TCreateTableRequest request = PeopleRequest();
  request.encrypted = true;
  request.password = "Open Sesame";
  ASSERT_EQ(CreateCode("Vault", request), 0);
  auto cursor = std::make_unique<TDataCursor>(directory);
  cursor->SetTableName("Vault");
  int asked = 0;
  // A callback answering false supplies no password. The open asks once, fails with
  // TARN_NOTSUFFTABLERIGHTS and leaves the cursor closed.
  cursor->SetPasswordCallback([&] {
    ++asked;
    return false;
  });
  EXPECT_EQ(CodeOf([&] { cursor->OpenCursor(); }), TARN_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(cursor->IsOpen());
  cursor->SetPasswordCallback([&] {
    ++asked;
    // The open waits for a person here: it must not keep writers out.
    EXPECT_FALSE(cursor->Table().ReadLockHeld());
    // Adding the password to the session and answering true lets the same open go on and succeed.
    session.AddPassword("Open Sesame");
    return true;
  });
  cursor->OpenCursor();
  EXPECT_EQ(asked, 2);
  AppendCodes(*cursor, {1});
  cursor->CloseCursor();
  EXPECT_EQ(ReadFileBytes(dir.File("Vault.DAT")).find("N1"), std::string::npos)
      << "records are scrambled";
}

}  // namespace
}  // namespace tarn::test
