/*
 * Builds a per-field layout (offset, width, string or not, negation) from the key's field
 * descriptors, then compares keys either as raw unsigned bytes when no collation is set or field
 * by field through the locale's collation. Under binary collation a descending field needs no work
 * here because its encoded bytes are already inverted.
 */
#include "engine/lib/key_comparator.h"

#include <algorithm>
#include <cstring>

#include "engine/lib/engine_error.h"
#include "engine/lib/key_encoding.h"
#include "engine/lib/locale_collation.h"
#include "engine/lib/locales.h"

namespace tarn {
namespace {

// Clamps to -1, 0 or 1, since memcmp and byte differences can return any magnitude.
int Sign(int value) { return (value > 0) - (value < 0); }

int CompareUnsigned(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  return count == 0 ? 0 : Sign(std::memcmp(a, b, count));
}

}  // namespace

TKeyComparator::TKeyComparator(std::span<const TFieldDesc> key_fields,
                               std::span<const bool> field_descending,
                               const TKeyComparatorOptions& options)
    : index_descending_(options.index_descending),
      case_insensitive_(options.case_insensitive),
      key_length_(options.key_length) {
  std::size_t offset = 0;
  fields_.reserve(key_fields.size());
  for (std::size_t i = 0; i < key_fields.size(); ++i) {
    const TFieldDesc& desc = key_fields[i];
    const int width = KeyFieldWidth(desc);
    if (width < 0) RaiseFieldError(TARN_INVALIDFLDTYPE, desc.name, {});
    const bool descending = i < field_descending.size() && field_descending[i];
    // An integer then a small integer give widths 5 and 3 at offsets 0 and 5, and fields_end_ 8,
    // where the record identity starts.
    fields_.push_back({offset, static_cast<std::size_t>(width), desc.type == fld::kString,
                       options.index_descending || descending});
    offset += static_cast<std::size_t>(width);
  }
  fields_end_ = offset;
  if (options.language_id != kLanguageBinary) {
    collation_ = &GetLocaleCollation(options.language_id, options.sort_id);
  }
}

int TKeyComparator::Compare(const std::uint8_t* key1, const std::uint8_t* key2,
                            std::size_t length) const {
  if (collation_ == nullptr) {
    const int result = CompareUnsigned(key1, key2, length);
    return index_descending_ ? -result : result;
  }
  return CompareWithLocale(key1, key2, length);
}

int TKeyComparator::CompareWithLocale(const std::uint8_t* key1, const std::uint8_t* key2,
                                      std::size_t length) const {
  for (const TField& field : fields_) {
    // A length ending before this field means every compared field was equal.
    if (field.offset >= length) return 0;
    // With length 7 and a field at offset 5 of width 5, only 2 bytes are compared.
    const std::size_t covered = std::min(field.width, length - field.offset);
    const std::uint8_t* a = key1 + field.offset;
    const std::uint8_t* b = key2 + field.offset;
    int result;
    if (field.is_string) {
      // The null flag compares as a byte, so a null string sorts before any value.
      result = Sign(a[0] - b[0]);
      if (result == 0 && covered > 1) {
        result = collation_->Compare(a + 1, covered - 1, b + 1, covered - 1, case_insensitive_);
      }
    } else {
      result = CompareUnsigned(a, b, covered);
    }
    if (result != 0) return field.negate ? -result : result;
  }
  if (length <= fields_end_) return 0;
  const int result = CompareUnsigned(key1 + fields_end_, key2 + fields_end_, length - fields_end_);
  return index_descending_ ? -result : result;
}

}  // namespace tarn
