/*
 * Loads one index's key description from the index file's descriptor, checking it against the
 * table's fields, and then serves the cursor's key work from that state: building a record's key,
 * comparing whole or prefix keys, and completing a partial key to the lowest or highest key with
 * that prefix. Load fixes the parts, key length and key order once; the other methods only read
 * them. The order is a binary byte order when the locale has no language and a collation
 * comparator otherwise, and each method branches on which one Load chose.
 */
#include "engine/cursor/cursor_index.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/lib/byte_order.h"
#include "engine/lib/collation.h"
#include "engine/lib/key_comparator.h"
#include "engine/lib/key_encoding.h"
#include "engine/storage/collation_key_order.h"
#include "engine/storage/index_file.h"

namespace tarn {

std::unique_ptr<TCursorIndex> TCursorIndex::Load(const TIndexFile& file, int slot,
                                                 const std::vector<TFieldDesc>& fields,
                                                 const TTableLocale& locale) {
  std::unique_ptr<TCursorIndex> index(new TCursorIndex());
  index->slot_ = slot;
  index->desc_ = file.Descriptor(slot);
  index->locale_ = locale;
  index->page_settings_ = file.PageSettingsFor(slot);
  const TIndexDesc& desc = index->desc_;
  const auto corrupt = [&] { file.RaiseIndexError(TARN_INDEXCORRUPT, slot); };

  // The live-record index is never unique and gets the fixed deleted-key length and an ascending
  // binary order, whatever direction its descriptor gives.
  if (slot == idx::kDeletedSlot) {
    index->unique_ = false;
    index->key_length_ = idx::kDeletedKeyLength;
    if (desc.key_length != idx::kDeletedKeyLength) corrupt();
    index->order_ = std::make_unique<TBinaryKeyOrder>(idx::kDeletedKeyLength, false);
  } else {
    index->unique_ = desc.unique;
    if (desc.field_count == 0 || desc.field_count > idx::kMaxKeyFields) corrupt();
    int offset = 0;
    std::vector<TFieldDesc> key_fields;
    std::array<bool, idx::kMaxKeyFields> field_descending{};
    for (int i = 0; i < desc.field_count; ++i) {
      const std::uint16_t number = desc.fields[i];
      // Field numbers are 1-based, so 0 or one beyond the field count is corrupt, as is a blob key
      // field.
      if (number < 1 || number > fields.size() || fields[number - 1].IsBlob()) corrupt();
      TKeyPart part;
      part.field = fields[number - 1];
      part.offset = offset;
      // The index direction is applied by the order, so only a descending field in an ascending
      // index has its bytes inverted. Example: index and field both descending give inverted
      // false, descending true.
      part.inverted = desc.field_descending[i] != 0 && !desc.descending;
      part.descending = desc.field_descending[i] != 0 || desc.descending;
      const int width = KeyFieldWidth(part.field);
      if (width < 1) corrupt();
      offset += width;
      if (offset > idx::kMaxKeyWidth) corrupt();
      field_descending[i] = desc.field_descending[i] != 0;
      key_fields.push_back(part.field);
      index->parts_.push_back(std::move(part));
    }
    // The identity suffix is added for an index that is not unique; a descriptor stating another
    // length is corrupt.
    index->key_length_ = KeyLengthForWidth(offset, index->unique_);
    if (desc.key_length != index->key_length_) corrupt();
    if (locale.language_id == 0) {
      index->order_ = std::make_unique<TBinaryKeyOrder>(index->key_length_, desc.descending);
    } else {
      TKeyComparatorOptions options;
      options.language_id = locale.language_id;
      options.sort_id = locale.sort_id;
      options.index_descending = desc.descending;
      options.case_insensitive = desc.case_insensitive;
      options.key_length = static_cast<std::size_t>(index->key_length_);
      index->order_ = std::make_unique<TCollationKeyOrder>(TKeyComparator(
          key_fields, std::span<const bool>(field_descending.data(), key_fields.size()), options));
      const TCharMap map = GetCharMap(locale.language_id, locale.sort_id);
      // The char map's first and last entries are the fill bytes CompleteKey uses for string
      // fields.
      index->lowest_char_ = map.front();
      index->highest_char_ = map.back();
    }
  }
  if (index->page_settings_.key_length != index->key_length_) corrupt();
  return index;
}

void TCursorIndex::BuildKey(const std::uint8_t* image, std::uint8_t* key) const {
  const std::int32_t identity = LoadI32(image + kAutoIncOffset);
  if (IsLiveRecordIndex()) {
    BuildLiveRecordKey(image[0], identity, key);
    return;
  }
  // Zeroed first, so bytes no encoder writes are 0 in every key.
  std::memset(key, 0, static_cast<std::size_t>(key_length_));
  for (const TKeyPart& part : parts_) {
    EncodeKeyField(part.field, image + part.field.offset, key + part.offset, locale_.language_id,
                   locale_.sort_id, part.inverted, desc_.case_insensitive);
  }
  if (!unique_) EncodeRecordIdentity(identity, key + key_length_ - idx::kIdentityBytes);
}

int TCursorIndex::Compare(const std::uint8_t* a, const std::uint8_t* b) const {
  if (const TBinaryKeyOrder* binary = order_->AsBinary()) return binary->CompareInline(a, b);
  const int result = order_->Compare(a, b);
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int TCursorIndex::ComparePrefix(const std::uint8_t* a, const std::uint8_t* b, int length) const {
  length = std::clamp(length, 0, key_length_);
  if (order_->AsBinary() != nullptr) {
    const int result = std::memcmp(a, b, static_cast<std::size_t>(length));
    const int sign = (result > 0) - (result < 0);
    // The live-record index's order is always ascending, so only other indexes flip the sign for
    // descending.
    return desc_.descending && !IsLiveRecordIndex() ? -sign : sign;
  }
  const auto& order = static_cast<const TCollationKeyOrder&>(*order_);
  return order.Comparator().Compare(a, b, static_cast<std::size_t>(length));
}

int TCursorIndex::FieldsWidth() const noexcept {
  return unique_ ? key_length_ : key_length_ - idx::kIdentityBytes;
}

int TCursorIndex::PrefixLength(int field_count, int partial_length) const noexcept {
  const int fields = static_cast<int>(parts_.size());
  if (IsLiveRecordIndex() || field_count >= fields) return FieldsWidth();
  int length = 0;
  // Example: field_count 1 and partial_length 30 over an int and a string of size 20 give the
  // int's key width plus 1 + 20; a negative field_count counts as 0.
  for (int i = 0; i < std::max(field_count, 0); ++i) length += KeyFieldWidth(parts_[i].field);
  if (partial_length > 0) {
    const TFieldDesc& next = parts_[static_cast<std::size_t>(std::max(field_count, 0))].field;
    if (next.type == fld::kString) {
      length += 1 + std::min<int>(partial_length, next.size);
    } else {
      length += KeyFieldWidth(next);
    }
  }
  return length;
}

bool TCursorIndex::FirstFieldDescending() const noexcept {
  return parts_.empty() ? desc_.descending : parts_.front().descending;
}

void TCursorIndex::CompleteKey(std::uint8_t* key, int fixed, bool fill_high) const noexcept {
  fixed = std::clamp(fixed, 0, key_length_);
  const auto fill = [&](int from, int to, std::uint8_t byte) {
    if (from < to) std::memset(key + from, byte, static_cast<std::size_t>(to - from));
  };
  // The smallest key of a descending order has the largest bytes.
  const bool index_high = fill_high != (desc_.descending && !IsLiveRecordIndex());
  if (order_->AsBinary() != nullptr) {
    fill(fixed, key_length_, index_high ? 0xFF : 0x00);
    return;
  }
  for (const TKeyPart& part : parts_) {
    const int end = part.offset + KeyFieldWidth(part.field);
    if (end <= fixed) continue;
    // Each field fills by its own direction: in an ascending index a descending field filled high
    // gets low bytes. A fill starting at the part's offset also covers its null-indicator byte.
    const bool high = fill_high != part.descending;
    std::uint8_t byte = high ? 0xFF : 0x00;
    if (part.field.type == fld::kString) byte = high ? highest_char_ : lowest_char_;
    fill(std::max(fixed, part.offset), end, byte);
  }
  fill(std::max(fixed, FieldsWidth()), key_length_, index_high ? 0xFF : 0x00);
}

void BuildLiveRecordKey(std::uint8_t status, std::int32_t auto_increment, std::uint8_t* key) {
  key[0] = status;
  EncodeRecordIdentity(auto_increment, key + 1);
}

}  // namespace tarn
