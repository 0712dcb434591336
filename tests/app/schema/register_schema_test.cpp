/*
 * Pins down the register's table definitions as the schema header publishes them: the seven tables
 * in order, each table's fields with type, subtype and size, its indexes with their key fields,
 * and lookups by name that ignore letter case. Two helpers compare a table against expected rows,
 * turning each index's key list into a ';'-joined string so that one comparison checks both the
 * names and their order. A general test holds every table to the engine's limits. Further tests
 * tie the schema to the events link, the colour column width and the company settings keys.
 */
#include "app/schema/register_schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/schema/colour_text.h"
#include "app/schema/company_ini.h"

namespace tarn::schema {
namespace {

// Expected shape of one field; every field is also expected not to be required.
struct FieldRow {
  std::string_view name;
  std::uint8_t type;
  std::uint8_t subtype;
  std::uint8_t size;
};

// Expected shape of one index; descending, case-insensitive and compression are checked as off for
// every index.
struct IndexRow {
  std::string_view name;
  std::string fields;  // joined with ';'
  bool primary;
  bool unique;
};

// Joins key names with ';' and no trailing separator: {"Date", "Time"} gives "Date;Time", and an
// empty span gives an empty string.
std::string Joined(std::span<const std::string_view> fields) {
  std::string joined;
  for (std::string_view field : fields) {
    if (!joined.empty()) joined += ';';
    joined += field;
  }
  return joined;
}

void ExpectFields(const TTableDef& table, const std::vector<FieldRow>& expected) {
  // ASSERT returns from the helper on a count mismatch, so the loop below never reads past the
  // table's fields.
  ASSERT_EQ(table.fields.size(), expected.size()) << table.name;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(std::string(table.name) + "." + std::string(expected[i].name));
    EXPECT_EQ(table.fields[i].name, expected[i].name);
    EXPECT_EQ(table.fields[i].type, expected[i].type);
    EXPECT_EQ(table.fields[i].subtype, expected[i].subtype);
    EXPECT_EQ(table.fields[i].size, expected[i].size);
    EXPECT_FALSE(table.fields[i].required);
  }
}

void ExpectIndexes(const TTableDef& table, const std::vector<IndexRow>& expected) {
  ASSERT_EQ(table.indexes.size(), expected.size()) << table.name;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TIndexDef& index = table.indexes[i];
    SCOPED_TRACE(std::string(table.name) + " index '" + std::string(expected[i].name) + "'");
    EXPECT_EQ(index.name, expected[i].name);
    EXPECT_EQ(Joined(index.fields), expected[i].fields);
    EXPECT_EQ(index.primary, expected[i].primary);
    EXPECT_EQ(index.unique, expected[i].unique);
    EXPECT_FALSE(index.descending);
    EXPECT_FALSE(index.case_insensitive);
    EXPECT_EQ(index.compression, TIndexCompression::kNone);
  }
}

// Short name for the no-subtype value, so that the expected-field tables stay aligned.
constexpr std::uint8_t kNo = fldst::kNone;

TEST(RegisterSchemaTest, HasTheSevenTablesInOrder) {
  std::vector<std::string_view> names;
  for (const TTableDef& table : RegisterTables()) names.push_back(table.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"Request", "Event", "Areas", "Services",
                                                  "Priorities", "Problem", "EventTypes"}));
}

TEST(RegisterSchemaTest, RequestFieldsAndIndexes) {
  const TTableDef& request = *FindRegisterTable("Request");
  ExpectFields(request, {{"ID", fld::kInteger, fldst::kAutoInc, 0},
                         {"Date", fld::kDate, kNo, 0},
                         {"Time", fld::kTime, kNo, 0},
                         {"Person", fld::kString, kNo, 25},
                         {"Name", fld::kString, kNo, 25},
                         {"Address", fld::kString, kNo, 50},
                         {"Phone", fld::kString, kNo, 15},
                         {"Sub", fld::kString, kNo, 25},
                         {"Area", fld::kString, kNo, 25},
                         {"Problem", fld::kString, kNo, 25},
                         {"Priority", fld::kString, kNo, 25},
                         {"Service", fld::kString, kNo, 25},
                         {"Colour", fld::kString, kNo, 10},
                         {"Free text", fld::kBlob, fldst::kMemo, 0},
                         {"Planned", fld::kBoolean, kNo, 0}});
  // The primary index is the nameless first entry; all the others are secondary and non-unique.
  ExpectIndexes(request, {{"", "ID", true, true},
                          {"Time", "Date;Time", false, false},
                          {"Service", "Service;Date;Time", false, false},
                          {"Name", "Name", false, false},
                          {"Area", "Area", false, false},
                          {"Sub", "Sub", false, false},
                          {"Problem", "Problem", false, false},
                          {"Person", "Person", false, false},
                          {"Address", "Address", false, false},
                          {"Phone", "Phone", false, false}});
  EXPECT_TRUE(request.HasPrimaryIndex());
}

