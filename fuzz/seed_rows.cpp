/*
 * Writes rows straight into a table object's files, without a cursor. AppendRow takes a record
 * slot from the data file, clears it, lets the caller fill a copy of its image, stores each blob
 * value in the blob file and puts its first block number into the field. It then copies the fields
 * back and inserts the record's key into every keyed slot before counting the record. DeleteRow
 * goes the other way: keys out first, while the record still holds the values they are built from,
 * then blob values, then the slot and the count.
 */
#include "fuzz/seed_rows.h"

#include <memory>

#include "engine/core/blob_buffer.h"
#include "engine/core/btree.h"
#include "engine/core/record_values.h"
#include "engine/lib/byte_order.h"
#include "engine/lib/engine_error.h"
#include "fuzz/key_orders.h"

namespace tarn::fuzz {
namespace {

// The slots that hold keys of every record: primary (when defined),
// secondary, live-record index.
std::vector<int> KeyedSlots(TIndexFile& index) {
  std::vector<int> slots;
  // The primary slot joins only when the table defines a primary index; secondary slots are
  // numbered 1 to SecondaryCount, and the live-record slot is always last.
  if (!index.PrimaryIndexAbsent()) slots.push_back(idx::kPrimarySlot);
  for (int slot = 1; slot <= index.SecondaryCount(); ++slot) slots.push_back(slot);
  slots.push_back(idx::kDeletedSlot);
  return slots;
}

// Inserts (or deletes) the keys of `record` in every keyed slot.
void ChangeKeys(TDataTable& table, const TRecord& record, bool insert) {
  TDataFile& data = table.DataFile();
  TIndexFile& index = table.IndexFile();
  const TTableLocaleIds locale{data.LanguageId(), data.SortId()};
  for (const int slot : KeyedSlots(index)) {
    const TIndexDesc desc = index.Descriptor(slot);
    const std::vector<std::uint8_t> key =
        KeyOfRecord(desc, slot, data.Descriptors(), record, locale);
    // An empty key means the descriptor yields nothing for this record, and it is reported as an
    // invalid index descriptor of this table.
    if (key.empty()) RaiseEngineError(TARN_INVALIDIDXDESC, table.Name());
    const std::unique_ptr<TKeyOrder> order = MakeKeyOrder(desc, data.Descriptors(), locale);
    TIndexTree tree(index, slot, *order);
    if (insert) {
      tree.InsertKey(key.data(), record.Number());
    } else {
      tree.DeleteKey(key.data());
    }
  }
}

}  // namespace

std::int32_t AppendRow(TDataTable& table, const TFillRow& fill,
                       const std::vector<TBlobValue>& blobs) {
  TDataFile& data = table.DataFile();
  TRecordPin record = data.AllocateRecord(nullptr);
  record->Clear(true);
  const std::int32_t number = record->Number();
  std::vector<std::uint8_t> image(record->Image(), record->Image() + record->Size());
  fill(image.data(), image.size());
  const TTableLocale locale{data.LanguageId(), data.SortId()};
  for (const auto& [field_number, value] : blobs) {
    TFieldDesc field;
    data.FindFieldByNumber(field_number, &field);
    TBlobBuffer buffer(table.BlobFile(), nullptr, number, field_number, 0);
    buffer.Write(0, value.data(), value.size());
    buffer.StoreValue();
    std::uint8_t reference[4];
    StoreI32(reference, buffer.FirstBlock());
    SetFieldValue(image.data(), image.size(), field, reference, locale);
  }
  // Only the fields go back: the first kRecordHeaderSize bytes of the copy are skipped, so the
  // record's header stays as AllocateRecord and Clear left it.
  record->CopyFields(image.data() + kRecordHeaderSize);
  ChangeKeys(table, *record, true);
  table.IndexFile().IncRecordCount();
  return number;
}

void DeleteRow(TDataTable& table, std::int32_t number) {
  TDataFile& data = table.DataFile();
  TRecordPin record = data.GetRecord(nullptr, number);
  ChangeKeys(table, *record, false);
  for (const TFieldDesc& field : data.Descriptors()) {
    if (!field.IsBlob()) continue;
    bool is_null = true;
    std::uint8_t reference[4] = {};
    GetFieldValue(record->Image(), record->Size(), field, is_null, reference);
    // The 4-byte reference read from the field is the blob's first block, as AppendRow stored it.
    TBlobBuffer buffer(table.BlobFile(), nullptr, number, field.number, LoadI32(reference));
    buffer.ClearValue();
  }
  data.FreeRecord(*record);
  table.IndexFile().DecRecordCount();
}

}  // namespace tarn::fuzz
