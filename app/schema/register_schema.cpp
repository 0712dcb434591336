/*
 * Defines the register's tables as compile-time constant arrays and answers name lookups over
 * them. Field lists are built with Text (string with a declared size) and Typed (type and subtype,
 * size 0). Index key lists are separate namespace-scope arrays that each TIndexDef refers to by
 * span, and kTables pairs each table's fields with its indexes. RegisterTables returns kTables as
 * it stands, and the Find functions scan linearly with SameName, returning the first match.
 */
#include "app/schema/register_schema.h"

#include <array>
#include <cstddef>

#include "app/schema/colour_text.h"

namespace tarn::schema {
namespace {

// Narrowed to the 8-bit size field; the colour length of 10 fits.
constexpr std::uint8_t kColourSize = static_cast<std::uint8_t>(kColourTextMaxLength);

// Members not named here keep their defaults: subtype none, not required.
constexpr TFieldDef Text(std::string_view name, std::uint8_t size) {
  return {.name = name, .type = fld::kString, .size = size};
}
// Size stays 0, the value for field types without a declared size.
constexpr TFieldDef Typed(std::string_view name, std::uint8_t type,
                          std::uint8_t subtype = fldst::kNone) {
  return {.name = name, .type = type, .subtype = subtype};
}

// --- Request -------------------------------------------------------------
constexpr std::array kRequestFields{
    Typed(request::kID, fld::kInteger, fldst::kAutoInc),
    Typed(request::kDate, fld::kDate),
    Typed(request::kTime, fld::kTime),
    Text(request::kPerson, kNameSize),
    Text(request::kName, kNameSize),
    Text(request::kAddress, 50),
    Text(request::kPhone, 15),
    Text(request::kSub, kNameSize),
    Text(request::kArea, kNameSize),
    Text(request::kProblem, kNameSize),
    Text(request::kPriority, kNameSize),
    Text(request::kService, kNameSize),
    Text(request::kColour, kColourSize),
    Typed(request::kFreeText, fld::kBlob, fldst::kMemo),
    Typed(request::kPlanned, fld::kBoolean),
};

// Key lists are named constants rather than temporaries because TIndexDef keeps only a span into
// them, which must outlive it.
constexpr std::array<std::string_view, 1> kRequestPrimaryKey{request::kID};
// Date before time, so this index orders requests chronologically.
constexpr std::array<std::string_view, 2> kRequestTimeKey{request::kDate, request::kTime};
// Service first, so the requests of one service are grouped and in time order within it.
constexpr std::array<std::string_view, 3> kRequestServiceKey{request::kService, request::kDate,
                                                             request::kTime};
constexpr std::array<std::string_view, 1> kRequestNameKey{request::kName};
constexpr std::array<std::string_view, 1> kRequestAreaKey{request::kArea};
constexpr std::array<std::string_view, 1> kRequestSubKey{request::kSub};
constexpr std::array<std::string_view, 1> kRequestProblemKey{request::kProblem};
constexpr std::array<std::string_view, 1> kRequestPersonKey{request::kPerson};
constexpr std::array<std::string_view, 1> kRequestAddressKey{request::kAddress};
constexpr std::array<std::string_view, 1> kRequestPhoneKey{request::kPhone};

constexpr TIndexDef Primary(std::span<const std::string_view> fields) {
  // The empty name is what FindIndex("") matches for the primary index.
  return {.name = "", .fields = fields, .primary = true, .unique = true};
}
constexpr TIndexDef Secondary(std::string_view name, std::span<const std::string_view> fields) {
  return {.name = name, .fields = fields};
}

// The primary index comes first, which is what HasPrimaryIndex() checks.
constexpr std::array kRequestIndexes{
    Primary(kRequestPrimaryKey),
    Secondary(request::kIndexTime, kRequestTimeKey),
    Secondary(request::kIndexService, kRequestServiceKey),
    Secondary(request::kIndexName, kRequestNameKey),
    Secondary(request::kIndexArea, kRequestAreaKey),
    Secondary(request::kIndexSub, kRequestSubKey),
    Secondary(request::kIndexProblem, kRequestProblemKey),
    Secondary(request::kIndexPerson, kRequestPersonKey),
    Secondary(request::kIndexAddress, kRequestAddressKey),
    Secondary(request::kIndexPhone, kRequestPhoneKey),
};

// --- Event ---------------------------------------------------------------
constexpr std::array kEventFields{
    Typed(event::kID, fld::kInteger), Typed(event::kEvent, fld::kBlob, fldst::kBinary),
    Text(event::kPerson, kNameSize),  Typed(event::kDate, fld::kDate),
    Typed(event::kTime, fld::kTime),  Text(event::kColour, kColourSize),
};

constexpr std::array<std::string_view, 1> kEventIDKey{event::kID};
constexpr std::array<std::string_view, 1> kEventPersonKey{event::kPerson};
// The event table has no primary index, so HasPrimaryIndex() is false for it and it is kept in
// natural order.
constexpr std::array kEventIndexes{
    Secondary(event::kIndexID, kEventIDKey),
    Secondary(event::kIndexPerson, kEventPersonKey),
};

// --- Reference lists -----------------------------------------------------
constexpr std::array kAreasFields{Text(kAreasList.name_field, kNameSize),
                                  Text(kColourField, kColourSize)};
constexpr std::array<std::string_view, 1> kAreasKey{kAreasList.name_field};
// Areas is the only reference table with an index: its name field as the unique primary key.
constexpr std::array kAreasIndexes{Primary(kAreasKey)};

constexpr std::array kServicesFields{Text(kServicesList.name_field, kNameSize),
                                     Text(kColourField, kColourSize)};
constexpr std::array kPrioritiesFields{Text(kPrioritiesList.name_field, kNameSize),
                                       Text(kColourField, kColourSize)};
constexpr std::array kProblemFields{Text(kProblemList.name_field, kNameSize),
                                    Text(kColourField, kColourSize)};
constexpr std::array kEventTypesFields{Text(kEventTypesList.name_field, kNameSize),
                                       Text(kColourField, kColourSize)};

// The order here is the order RegisterTables() promises; the four tables with an empty index span
// have no primary index.
constexpr std::array kTables{
    TTableDef{request::kTable, kRequestFields, kRequestIndexes},
    TTableDef{event::kTable, kEventFields, kEventIndexes},
    TTableDef{kAreasTable, kAreasFields, kAreasIndexes},
    TTableDef{kServicesTable, kServicesFields, {}},
    TTableDef{kPrioritiesTable, kPrioritiesFields, {}},
    TTableDef{kProblemTable, kProblemFields, {}},
    TTableDef{kEventTypesTable, kEventTypesFields, {}},
};

constexpr char LowerAscii(char c) noexcept {
  // Only A to Z are folded; every other byte, non-ASCII included, must match exactly.
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) noexcept {
  // Sizes are compared first, so "Area" and "Areas" differ at once, while "EVENT" and "Event"
  // match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

const TFieldDef* TTableDef::FindField(std::string_view field_name) const noexcept {
  for (const TFieldDef& field : fields) {
    // Names are compared ignoring ASCII case, and the first match in field order wins.
    if (SameName(field.name, field_name)) return &field;
  }
  return nullptr;
}

const TIndexDef* TTableDef::FindIndex(std::string_view index_name) const noexcept {
  for (const TIndexDef& index : indexes) {
    // The primary index has the empty name, so FindIndex("") returns it when the table has one.
    if (SameName(index.name, index_name)) return &index;
  }
  return nullptr;
}

std::span<const TTableDef> RegisterTables() noexcept { return kTables; }

const TTableDef* FindRegisterTable(std::string_view table_name) noexcept {
  // A linear scan of the seven tables, e.g. "eventtypes" finds EventTypes.
  for (const TTableDef& table : kTables) {
    if (SameName(table.name, table_name)) return &table;
  }
  return nullptr;
}

}  // namespace tarn::schema
