// Key search: full keys on unique indexes with and without nearest, partial
// keys by field count and by a prefix of a string, on case-sensitive,
// case-insensitive and descending indexes, with and without a language.
#include "tests/cursor/cursor_fixture.h"
#include "tests/cursor/table_builder.h"

namespace tarn::test {
namespace {

// Names: Id (auto-increment, the primary key), Name, Code; ByName (not
// unique), ByNameCI (case-insensitive), ByNameDesc (descending,
// case-insensitive), ByCode (unique), ByCodeDesc (unique, descending).
TCreateTableRequest NamesRequest(std::uint16_t language) {
  return TableBuilder(language)
      .Field("Id", fld::kInteger, 0, fldst::kAutoInc)
      .Field("Name", fld::kString, 20)
      .Field("Code", fld::kInteger)
      .Primary({1})
      .Index("ByName", {2})
      .Index("ByNameCI", {2}, {.case_insensitive = true})
      .Index("ByNameDesc", {2}, {.descending = true, .case_insensitive = true})
      .Index("ByCode", {3}, {.unique = true})
      .Index("ByCodeDesc", {3}, {.unique = true, .descending = true})
      .Request();
}

class CursorFind : public CursorFixture, public ::testing::WithParamInterface<std::uint16_t> {
 protected:
  void SetUp() override {
    Create("Names", NamesRequest(GetParam()));
    cursor = Open("Names");
    const std::pair<const char*, std::int32_t> rows[] = {{"Bo", 50},   {"abby", 20}, {"Aaron", 10},
                                                         {"Abel", 40}, {"Abba", 30}, {"Zed", 70},
                                                         {"Ac", 60}};
    for (const auto& [name, code] : rows) {
      std::vector<std::uint8_t> image = NewImage(*cursor);
      SetText(*cursor, image, "Name", name);
      SetInt(*cursor, image, "Code", code);
      cursor->AppendRecord(image.data());
    }
  }
  std::vector<std::uint8_t> Probe(const char* name, std::int32_t code = 0) {
    std::vector<std::uint8_t> image = NewImage(*cursor);
    SetText(*cursor, image, "Name", name);
    SetInt(*cursor, image, "Code", code);
    return image;
  }
  std::string CurrentName() {
    std::vector<std::uint8_t> image(cursor->RecordSize());
    if (cursor->GetCurRecord(image.data()) != 0) return "<none>";
    return GetText(*cursor, image, "Name").value_or("<null>");
  }

