// Key orders and keys of an index as a cursor would build them, for driving
// the trees of a fuzzed index file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/lib/field_descriptor.h"
#include "engine/storage/index_descriptor.h"
#include "engine/storage/key_order.h"
#include "engine/storage/record.h"

namespace tarn::fuzz {

struct TTableLocaleIds {
  std::uint16_t language_id = 0;
  std::uint16_t sort_id = 0;
};

// The order of index `desc`: unsigned bytes (negated when descending) for
// language 0, the locale's field-by-field comparison otherwise. Key fields
// that name no field of `fields` fall back to byte order: the header check
// refuses such descriptors, but a header taken over from another
// workstation is not checked again, so the trees must survive them.
// Raises TARN_CANNOTLOADLDDRV for a locale that is not installed.
std::unique_ptr<TKeyOrder> MakeKeyOrder(const TIndexDesc& desc,
                                        const std::vector<TFieldDesc>& fields,
                                        TTableLocaleIds locale);

// The key of `record` in index slot `slot` (descriptor `desc`); empty when
// the key fields do not add up to the descriptor's key length.
std::vector<std::uint8_t> KeyOfRecord(const TIndexDesc& desc, int slot,
                                      const std::vector<TFieldDesc>& fields, const TRecord& record,
                                      TTableLocaleIds locale);

}  // namespace tarn::fuzz
