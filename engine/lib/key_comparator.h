// Comparison of two index keys in index order.
//
// Binary collation (language id 0): the keys compare as unsigned bytes over
// the given length (descending fields were stored inverted), and the result
// is negated for a descending index.
//
// With a locale, field by field: a string field compares its null-flag byte
// as a byte and then its text by the locale's collation over the field's key
// width; any other field compares its null flag and data as unsigned bytes.
// A field's result is negated when the index is descending or the field is.
// Bytes after the last key field (the record identity) compare as unsigned
// bytes, negated for a descending index. The first non-zero result decides.
// Text compares case-insensitively exactly when the index is
// case-insensitive: its keys hold upper-cased text already, and comparing
// without regard to case also keeps the partial keys padded with the
// locale's extreme characters in their place.
//
// Thread rules: a comparator is immutable after construction and may be used
// from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/lib/field_descriptor.h"

namespace tarn {

class TLocaleCollation;

struct TKeyComparatorOptions {
  std::uint16_t language_id = 0;
  std::uint16_t sort_id = 0;
  bool index_descending = false;  // the whole-index flag
  bool case_insensitive = false;
  std::size_t key_length = 0;  // the index's key length (identity included)
};

class TKeyComparator {
 public:
  // An empty comparator: binary, key length 0.
  TKeyComparator() = default;

  // `key_fields` are the descriptors of the index's key fields in key order;
  // `field_descending` their per-field flags (missing entries count as not
  // descending). Raises TARN_INVALIDFLDTYPE for a key field of unknown type
  // and TARN_CANNOTLOADLDDRV when the locale is not installed.
  TKeyComparator(std::span<const TFieldDesc> key_fields, std::span<const bool> field_descending,
                 const TKeyComparatorOptions& options);

  // Compares the first `length` bytes of two keys: -1, 0 or 1. A field that
  // the length cuts short compares only its covered bytes.
  int Compare(const std::uint8_t* key1, const std::uint8_t* key2, std::size_t length) const;
  int Compare(const std::uint8_t* key1, const std::uint8_t* key2) const {
    return Compare(key1, key2, key_length_);
  }

  bool IsBinary() const noexcept { return collation_ == nullptr; }
  std::size_t KeyLength() const noexcept { return key_length_; }

 private:
  struct TField {
    std::size_t offset;  // of the null flag in the key
    std::size_t width;   // null flag + key data
    bool is_string;
    bool negate;
  };

  int CompareWithLocale(const std::uint8_t* key1, const std::uint8_t* key2,
                        std::size_t length) const;

  const TLocaleCollation* collation_ = nullptr;  // null: binary collation
  bool index_descending_ = false;
  bool case_insensitive_ = false;
  std::size_t key_length_ = 0;
  std::size_t fields_end_ = 0;
  std::vector<TField> fields_;
};

}  // namespace tarn
