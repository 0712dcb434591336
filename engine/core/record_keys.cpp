/*
 * Builds index keys from record images and picks each index's comparison. BuildRecordKey lays key
 * fields end to end at their key widths. It then requires the widths, plus the identity for a
 * non-unique index, to fill key_length exactly. MakeIndexKeyOrder gives byte order for binary
 * collation and the system slots, and otherwise wraps a TKeyComparator over the same key fields.
 */
#include "engine/core/record_keys.h"

#include <cstring>
#include <vector>

#include "engine/core/record_values.h"
#include "engine/lib/byte_order.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/key_comparator.h"
#include "engine/lib/key_encoding.h"

namespace tarn {
namespace {

const TFieldDesc& KeyField(const TIndexDesc& index, std::span<const TFieldDesc> fields,
                           std::uint16_t number) {
  // Field numbers are 1-based, so 0 or a number past the end names no field.
  if (number == 0 || number > fields.size()) {
    RaiseIndexError(TARN_INVALIDIDXDESC, index.name, {});
  }
  return fields[number - 1];
}

// Adapts the locale-aware key comparison to the page and tree interface.
class TCollatedKeyOrder final : public TKeyOrder {
 public:
  explicit TCollatedKeyOrder(TKeyComparator comparator) : comparator_(std::move(comparator)) {}
  int Compare(const std::uint8_t* a, const std::uint8_t* b) const override {
    return comparator_.Compare(a, b);
  }

 private:
  TKeyComparator comparator_;
};

}  // namespace

void BuildRecordKey(const TIndexDesc& index, std::span<const TFieldDesc> fields,
                    const std::uint8_t* record, std::size_t record_size, std::uint16_t language_id,
                    std::uint16_t sort_id, std::uint8_t* key) {
  const std::size_t key_length = index.key_length;
  // Zeroing first leaves no bytes of an earlier key in the buffer.
  std::memset(key, 0, key_length);
  const std::vector<std::uint16_t> numbers = index.KeyFields();
  std::size_t offset = 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const TFieldDesc& desc = KeyField(index, fields, numbers[i]);
    CheckFieldInRecord(desc, record_size);
    const int width = KeyFieldWidth(desc);
    if (width < 0) RaiseFieldError(TARN_INVALIDFLDTYPE, desc.name, {});
    // Checked before encoding, so a descriptor whose widths overrun key_length never writes past
    // the key buffer.
    if (offset + static_cast<std::size_t>(width) > key_length) {
      RaiseIndexError(TARN_INVALIDIDXDESC, index.name, {});
    }
    // When the whole index is descending, the order negates every comparison, so per-field
    // inversion is skipped and the field is encoded ascending.
    const bool descending = index.field_descending[i] != 0 && !index.descending;
    EncodeKeyField(desc, record + desc.offset, key + offset, language_id, sort_id, descending,
                   index.case_insensitive);
    offset += static_cast<std::size_t>(width);
  }
  // The identity must take exactly the remaining bytes. With fields of width 5 and 9, a key length
  // of 18 leaves the 4 identity bytes.
  if (!index.unique) {
    if (offset + kRecordIdentitySize != key_length) {
      RaiseIndexError(TARN_INVALIDIDXDESC, index.name, {});
    }
    EncodeRecordIdentity(LoadI32(record + kAutoIncOffset), key + offset);
  } else if (offset != key_length) {
    RaiseIndexError(TARN_INVALIDIDXDESC, index.name, {});
  }
}

void BuildLiveRecordKey(const std::uint8_t* record, std::uint8_t* key) noexcept {
  // The live-record index orders by status byte first, then by identity.
  key[0] = record[0];
  EncodeRecordIdentity(LoadI32(record + kAutoIncOffset), key + 1);
}

std::unique_ptr<TKeyOrder> MakeIndexKeyOrder(const TIndexDesc& index, int slot,
                                             std::span<const TFieldDesc> fields,
                                             std::uint16_t language_id, std::uint16_t sort_id) {
  // The live-record and text slots always use ascending byte order, even in a table with a
  // language or a descending flag.
  const bool system_index = slot == idx::kDeletedSlot || slot == idx::kTextSlot;
  if (language_id == 0 || system_index) {
    return std::make_unique<TBinaryKeyOrder>(index.key_length, index.descending && !system_index);
  }
  const std::vector<std::uint16_t> numbers = index.KeyFields();
  std::vector<TFieldDesc> key_fields;
  // Sized for the most key fields; KeyFields clamps to that count, and the span passes only the
  // used entries.
  bool field_descending[idx::kMaxKeyFields] = {};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    key_fields.push_back(KeyField(index, fields, numbers[i]));
    field_descending[i] = index.field_descending[i] != 0;
  }
  TKeyComparatorOptions options;
  options.language_id = language_id;
  options.sort_id = sort_id;
  options.index_descending = index.descending;
  options.case_insensitive = index.case_insensitive;
  options.key_length = index.key_length;
  return std::make_unique<TCollatedKeyOrder>(
      TKeyComparator(key_fields, std::span<const bool>(field_descending, numbers.size()), options));
}

}  // namespace tarn
