// Locate and Lookup: through the current index, through an index of the
// lookup cursor, and by the filter scan when no index fits; case-insensitive
// and partial-key options; empty tables.
#include "tests/components/components_fixture.h"

namespace tarn::test {
namespace {

// One Locate query with the record it should find; the same list also drives the Lookup test.
struct LocateCase {
  const char* fields;
  // One value for each field named in fields, in the same order, with names separated by ';'.
  std::vector<TVariant> values;
  TLocateOptions options;
  const char* expected;  // Name of the record found; null: not found
};

// Parameterised by the index name the table is opened with; the data are the same for every
// parameter.
class LocateTest : public ComponentsTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    CreateRegisterTable(dir_.Path(), "Request");
    auto table = OpenTable("Request");
    // Names mix case on purpose, and clRed appears twice so a search on Colour alone has two
    // candidates.
    const std::vector<std::pair<const char*, const char*>> rows = {{"delta", "clRed"},
                                                                   {"Beta", "255"},
                                                                   {"gamma", "clRed"},
                                                                   {"Gamma ray", "clBlue"},
                                                                   {"alpha", "65280"}};
    for (const auto& [name, colour] : rows) {
      table->Append();
      table->FieldByName("Name").SetAsString(name);
      table->FieldByName("Colour").SetAsString(colour);
      // Person is "p-" plus the name, so Lookup results can be checked against expected.
      table->FieldByName("Person").SetAsString(std::string("p-") + name);
      table->Post();
    }
  }
};

const std::vector<LocateCase>& Cases() {
  // Built once on first use. Case-sensitive searches: "beta" misses "Beta", and the partial key
  // "Gam" matches "Gamma ray" but not "gamma". ID 3 is expected to be the third appended row.
  static const std::vector<LocateCase> cases = {
      // Through the primary index (own cursor) or the Name index.
      {"ID", {std::int64_t{3}}, {}, "gamma"},
      {"ID", {std::int64_t{9}}, {}, nullptr},
      {"Name", {std::string("Beta")}, {}, "Beta"},
      {"Name", {std::string("beta")}, {}, nullptr},
      {"Name", {std::string("Gam")}, {.partial_key = true}, "Gamma ray"},
      {"Name", {std::string("gam")}, {.partial_key = true}, "gamma"},
      {"Name", {std::string("gamma")}, {}, "gamma"},
      {"Name", {std::string("zeta")}, {.partial_key = true}, nullptr},
      // No case-insensitive index: the scan.
      {"Name", {std::string("BETA")}, {.case_insensitive = true}, "Beta"},
      {"Name",
       {std::string("GAMMA R")},
       {.case_insensitive = true, .partial_key = true},
       "Gamma ray"},
      // No index on Colour at all: the scan, in the current order.
      {"Colour", {std::string("clRed")}, {}, nullptr /* order-dependent, checked below */},
      {"Colour;Name", {std::string("clRed"), std::string("gamma")}, {}, "gamma"},
      {"Colour;Name",
       {std::string("clred"), std::string("GAMMA")},
       {.case_insensitive = true},
       "gamma"},
      {"Colour;Person", {std::string("clBlue"), std::string("p-gamma")}, {}, nullptr},
      {"Person", {std::string("p-alp")}, {.partial_key = true}, "alpha"},
  };
  return cases;
}

TEST_P(LocateTest, FindsTheSameRecordsInEveryOrder) {
  auto table = OpenTable("Request", GetParam());
  for (const LocateCase& c : Cases()) {
    SCOPED_TRACE(std::string(c.fields) + " in order '" + GetParam() + "'");
    // Each search starts on the second record, so a miss can be told apart from a jump to the
    // first record.
    table->First();
    table->Next();
    const std::string before = table->FieldByName("Name").AsString();
    const bool found = table->Locate(c.fields, c.values, c.options);
    // Two records hold clRed, so the expected record depends on the order; this case is checked
    // separately.
    if (std::string(c.fields) == "Colour") {
      // The first clRed record in the current order.
      ASSERT_TRUE(found);
      // Records 1 and 3 hold clRed; "delta" comes first in every order used.
      EXPECT_EQ(table->FieldByName("Name").AsString(), "delta");
      continue;
    }
    EXPECT_EQ(found, c.expected != nullptr);
    if (c.expected != nullptr) {
      EXPECT_EQ(table->FieldByName("Name").AsString(), c.expected);
    } else {
      // A miss leaves the current record, and moving on starts from it.
      EXPECT_EQ(table->FieldByName("Name").AsString(), before);
    }
    // After Locate, Next must move on from the found record; Bof staying false shows that it did.
    table->Next();  // the cursor must follow the dataset's record
    EXPECT_FALSE(table->Bof());
  }
}