TEST(RegisterSchemaTest, EventFieldsAndIndexesWithoutPrimaryKey) {
  const TTableDef& event = *FindRegisterTable("Event");
  ExpectFields(event, {{"ID", fld::kInteger, kNo, 0},
                       {"Event", fld::kBlob, fldst::kBinary, 0},
                       {"Person", fld::kString, kNo, 25},
                       {"Date", fld::kDate, kNo, 0},
                       {"Time", fld::kTime, kNo, 0},
                       {"Colour", fld::kString, kNo, 10}});
  // Event has no nameless first index, so it reports no primary index, and FindIndex("") on it
  // returns null in the lookup test.
  ExpectIndexes(event, {{"ID", "ID", false, false}, {"Person", "Person", false, false}});
  EXPECT_FALSE(event.HasPrimaryIndex());
}

TEST(RegisterSchemaTest, ReferenceTablesHoldANameAndAColour) {
  // primary_on_name marks the one reference table whose name column is its primary key; the others
  // are expected to have no indexes at all.
  struct Row {
    TReferenceList list;
    std::string_view table;
    std::string_view name_field;
    bool primary_on_name;
  };
  const Row rows[] = {{kAreasList, "Areas", "Area", true},
                      {kServicesList, "Services", "Service", false},
                      {kPrioritiesList, "Priorities", "Priority", false},
                      {kProblemList, "Problem", "Problem", false},
                      {kEventTypesList, "EventTypes", "Event type", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.table));
    EXPECT_EQ(row.list.table, row.table);
    EXPECT_EQ(row.list.name_field, row.name_field);
    const TTableDef* table = FindRegisterTable(row.list.table);
    ASSERT_NE(table, nullptr);
    ExpectFields(*table,
                 {{row.name_field, fld::kString, kNo, 25}, {"Colour", fld::kString, kNo, 10}});
    if (row.primary_on_name) {
      ExpectIndexes(*table, {{"", std::string(row.name_field), true, true}});
    } else {
      EXPECT_TRUE(table->indexes.empty());
    }
    // The colour field name comes from the list descriptor, so this also checks that the
    // descriptor and the table agree.
    EXPECT_NE(table->FindField(row.list.colour_field), nullptr);
  }
}

TEST(RegisterSchemaTest, NamesAreFoundIgnoringLetterCase) {
  // Only letter case may differ: "Eventtypes" finds the same table, while an extra letter or an
  // empty name finds nothing.
  EXPECT_EQ(FindRegisterTable("Eventtypes"), FindRegisterTable("EventTypes"));
  EXPECT_EQ(FindRegisterTable("REQUEST")->name, "Request");
  EXPECT_EQ(FindRegisterTable("Requests"), nullptr);
  EXPECT_EQ(FindRegisterTable(""), nullptr);
  const TTableDef& request = *FindRegisterTable("Request");
  EXPECT_EQ(request.FindField("free TEXT")->name, "Free text");
  EXPECT_EQ(request.FindField("Colour2"), nullptr);
  EXPECT_EQ(request.FindIndex("service")->name, "Service");
  // An empty name finds the primary index, which is itself nameless.
  EXPECT_TRUE(request.FindIndex("")->primary);
  EXPECT_EQ(FindRegisterTable("Event")->FindIndex(""), nullptr);
}

