// One index descriptor of the index file header (120 bytes, layout in
// index_file_format.h), decoded. Reserved bytes are kept and written back as
// read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/lib/field_descriptor.h"
#include "engine/storage/index_file_format.h"

namespace tarn {

struct TIndexDesc {
  std::string name;  // empty for the primary index
  std::uint16_t key_length = 0;
  bool descending = false;  // the whole index
  bool case_insensitive = false;
  bool unique = false;  // always true for the primary index
  std::uint8_t compression = idx::kCompressNone;
  std::uint8_t field_count = 0;  // as stored; at most 16 in a valid descriptor
  std::array<std::uint8_t, idx::kMaxKeyFields> field_descending{};
  std::array<std::uint16_t, idx::kMaxKeyFields> fields{};  // field numbers, key order
  std::int32_t root = 0;
  std::int32_t free_head = 0;
  bool rebuild_pending = false;
  std::int32_t raw_chain = 0;
  bool no_counts = false;
  bool temporary = false;  // pages in the scratch file; never written to disk
  std::uint8_t reserved95 = 0;
  std::array<std::uint8_t, 18> reserved_tail{};

  // The key fields in use (min(field_count, 16) of them).
  std::vector<std::uint16_t> KeyFields() const;
};

// Decodes 120 bytes. The name's length byte is cut to 30; ShortStringLength
// on the raw bytes tells a damaged length.
TIndexDesc DecodeIndexDesc(const std::uint8_t* bytes);
// Encodes into 120 bytes (name cut to 30 characters).
void EncodeIndexDesc(const TIndexDesc& desc, std::uint8_t* bytes);

// The key width of a list of key field numbers over the table's fields: the
// sum of (key size + 1). -1 when a number names no field of `fields`
// (numbers are 1-based positions) or a field of unknown type.
int KeyWidth(const std::vector<std::uint16_t>& key_fields, const std::vector<TFieldDesc>& fields);

// The key length of an index over that width: plus the 4 identity bytes
// when the index is not unique.
inline int KeyLengthForWidth(int width, bool unique) noexcept {
  return unique ? width : width + idx::kIdentityBytes;
}

// Whether an index name may start with this character: a letter, '_', or a
// character from 128 to 254.
bool IndexNameStartValid(unsigned char c) noexcept;

}  // namespace tarn
