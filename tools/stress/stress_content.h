// What the stress and crash runs write into the register's tables. Every
// value is a pure function of a record's label (its "Name", unique per run)
// and version (its "Phone" as decimal text), so a reader can check a record
// it did not write, and a ledger only needs labels, versions and lengths.
//
//   Request  "Name" label, "Phone" version, "Person" the owner; "Date",
//            "Time", "Address", "Sub", "Area", "Problem", "Priority",
//            "Service", "Colour", "Planned" derived from label and version
//            (so edits move the record in most secondary indexes); "Free
//            text" MemoText(label, version, length).
//   Event    "ID" the request's ID, "Person" the owner, "Date"/"Time"
//            derived, "Event" EventText(label, serial, length).
//   counters Request records with "Person" kCounterOwner, "Name"
//            "counter-<k>" and the count in "Phone", changed by every
//            process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::stress {

inline constexpr std::string_view kCounterOwner = "shared";

struct TRequestValues {
  std::int32_t date = 0;  // day number
  std::int32_t time = 0;  // ms since midnight, whole minutes
  std::string address;
  std::string sub;
  std::string area;
  std::string problem;
  std::string priority;
  std::string service;
  std::string colour;
  bool planned = false;
};

TRequestValues RequestValues(std::string_view label, std::int32_t version);

// `length` bytes: "<label> v<version> " repeated and cut.
std::string MemoText(std::string_view label, std::int32_t version, std::uint32_t length);

// "ev <label> #<serial> " followed by filler up to `length` bytes (at least
// the prefix).
std::string EventText(std::string_view label, std::int32_t serial, std::uint32_t length);
// The label and serial of an event text; nullopt when it is not one.
struct TEventTag {
  std::string label;
  std::int32_t serial = 0;
};
std::optional<TEventTag> ParseEventText(std::string_view text);

// The request owner's name for worker `worker` ("stress3").
std::string OwnerName(int worker);
// The worker number of an owner name; 0 when it is not one.
int OwnerWorker(std::string_view owner);

}  // namespace tarn::stress
