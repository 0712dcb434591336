// The mapping between engine field types (type, subtype, size and scale
// bytes of a field descriptor) and dataset field types, both ways.
#pragma once

#include <cstdint>

#include "engine/components/db_common.h"
#include "engine/lib/field_descriptor.h"

namespace tarn {

struct TFieldTypeMapping {
  bool defined = false;  // false: the engine type makes no field definition
  TFieldType type = TFieldType::ftUnknown;
  int size = 0;
  int precision = 0;
};

// Engine descriptor -> dataset field type, size and precision.
TFieldTypeMapping MapEngineField(const TFieldDesc& desc) noexcept;

struct TEngineType {
  std::uint8_t type = 0;
  std::uint8_t subtype = 0;
};

// Dataset field type -> engine type and subtype (0 / 0 for types the engine
// does not store).
TEngineType MapDataSetType(TFieldType type) noexcept;

// Fills a field descriptor's type, subtype and size or scale for a dataset
// field definition of `type` and `size`.
void ApplyDataSetType(TFieldType type, int size, TFieldDesc& desc) noexcept;

}  // namespace tarn
