// Everything a table object needs to create a table's files: the fields, the
// index descriptors (primary, secondary, word index), the word index's
// parameters and the table options. The creating cursor has checked the
// definition and completed the field layout (PrepareFieldDefinitions) and
// the index key lengths before it hands it over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/lib/field_descriptor.h"
#include "engine/storage/index_descriptor.h"
#include "engine/storage/text_index_params.h"

namespace tarn {

struct TTableDefinition {
  std::vector<TFieldDesc> fields;
  // Slot 0. No key fields means a table without a primary key.
  TIndexDesc primary;
  // Slots 1..n, in this order.
  std::vector<TIndexDesc> secondary;
  // Slot 32, the full-text word index; absent keeps the file's default.
  std::optional<TIndexDesc> text_index;
  // Stored in slot 32's raw chain when given.
  std::optional<TTextIndexParams> text_params;

  std::uint16_t language_id = 0;
  std::uint16_t sort_id = 0;
  std::uint16_t blob_block_size = 512;
  std::string description;
  std::string password;
  bool encrypted = false;
  std::uint16_t user_major = 0;
  std::uint16_t user_minor = 0;
};

}  // namespace tarn