TEST_P(LocateTest, LookupAnswersValuesAndLeavesTheCurrentRecord) {
  auto table = OpenTable("Request", GetParam());
  // Lookup is run from the last record, and the check below shows that it never leaves it.
  table->Last();
  const std::string current = table->FieldByName("Name").AsString();
  const TBookmark mark = table->GetBookmark();
  for (const LocateCase& c : Cases()) {
    // Lookup has no options: only the exact cases apply.
    if (c.expected == nullptr || c.options.case_insensitive || c.options.partial_key) continue;
    SCOPED_TRACE(c.fields);
    // Returns one value per result field, in the order they are named: Person first, then Name.
    const std::vector<TVariant> got = table->Lookup(c.fields, c.values, "Person;Name");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], TVariant{std::string(c.expected)});
    EXPECT_EQ(got[0], TVariant{std::string("p-") + c.expected});
    EXPECT_EQ(table->FieldByName("Name").AsString(), current);
  }
  // A miss returns a single null value for the one field asked for.
  const std::vector<TVariant> none = table->Lookup("Name", {std::string("nobody")}, "ID");
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(VarIsNull(none[0]));
  EXPECT_EQ(table->CompareBookmarks(table->GetBookmark(), mark), 0);
  // Moving back from the unchanged last record reaches a different record.
  table->Prior();
  EXPECT_NE(table->FieldByName("Name").AsString(), current);
}

// Default order, the Name index and the Address index.
INSTANTIATE_TEST_SUITE_P(Orders, LocateTest, ::testing::Values("", "Name", "Address"));

TEST_F(ComponentsTest, LocateAndLookupOnEmptyTablesFindNothing) {
  CreateRegisterTable(dir_.Path(), "Request");
  CreateRegisterTable(dir_.Path(), "Services");
  for (const char* name : {"Request", "Services"}) {
    SCOPED_TRACE(name);
    auto table = OpenTable(name);
    // Request is searched on Name and Services on Service; both tables are empty here.
    const char* field = std::string(name) == "Request" ? "Name" : "Service";
    EXPECT_FALSE(table->Locate(field, {std::string("x")}, {}));
    EXPECT_FALSE(table->Locate(field, {std::string("x")}, {.case_insensitive = true}));
    EXPECT_FALSE(table->Locate(field, {std::string("x")}, {.partial_key = true}));
    EXPECT_TRUE(table->IsEmpty());
    // On an empty table Lookup returns a single null value, like a miss on a full table.
    const std::vector<TVariant> got = table->Lookup(field, {std::string("x")}, "Colour");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(VarIsNull(got[0]));
  }
}

TEST_F(ComponentsTest, LocateScansATableWithoutIndexesAndHonoursTheOptions) {
  CreateRegisterTable(dir_.Path(), "Services");
  // The Services table is searched by scanning, in append order.
  auto table = OpenTable("Services");
  for (const char* service : {"Heating", "Plumbing", "heating oil"}) {
    table->Append();
    table->FieldByName("Service").SetAsString(service);
    table->FieldByName("Colour").SetAsString("clBlack");
    table->Post();
  }
  EXPECT_TRUE(table->Locate("Service", {std::string("heating oil")}, {}));
  // The exact value matches the third appended row only, since the match is case-sensitive and on
  // the whole value.
  EXPECT_EQ(table->RecNo(), 3);
  // The positional options follow the member order that the designated initializers above must
  // keep: case_insensitive, then partial_key. "Heating" is the first match in the scan.
  EXPECT_TRUE(table->Locate("Service", {std::string("HEAT")}, {true, true}));
  EXPECT_EQ(table->FieldByName("Service").AsString(), "Heating");
  // Case-sensitive, "HEAT" is not a prefix of any Service value.
  EXPECT_FALSE(table->Locate("Service", {std::string("HEAT")}, {.partial_key = true}));
  EXPECT_EQ(table->Lookup("Colour;Service", {std::string("clBlack"), std::string("Plumbing")},
                          "Service")[0],
            TVariant{std::string("Plumbing")});
  try {
    // An unknown field name is rejected with EDatabaseError before any search.
    table->Locate("Nope", {std::string("x")}, {});
    FAIL() << "an unknown field was accepted";
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "Field 'Nope' not found");
  }
}

}  // namespace
}  // namespace tarn::test
