/*
 * Converts one index descriptor between its fixed byte layout and TIndexDesc, and derives key
 * widths from field descriptors. DecodeIndexDesc and EncodeIndexDesc visit the same offsets in the
 * same order, and reserved bytes are carried through unchanged. KeyWidth and IndexNameStartValid
 * check values that go into a descriptor.
 */
#include "engine/storage/index_descriptor.h"

#include <algorithm>
#include <cstring>

#include "engine/lib/byte_order.h"
#include "engine/lib/short_string.h"

namespace tarn {

std::vector<std::uint16_t> TIndexDesc::KeyFields() const {
  // field_count is a raw stored byte and may exceed the array in a damaged descriptor, so it is
  // clamped before slicing. A stored count of 20 yields the first 16 numbers.
  const int n = std::min<int>(field_count, idx::kMaxKeyFields);
  return std::vector<std::uint16_t>(fields.begin(), fields.begin() + n);
}

TIndexDesc DecodeIndexDesc(const std::uint8_t* b) {
  TIndexDesc d;
  d.name = ReadShortString(b + idx::kDescName, idx::kMaxIndexNameLength);
  d.key_length = LoadU16(b + idx::kDescKeyLength);
  // Any nonzero byte decodes as true and encoding writes 1, so a stored 2 comes back as 1.
  d.descending = b[idx::kDescDescending] != 0;
  d.case_insensitive = b[idx::kDescCaseInsensitive] != 0;
  d.unique = b[idx::kDescUnique] != 0;
  d.compression = b[idx::kDescCompression];
  d.field_count = b[idx::kDescFieldCount];
  // All slots are read whatever field_count says, so unused slots survive a decode and encode.
  for (int i = 0; i < idx::kMaxKeyFields; ++i) {
    d.field_descending[i] = b[idx::kDescFieldDescending + i];
    d.fields[i] = LoadU16(b + idx::kDescFieldNumbers + 2 * i);
  }
  d.root = LoadI32(b + idx::kDescRoot);
  d.free_head = LoadI32(b + idx::kDescFreeHead);
  d.rebuild_pending = b[idx::kDescRebuildPending] != 0;
  d.reserved95 = b[idx::kDescReserved95];
  d.raw_chain = LoadI32(b + idx::kDescRawChain);
  d.no_counts = b[idx::kDescNoCounts] != 0;
  d.temporary = b[idx::kDescTemporary] != 0;
  std::memcpy(d.reserved_tail.data(), b + idx::kDescReservedTail, d.reserved_tail.size());
  return d;
}

void EncodeIndexDesc(const TIndexDesc& d, std::uint8_t* b) {
  WriteShortString(b + idx::kDescName, idx::kMaxIndexNameLength, d.name);
  StoreU16(b + idx::kDescKeyLength, d.key_length);
  b[idx::kDescDescending] = d.descending ? 1 : 0;
  b[idx::kDescCaseInsensitive] = d.case_insensitive ? 1 : 0;
  b[idx::kDescUnique] = d.unique ? 1 : 0;
  b[idx::kDescCompression] = d.compression;
  b[idx::kDescFieldCount] = d.field_count;
  for (int i = 0; i < idx::kMaxKeyFields; ++i) {
    b[idx::kDescFieldDescending + i] = d.field_descending[i];
    StoreU16(b + idx::kDescFieldNumbers + 2 * i, d.fields[i]);
  }
  StoreI32(b + idx::kDescRoot, d.root);
  StoreI32(b + idx::kDescFreeHead, d.free_head);
  b[idx::kDescRebuildPending] = d.rebuild_pending ? 1 : 0;
  b[idx::kDescReserved95] = d.reserved95;
  StoreI32(b + idx::kDescRawChain, d.raw_chain);
  b[idx::kDescNoCounts] = d.no_counts ? 1 : 0;
  b[idx::kDescTemporary] = d.temporary ? 1 : 0;
  std::memcpy(b + idx::kDescReservedTail, d.reserved_tail.data(), d.reserved_tail.size());
}

// An empty list gives width 0. Any bad number or type makes the whole result -1.
int KeyWidth(const std::vector<std::uint16_t>& key_fields, const std::vector<TFieldDesc>& fields) {
  int width = 0;
  for (const std::uint16_t number : key_fields) {
    // Numbers are 1-based. Both 0 and a number past the end are rejected before indexing.
    if (number < 1 || number > fields.size()) return -1;
    const TFieldDesc& f = fields[number - 1];
    const int size = KeyFieldSize(f.type, f.size);
    if (size < 0) return -1;
    // Each field adds one null-indicator byte to its key size. Two fields of key size 4 and 8 give
    // 5 + 9 = 14.
    width += size + 1;
  }
  return width;
}

bool IndexNameStartValid(unsigned char c) noexcept {
  // Digits and byte 255 cannot start a name.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

}  // namespace tarn
