// Changing records by field values through the cursor layer (insert,
// update, delete): assignments checked before anything is written, and the
// selected records changed one at a time, each under its record lock.
//
// A record another program holds locked is retried for about half a second
// (open_table.h) and then reported with the engine's TARN_RECLOCKFAILED; a
// record another program changed or deleted after it was selected is
// reported with TARN_KEYORRECDELETED. When such a failure (or a key
// violation, or a failed validity check) strikes after some records were
// changed already, the error says how many were.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/data_options.h"
#include "tools/field_values.h"
#include "tools/open_table.h"

namespace tarn::tool {

struct TFieldAssignment {
  const TFieldDesc* desc = nullptr;
  std::optional<std::string> value;  // nullopt: null
};

// Resolves the field names and converts every value once (TToolError naming
// the field); a field named twice is a TUsageError. An auto-increment field
// is refused unless `allow_auto_inc`.
std::vector<TFieldAssignment> ResolveAssignments(const TFieldValues& values,
                                                 const std::vector<TAssignment>& assignments,
                                                 bool allow_auto_inc);

// Writes the assignments into `image` (blob values into blob buffers of
// the cursor).
void ApplyAssignments(const TFieldValues& values, const std::vector<TFieldAssignment>& assignments,
                      std::uint8_t* image);

struct TSelectedRecord {
  std::vector<std::uint8_t> bookmark;
  std::vector<std::uint8_t> image;
};

// Every record the cursor visits from its position, with its position
// record; then the cursor's filters and range are removed, so the changes
// below see the records whatever they are changed to.
std::vector<TSelectedRecord> CollectSelected(TDataCursor& cursor);

// For each selected record: goes to it, starts an edit with the record lock
// (the record must be as it was selected) and calls `change` with the image
// to change and post. `done` counts the records changed; `verb` ("updated")
// completes the message of a failure after the first record. Answers the
// number of records changed.
std::int64_t ChangeEach(TOpenTable& table, std::vector<TSelectedRecord>& records,
                        std::string_view verb,
                        const std::function<void(std::vector<std::uint8_t>& image)>& change);

}  // namespace tarn::tool