// Every definition is one the engine accepts: names within 30 characters,
// unique field names, declared sizes within the limit, index fields that
// exist, at most 30 secondary indexes and 16 key fields, a primary index only
// in first place.
TEST(RegisterSchemaTest, EveryDefinitionIsWellFormed) {
  for (const TTableDef& table : RegisterTables()) {
    SCOPED_TRACE(std::string(table.name));
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
      const TFieldDef& field = table.fields[i];
      EXPECT_FALSE(field.name.empty());
      EXPECT_LE(field.name.size(), kMaxFieldNameLength);
      // Getting back a different address than this field's own means another field answers to the
      // same name, ignoring case.
      EXPECT_EQ(table.FindField(field.name), &field) << "duplicate field " << field.name;
      if (field.type == fld::kString) {  // the only sized type the register uses
        EXPECT_GE(field.size, 1);
        EXPECT_LE(field.size, kMaxDeclaredSize);
      } else {
        EXPECT_EQ(field.size, 0) << field.name;
      }
    }
    std::size_t secondary = 0;
    for (std::size_t i = 0; i < table.indexes.size(); ++i) {
      const TIndexDef& index = table.indexes[i];
      // A table has a primary index exactly when its first index is nameless; a nameless index
      // further down, or a primary flag on a named index, fails here.
      EXPECT_EQ(index.primary, i == 0 && index.name.empty()) << index.name;
      if (index.primary) {
        EXPECT_TRUE(index.unique);
      }
      if (!index.primary) ++secondary;
      EXPECT_LE(index.name.size(), kMaxFieldNameLength);
      EXPECT_GE(index.fields.size(), 1u);
      // 16 is the key-field limit named above; the limit of 30 secondary indexes is checked once
      // the loop has counted them.
      EXPECT_LE(index.fields.size(), 16u);
      for (std::string_view field : index.fields) {
        EXPECT_NE(table.FindField(field), nullptr) << index.name << ": " << field;
      }
    }
    EXPECT_LE(secondary, 30u);
  }
}

TEST(RegisterSchemaTest, EventsOfARequestLinkOnTheRequestIdentity) {
  const TTableDef& master = *FindRegisterTable(kEventsOfRequest.master_table);
  const TTableDef& detail = *FindRegisterTable(kEventsOfRequest.detail_table);
  EXPECT_EQ(master.name, "Request");
  EXPECT_EQ(detail.name, "Event");
  // The master field is the request's own identity, the detail index starts
  // with the detail field, and both are integers.
  EXPECT_EQ(Joined(master.indexes.front().fields), kEventsOfRequest.master_field);
  // The detail side is found by the descriptor's index name, and only the first key field of that
  // index has to be the link field.
  const TIndexDef* index = detail.FindIndex(kEventsOfRequest.detail_index);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->fields.front(), kEventsOfRequest.detail_field);
  // Both link fields must be integers, so the request's autoincrement ID and the event's plain ID
  // hold values of the same kind.
  EXPECT_EQ(master.FindField(kEventsOfRequest.master_field)->type, fld::kInteger);
  EXPECT_EQ(detail.FindField(kEventsOfRequest.detail_field)->type, fld::kInteger);
}

TEST(RegisterSchemaTest, ColourFieldsHoldEveryColourText) {
  for (const TTableDef& table : RegisterTables()) {
    // Every table, not only the reference lists, carries a colour column exactly as wide as the
    // longest colour text.
    const TFieldDef* colour = table.FindField(kColourField);
    ASSERT_NE(colour, nullptr) << table.name;
    EXPECT_EQ(colour->size, kColourTextMaxLength) << table.name;
  }
  // The largest colour value in decimal and the black name must both fit that width, or a stored
  // colour would be cut short.
  EXPECT_LE(ColourText(kMaxColourValue).size(), kColourTextMaxLength);
  EXPECT_LE(kBlackColourName.size(), kColourTextMaxLength);
}

TEST(RegisterSchemaTest, CompanyKeysInWritingOrder) {
  // The file, section and key names are compared as exact strings, and the key list must come in
  // writing order.
  EXPECT_EQ(kCompanyIniFileName, "Tarnvik.ini");
  EXPECT_EQ(kCompanySection, "Company");
  EXPECT_EQ(std::vector<std::string_view>(kCompanyKeys.begin(), kCompanyKeys.end()),
            (std::vector<std::string_view>{"Name", "Address", "City", "State", "Zip", "Phone",
                                           "Fax", "Email"}));
  // CompanyKeyName maps an enum value to its key text; the last key checks the far end of that
  // mapping.
  EXPECT_EQ(CompanyKeyName(TCompanyKey::kEmail), "Email");
}

}  // namespace
}  // namespace tarn::schema