  std::unique_ptr<TDataCursor> cursor;
};

TEST_P(CursorFind, FullSearchOnAUniqueIndex) {
  struct Case {
    const char* index;
    std::int32_t code;
    bool nearest;
    bool found;
    const char* now;  // the current record afterwards
  };
  const Case cases[] = {
      {"ByCode", 40, false, true, "Abel"},     {"ByCode", 40, true, true, "Abel"},
      {"ByCode", 45, true, false, "Bo"},        // between two keys: the next larger
      {"ByCode", 5, true, false, "Aaron"},      // below every key: the first
      {"ByCode", 99, true, false, "Zed"},       // above every key: the last, not EOF
      {"ByCode", 45, false, false, "abby"},     // a miss without nearest stays
      {"ByCodeDesc", 45, true, false, "Abel"},  // next in descending order
      {"ByCodeDesc", 5, true, false, "Aaron"},  // past the end: the last
      {"ByCodeDesc", 60, false, true, "Ac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " " + std::to_string(c.code));
    cursor->SetIndexName(c.index);
    const std::vector<std::uint8_t> start = Probe("", 20);
    ASSERT_TRUE(cursor->Find(false, start.data(), nullptr, 0, false, 0));
    ASSERT_EQ(CurrentName(), "abby");
    const std::vector<std::uint8_t> probe = Probe("", c.code);
    std::vector<std::uint8_t> found(cursor->RecordSize());
    EXPECT_EQ(cursor->Find(false, probe.data(), found.data(), 0, c.nearest, 0), c.found);
    EXPECT_EQ(CurrentName(), c.now);
    EXPECT_EQ(GetText(*cursor, found, "Name").value_or("<null>"), c.now)
        << "the current record is handed back";
  }
}

TEST_P(CursorFind, PartialSearchByAPrefixOfTheName) {
  struct Case {
    const char* index;
    const char* name;
    int prefix;
    bool found;
    const char* now;
  };
  const Case cases[] = {
      // Binary order of the case-sensitive index without a language only.
      {"ByNameCI", "AB", 2, true, "Abba"},  // first key starting with AB, any case
      {"ByNameCI", "ab", 2, true, "Abba"},
      {"ByNameCI", "ABE", 3, true, "Abel"},
      {"ByNameCI", "AZ", 2, false, "Bo"},   // none: the next larger key
      {"ByNameCI", "Zed", 0, true, "Zed"},  // whole field on a non-unique index
      {"ByNameCI", "Ze", 0, false, "Zed"},
      {"ByNameCI", "ZZ", 2, false, "Zed"},    // past the end: the last record
      {"ByNameDesc", "AB", 2, true, "Abel"},  // the first match in descending order
      {"ByNameDesc", "AZ", 2, false, "Ac"},   // the next key in descending order
      {"ByNameDesc", "A", 1, true, "Ac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " " + c.name + " " + std::to_string(c.prefix));
    cursor->SetIndexName(c.index);
    cursor->SetToBegin();
    const std::vector<std::uint8_t> probe = Probe(c.name);
    EXPECT_EQ(cursor->Find(false, probe.data(), nullptr, c.prefix, true, 0), c.found);
    EXPECT_EQ(CurrentName(), c.now);
  }
}

TEST_P(CursorFind, PartialSearchOnTheCaseSensitiveIndex) {
  if (GetParam() != 0) GTEST_SKIP() << "byte order only";
  cursor->SetIndexName("ByName");
  // Byte order: Aaron, Abba, Abel, Ac, Bo, Zed, abby.
  const std::vector<std::uint8_t> ab = Probe("Ab");
  EXPECT_TRUE(cursor->Find(false, ab.data(), nullptr, 2, true, 0));
  EXPECT_EQ(CurrentName(), "Abba");
  const std::vector<std::uint8_t> upper = Probe("AB");
  EXPECT_FALSE(cursor->Find(false, upper.data(), nullptr, 2, true, 0));
  EXPECT_EQ(CurrentName(), "Aaron") << "'AB' sorts before 'Aa' in byte order";
  const std::vector<std::uint8_t> lower = Probe("ab");
  EXPECT_TRUE(cursor->Find(false, lower.data(), nullptr, 2, true, 0));
  EXPECT_EQ(CurrentName(), "abby");
}

TEST_P(CursorFind, SearchesByKeyAndWithoutValue) {
  cursor->SetIndexName("ByNameCI");
  const std::vector<std::uint8_t> probe = Probe("ABEL");
  std::vector<std::uint8_t> key(cursor->KeyLength());
  cursor->BuildKey(probe.data(), key.data());
  EXPECT_TRUE(cursor->Find(true, key.data(), nullptr, 0, false, 0));
  EXPECT_EQ(CurrentName(), "Abel");
  EXPECT_FALSE(cursor->Find(false, nullptr, nullptr, 0, true, 0));
  EXPECT_EQ(CurrentName(), "Abel") << "no value: nothing moves";
}

INSTANTIATE_TEST_SUITE_P(Languages, CursorFind, ::testing::Values(0, 1033), [](const auto& info) {
  return info.param == 0 ? std::string("Binary") : "Language" + std::to_string(info.param);
});

// Partial keys by field count: the first record of a group.
TEST_F(CursorFixture, FindByFieldCountFindsTheFirstRecordOfTheGroup) {
  Create("Lines", TableBuilder()
                      .Field("Id", fld::kInteger, 0, fldst::kAutoInc)
                      .Field("OrderNo", fld::kInteger)
                      .Field("Line", fld::kInteger)
                      .Primary({2, 3})
                      .Request());
  std::unique_ptr<TDataCursor> cursor = Open("Lines");
  for (const auto& [order, line] : {std::pair{2, 2}, {4, 1}, {2, 1}, {1, 5}, {4, 7}}) {
    std::vector<std::uint8_t> image = NewImage(*cursor);
    SetInt(*cursor, image, "OrderNo", order);
    SetInt(*cursor, image, "Line", line);
    cursor->AppendRecord(image.data());
  }
  struct Case {
    std::int32_t order, line;
    int fields;
    bool nearest;
    bool found;
    std::int32_t now;  // order * 10 + line
  };
  const Case cases[] = {
      {2, 0, 1, false, true, 21}, {3, 0, 1, false, false, 41}, {9, 0, 1, true, false, 47},
      {4, 7, 0, false, true, 47}, {4, 5, 0, true, false, 47},  {4, 5, 2, true, false, 47},
      {1, 5, 2, false, true, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order * 10 + c.line);
    std::vector<std::uint8_t> image = NewImage(*cursor);
    SetInt(*cursor, image, "OrderNo", c.order);
    SetInt(*cursor, image, "Line", c.line);
    EXPECT_EQ(cursor->Find(false, image.data(), image.data(), 0, c.nearest, c.fields), c.found);
    EXPECT_EQ(*GetInt(*cursor, image, "OrderNo") * 10 + *GetInt(*cursor, image, "Line"), c.now);
    EXPECT_EQ(cursor->GetCurRecord(nullptr), 0);
  }
}

}  // namespace
}  // namespace tarn::test
