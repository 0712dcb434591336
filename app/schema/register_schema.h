// The register's data model: the seven tables with their fields and indexes,
// the link that lists the events of a request, and the reference lists that
// feed the pick lists. Plain C++ (no Qt), shared by the windows and by the
// `tarn` tool that creates the empty tables.
//
// Every name is the exact text stored in the table files. Table names and
// field names are looked up ignoring ASCII letter case, as the engine does
// ("Eventtypes" finds EventTypes). All definitions are immutable and live for
// the whole process; the returned pointers and spans never dangle.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/lib/field_descriptor.h"

namespace tarn::schema {

// One field as created: type and subtype are the engine's codes (tarn::fld,
// tarn::fldst); size is the declared size in characters for text fields and
// 0 for the types without a declared size.
struct TFieldDef {
  std::string_view name;
  std::uint8_t type = 0;
  std::uint8_t subtype = fldst::kNone;
  std::uint8_t size = 0;
  bool required = false;
};

// Leaf compression mode of an index, as stored in its descriptor.
enum class TIndexCompression : std::uint8_t { kNone = 0, kDupByte = 1, kTrailByte = 2, kFull = 3 };

// One index as created. The primary index has an empty name and is always
// unique. `fields` lists the key fields in key order.
struct TIndexDef {
  std::string_view name;
  std::span<const std::string_view> fields;
  bool primary = false;
  bool unique = false;
  bool descending = false;
  bool case_insensitive = false;
  TIndexCompression compression = TIndexCompression::kNone;
};

struct TTableDef {
  std::string_view name;
  std::span<const TFieldDef> fields;
  // The primary index first when the table has one; a table without one is
  // kept in natural order and created with "primary may be empty".
  std::span<const TIndexDef> indexes;

  // The field or index of that name (ASCII case ignored); nullptr if none.
  // The primary index is found by the empty name.
  const TFieldDef* FindField(std::string_view field_name) const noexcept;
  const TIndexDef* FindIndex(std::string_view index_name) const noexcept;
  bool HasPrimaryIndex() const noexcept { return !indexes.empty() && indexes.front().primary; }
};

// Table and field names, for code that addresses a field by name.
namespace request {
inline constexpr std::string_view kTable = "Request";
inline constexpr std::string_view kID = "ID";
inline constexpr std::string_view kDate = "Date";
inline constexpr std::string_view kTime = "Time";
inline constexpr std::string_view kPerson = "Person";
inline constexpr std::string_view kName = "Name";
inline constexpr std::string_view kAddress = "Address";
inline constexpr std::string_view kPhone = "Phone";
inline constexpr std::string_view kSub = "Sub";
inline constexpr std::string_view kArea = "Area";
inline constexpr std::string_view kProblem = "Problem";
inline constexpr std::string_view kPriority = "Priority";
inline constexpr std::string_view kService = "Service";
inline constexpr std::string_view kColour = "Colour";
inline constexpr std::string_view kFreeText = "Free text";
inline constexpr std::string_view kPlanned = "Planned";
// Secondary index names (the primary index has no name).
inline constexpr std::string_view kIndexTime = "Time";
inline constexpr std::string_view kIndexService = "Service";
inline constexpr std::string_view kIndexName = "Name";
inline constexpr std::string_view kIndexArea = "Area";
inline constexpr std::string_view kIndexSub = "Sub";
inline constexpr std::string_view kIndexProblem = "Problem";
inline constexpr std::string_view kIndexPerson = "Person";
inline constexpr std::string_view kIndexAddress = "Address";
inline constexpr std::string_view kIndexPhone = "Phone";
}  // namespace request

namespace event {
inline constexpr std::string_view kTable = "Event";
inline constexpr std::string_view kID = "ID";
inline constexpr std::string_view kEvent = "Event";
inline constexpr std::string_view kPerson = "Person";
inline constexpr std::string_view kDate = "Date";
inline constexpr std::string_view kTime = "Time";
inline constexpr std::string_view kColour = "Colour";
inline constexpr std::string_view kIndexID = "ID";
inline constexpr std::string_view kIndexPerson = "Person";
}  // namespace event

inline constexpr std::string_view kAreasTable = "Areas";
inline constexpr std::string_view kServicesTable = "Services";
inline constexpr std::string_view kPrioritiesTable = "Priorities";
inline constexpr std::string_view kProblemTable = "Problem";
inline constexpr std::string_view kEventTypesTable = "EventTypes";
// The colour field of every reference table.
inline constexpr std::string_view kColourField = "Colour";

// Length of the text fields the windows fill (the request's and the
// reference tables' names; the colour text is kColourTextMaxLength).
inline constexpr std::uint8_t kNameSize = 25;

// The seven tables, in the order Request, Event, Areas, Services,
// Priorities, Problem, EventTypes.
std::span<const TTableDef> RegisterTables() noexcept;

// The register table of that name (ASCII case ignored), or nullptr.
const TTableDef* FindRegisterTable(std::string_view table_name) noexcept;

// The master-detail link: the detail table, opened on `detail_index`,
// shows exactly the records whose `detail_field` equals the master's
// current `master_field`.
struct TMasterDetailLink {
  std::string_view master_table;
  std::string_view master_field;
  std::string_view detail_table;
  std::string_view detail_index;
  std::string_view detail_field;
};
inline constexpr TMasterDetailLink kEventsOfRequest{request::kTable, request::kID, event::kTable,
                                                    event::kIndexID, event::kID};

// A reference table that feeds pick lists: each record is a name and its
// display colour text.
struct TReferenceList {
  std::string_view table;
  std::string_view name_field;
  std::string_view colour_field;
};
inline constexpr TReferenceList kAreasList{kAreasTable, "Area", kColourField};
inline constexpr TReferenceList kServicesList{kServicesTable, "Service", kColourField};
inline constexpr TReferenceList kPrioritiesList{kPrioritiesTable, "Priority", kColourField};
inline constexpr TReferenceList kProblemList{kProblemTable, "Problem", kColourField};
inline constexpr TReferenceList kEventTypesList{kEventTypesTable, "Event type", kColourField};

// ASCII case-insensitive equality, the rule for table and field names.
bool SameName(std::string_view a, std::string_view b) noexcept;

}  // namespace tarn::schema
