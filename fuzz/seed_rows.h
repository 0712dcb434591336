// Rows written into a table object the way a cursor's append and delete do
// it - the record image, every index's key, the live-record index, the blob
// values - for building the valid tables of the seed corpus.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/data_table.h"

namespace tarn::fuzz {

// Sets field values in a blank record image of `size` bytes.
using TFillRow = std::function<void(std::uint8_t* image, std::size_t size)>;

// A blob field's value: the field number and its bytes.
using TBlobValue = std::pair<std::uint16_t, std::string>;

// Appends a row: a new slot (free chain or end), the next auto-increment
// value, `fill`, the blob values, a key in every index. Answers the record
// number. Raises the engine's errors.
std::int32_t AppendRow(TDataTable& table, const TFillRow& fill,
                       const std::vector<TBlobValue>& blobs = {});

// Deletes row `number`: its keys, its blob values, then the slot.
void DeleteRow(TDataTable& table, std::int32_t number);

}  // namespace tarn::fuzz
