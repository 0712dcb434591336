/*
 * Builds what the trees of a fuzzed index need from its descriptor: the order keys compare in, and
 * the key bytes a record gets in a given slot. Key field numbers are 1-based positions in the
 * table's field list. When a number falls outside that list, MakeKeyOrder falls back to byte order
 * and KeyOfRecord answers an empty key. A key is built field by field, and a non-unique index
 * appends the record identity.
 */
#include "fuzz/key_orders.h"

#include <array>

#include "engine/lib/key_comparator.h"
#include "engine/lib/key_encoding.h"
#include "engine/storage/collation_key_order.h"
#include "engine/storage/index_file_format.h"

namespace tarn::fuzz {
namespace {

// The descriptors of the key fields, or false when one names no field.
bool ResolveKeyFields(const TIndexDesc& desc, const std::vector<TFieldDesc>& fields,
                      std::vector<TFieldDesc>& key_fields) {
  // Number 1 names fields[0]. A number of 0, or one above fields.size(), fails the whole list; the
  // fields pushed before it stay in `key_fields`, but both callers drop them.
  for (const std::uint16_t number : desc.KeyFields()) {
    if (number < 1 || number > fields.size()) return false;
    key_fields.push_back(fields[number - 1]);
  }
  return true;
}

}  // namespace

std::unique_ptr<TKeyOrder> MakeKeyOrder(const TIndexDesc& desc,
                                        const std::vector<TFieldDesc>& fields,
                                        TTableLocaleIds locale) {
  std::vector<TFieldDesc> key_fields;
  // Language 0 and an unresolvable field number both lead here. For example, key field 9 of a
  // five-field table still gets a usable order instead of an error.
  if (locale.language_id == 0 || !ResolveKeyFields(desc, fields, key_fields)) {
    return std::make_unique<TBinaryKeyOrder>(desc.key_length, desc.descending);
  }
  std::array<bool, idx::kMaxKeyFields> descending{};
  // Only the flags of resolved fields are copied, and the span below is cut to the same count.
  for (std::size_t i = 0; i < key_fields.size(); ++i) descending[i] = desc.field_descending[i] != 0;
  const TKeyComparatorOptions options{.language_id = locale.language_id,
                                      .sort_id = locale.sort_id,
                                      .index_descending = desc.descending,
                                      .case_insensitive = desc.case_insensitive,
                                      .key_length = desc.key_length};
  return std::make_unique<TCollationKeyOrder>(TKeyComparator(
      key_fields, std::span<const bool>(descending.data(), key_fields.size()), options));
}

std::vector<std::uint8_t> KeyOfRecord(const TIndexDesc& desc, int slot,
                                      const std::vector<TFieldDesc>& fields, const TRecord& record,
                                      TTableLocaleIds locale) {
  const std::uint8_t* image = record.Image();
  std::vector<std::uint8_t> key(desc.key_length);
  if (slot == idx::kDeletedSlot) {
    // A deleted-slot key is one byte taken from the record image followed by the record identity.
    // A descriptor whose key length is any other size gets no key.
    if (key.size() != 1 + kRecordIdentitySize) return {};
    key[0] = image[0];
    EncodeRecordIdentity(record.AutoInc(), key.data() + 1);
    return key;
  }
  std::vector<TFieldDesc> key_fields;
  // The text slot never gets a key from this function.
  if (slot == idx::kTextSlot || !ResolveKeyFields(desc, fields, key_fields)) return {};
  // A unique index needs no identity suffix, so its width starts at zero.
  std::size_t width = desc.unique ? 0 : kRecordIdentitySize;
  for (const TFieldDesc& field : key_fields) {
    const int part = KeyFieldWidth(field);
    // A negative width means the field cannot be encoded as a key part.
    if (part < 0) return {};
    width += static_cast<std::size_t>(part);
  }
  // The encoded parts must fill the descriptor's key length exactly; any mismatch in either
  // direction gives an empty key.
  if (width != key.size()) return {};
  std::size_t offset = 0;
  for (std::size_t i = 0; i < key_fields.size(); ++i) {
    const TFieldDesc& field = key_fields[i];
    EncodeKeyField(field, image + field.offset, key.data() + offset, locale.language_id,
                   locale.sort_id, desc.field_descending[i] != 0 && !desc.descending,
                   desc.case_insensitive);
    offset += static_cast<std::size_t>(KeyFieldWidth(field));
  }
  if (!desc.unique) EncodeRecordIdentity(record.AutoInc(), key.data() + offset);
  return key;
}

}  // namespace tarn::fuzz
