// The index keys of a record image, and the key order of an index.
//
// BuildRecordKey writes the key a record has in one of a table's indexes
// (primary or secondary): the key buffer is zeroed over the index's key
// length; each key field in order contributes its null-indicator byte and
// key form (key_encoding.h) - strings upper-cased by the table's locale
// when the index is case-insensitive, a field marked descending stored
// byte-inverted under binary collation unless the whole index is
// descending; an index that is not unique ends with the record identity
// (record bytes 5..8) in the int32 key form.
//
// BuildLiveRecordKey writes the key of the live-record index ("Sys
// Deleted", slot 31): the record's status byte, then its identity in the
// int32 key form. Every record slot, live or deleted, has one.
//
// Every writer of index entries (the cursor) and every checker of them (the
// `tarn verify` tool) builds keys here, so the two cannot disagree.
//
// Thread rules: pure functions; the key orders are immutable after
// construction and may be shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/core/index_descriptor.h"
#include "engine/core/key_order.h"
#include "engine/lib/field_descriptor.h"

namespace tarn {

// Writes the key of `record` (record_size bytes) in the index `index` into
// `key`, which has room for index.key_length bytes. `fields` are the
// table's descriptors, field number n being fields[n - 1]. Raises
//   TARN_INVALIDIDXDESC   a key field number that names no field, or key
//                         fields whose widths do not add up to the key
//                         length (the index is named);
//   TARN_HEADERCORRUPT    a key field that does not lie inside the record;
//   TARN_INVALIDFLDTYPE, TARN_CANNOTLOADLDDRV  from the key encoding.
void BuildRecordKey(const TIndexDesc& index, std::span<const TFieldDesc> fields,
                    const std::uint8_t* record, std::size_t record_size, std::uint16_t language_id,
                    std::uint16_t sort_id, std::uint8_t* key);

// Writes the 5-byte live-record key of `record` (at least 9 bytes) into `key`.
void BuildLiveRecordKey(const std::uint8_t* record, std::uint8_t* key) noexcept;

// The order of the keys of index `index`: unsigned bytes (negated for a
// descending index) under binary collation (language id 0) and for the two
// system indexes; otherwise field by field in the locale (key_comparator.h).
// Raises TARN_INVALIDIDXDESC for a key field number that names no field,
// TARN_INVALIDFLDTYPE and TARN_CANNOTLOADLDDRV as TKeyComparator does.
std::unique_ptr<TKeyOrder> MakeIndexKeyOrder(const TIndexDesc& index, int slot,
                                             std::span<const TFieldDesc> fields,
                                             std::uint16_t language_id, std::uint16_t sort_id);

}  // namespace tarn
