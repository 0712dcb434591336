#include "fuzz/engine_walks.h"

#include <algorithm>
#include <array>
#include <memory>

#include "engine/cursor/blob_buffer.h"
#include "engine/lib/byte_order.h"
#include "engine/storage/btree.h"
#include "engine/storage/field_collation.h"
#include "engine/storage/index_checker.h"
#include "engine/storage/record_values.h"
#include "fuzz/key_orders.h"

namespace tarn::fuzz {
namespace {

// Records whose keys are looked up, and whose values are changed, per run.
constexpr std::int32_t kProbeRecords = 16;
// Engine errors after which the searches of one index stop: a damaged tree
// answers every further search with the same error, slowly (exceptions).
constexpr int kErrorBudget = 8;
// Engine errors after which the deletions (or the insertions) of keys in one
// index stop: keys the index does not hold (records and index disagree) or a
// damaged path make every further deletion fail the same way, and keys
// already there make every further insertion refuse them the same way.
constexpr int kChangeErrorBudget = 3;

std::int32_t WalkEnd(std::int32_t count) { return std::min(count, kWalkLimit); }

TTableLocaleIds LocaleOf(const TDataFile* data) {
  if (data == nullptr) return {};
  return {data->LanguageId(), data->SortId()};
}

void ReadField(const std::uint8_t* image, std::size_t size, const TFieldDesc& field,
               const TTableLocale& locale) {
  std::array<std::uint8_t, 256> raw{};
  bool is_null = true;
  GetFieldValue(image, size, field, is_null, raw.data());
  switch (field.type) {
    case fld::kString:
      if (auto text = GetFieldString(image, size, field)) {
        std::string upper = *text;
        UpperFieldText(locale, upper);
      }
      break;
    case fld::kDate:
      GetFieldDate(image, size, field);
      break;
    case fld::kTime:
      GetFieldTime(image, size, field);
      break;
    case fld::kTimestamp:
      GetFieldTimestamp(image, size, field);
      break;
    case fld::kBoolean:
      GetFieldBool(image, size, field);
      break;
    case fld::kSmallInt:
      GetFieldInt16(image, size, field);
      break;
    case fld::kWord:
      GetFieldUInt16(image, size, field);
      break;
    case fld::kInteger:
    case fld::kLargeInt:
      GetFieldInt64(image, size, field);
      break;
    case fld::kFloat:
      GetFieldDouble(image, size, field);
      break;
    case fld::kBcd:
      GetFieldBcdText(image, size, field);
      GetFieldBcdScaled(image, size, field, 4);
      GetFieldDouble(image, size, field);
      break;
    case fld::kBytes:
    case fld::kVarBytes:
      GetFieldBytes(image, size, field);
      break;
    default:
      break;
  }
}

void ReadFields(const TRecord& record, const std::vector<TFieldDesc>& fields,
                const TTableLocale& locale) {
  for (const TFieldDesc& field : fields) {
    Survives([&] { ReadField(record.Image(), record.Size(), field, locale); });
  }
}

// Live records among the first kProbeRecords slots (read without a cursor).
std::vector<std::int32_t> FirstLiveRecords(TDataFile& data) {
  std::vector<std::int32_t> live;
  const std::int32_t end = std::min(data.RecordCount(), kProbeRecords);
  for (std::int32_t n = 1; n <= end; ++n) {
    const bool read = Survives([&] {
      TRecordPin record = data.GetRecord(nullptr, n);
      if (record && !record->Deleted()) live.push_back(n);
    });
    if (!read) break;
  }
  return live;
}

// Walks the leaf level from `hit` along the next (or previous) links,
// reading every entry, as a cursor stepping through the index does.
void WalkLeaves(TIndexFile& index, int slot, TCursorLink* cursor, TLeafHit hit, bool forward) {
  if (hit.status != TDescentStatus::kOk) return;
  TPageRef leaf = std::move(hit.leaf);
  std::int64_t checksum = 0;
  for (std::int32_t steps = 0; leaf && steps < std::min(index.NextPage(), kWalkLimit); ++steps) {
    if (!leaf->IsLeaf()) index.RaiseIndexError(TARN_INDEXCORRUPT, slot);
    for (int i = 1; i <= leaf->Count(); ++i) {
      // Widened first: a damaged entry may hold any 32-bit value.
      checksum += static_cast<std::int64_t>(leaf->EntryValue(i)) + leaf->Key(i)[0];
    }
    const std::int32_t link = forward ? leaf->Next() : leaf->Prev();
    if (link == 0) break;
    // No pin across a read through the cursor, as the cursor itself steps:
    // a read that finds the table changed drops the index's cached pages.
    leaf.Reset();
    leaf = index.GetPageRef(cursor, slot, link);
  }
  (void)checksum;
}

// What the first descents of an index found at its root page.
enum class TRootState {
  kSound,       // read, and the first descent went past it
  kUnreadable,  // reading it failed
  kRefused,     // read, but the first descent failed there (its type, its entries)
};

// Runs the descents of one index. The root's total only reads the root, and
// First takes the root's first entry without comparing a key; when either
// fails, every other descent and change of the index fails at the root the
// same way. When the root could not be read they stop there; when it was
// refused, each other kind of descent runs once (each reaches the root's
// checks through its own copy of the descent).
TRootState Descents(TIndexFile& index, int slot, TIndexTree& tree, TCursorLink* cursor,
                    const std::vector<std::vector<std::uint8_t>>& keys) {
  int errors = 0;
  const auto attempt = [&](auto&& step) {
    if (errors < kErrorBudget && !Survives(step)) ++errors;
  };
  const std::size_t key_length = static_cast<std::size_t>(index.PageSettingsFor(slot).key_length);
  const bool counted = !index.PageSettingsFor(slot).no_counts;
  // An index without counts refuses an ordinal before it reads any page,
  // whatever the ordinal: once is enough.
  const auto refuse_ordinal = [&] {
    if (!counted) Survives([&] { tree.ToOrdinal(1); });
  };
  std::int64_t total = 0;
  if (!Survives([&] { total = tree.EntryTotal(); })) {
    refuse_ordinal();
    return TRootState::kUnreadable;
  }
  std::vector<std::vector<std::uint8_t>> probes = keys;
  probes.emplace_back(key_length, 0x00);
  probes.emplace_back(key_length, 0xFF);
  const std::vector<std::uint8_t> lowest = probes[probes.size() - 2];
  TLeafHit first;
  if (!Survives([&] { first = tree.First(); })) {
    ++errors;
    if (tree.Path().depth == 0) {
      Survives([&] { tree.Last(); });
      Survives([&] { tree.ToOrdinal(1); });
      Survives([&] { tree.Seek(lowest.data(), true); });
      Survives([&] { tree.KeyExists(lowest.data()); });
      return TRootState::kRefused;
    }
  }
  attempt([&] {
    if (first.status == TDescentStatus::kOk) {
      // The first key, and one just past it, are looked up below.
      std::vector<std::uint8_t> key(first.leaf->Key(first.slot),
                                    first.leaf->Key(first.slot) + key_length);
      probes.push_back(key);
      if (!key.empty()) ++key.back();
      probes.push_back(std::move(key));
    }
    WalkLeaves(index, slot, cursor, std::move(first), true);
  });
  attempt([&] { WalkLeaves(index, slot, cursor, tree.Last(), false); });
  if (!counted) {
    refuse_ordinal();
  } else {
    // Each ordinal once: in a small or empty index several of them are the
    // same descent.
    std::vector<std::int64_t> asked;
    for (const std::int64_t ordinal : {std::int64_t{1}, total / 2, total, total + 1, -total}) {
      if (std::find(asked.begin(), asked.end(), ordinal) != asked.end()) continue;
      asked.push_back(ordinal);
      attempt([&] { tree.ToOrdinal(ordinal); });
    }
  }
  for (auto key = probes.begin(); key != probes.end(); ++key) {
    // Each key once: records sharing a key, and the first record's key
    // found again as the index's first, would repeat the same descents.
    if (key->size() != key_length || std::find(probes.begin(), key, *key) != key) continue;
    attempt([&] { tree.Seek(key->data(), true); });
    attempt([&] { tree.Seek(key->data(), false); });
    attempt([&] { tree.KeyExists(key->data()); });
  }
  return TRootState::kSound;
}

void ExerciseSlot(TIndexFile& index, int slot, TDataFile* data, TCursorLink* cursor,
                  TIndexPass pass, const std::vector<std::int32_t>& live) {
  const bool read = pass != TIndexPass::kChange;
  const bool modify = pass != TIndexPass::kRead;
  const std::vector<TFieldDesc> no_fields;
  const std::vector<TFieldDesc>& fields = data != nullptr ? data->Descriptors() : no_fields;
  const TIndexDesc desc = index.Descriptor(slot);
  std::unique_ptr<TKeyOrder> order;
  if (!Survives([&] { order = MakeKeyOrder(desc, fields, LocaleOf(data)); })) return;
  if (read) Survives([&] { CheckIndex(index, slot, *order); });

  std::vector<std::vector<std::uint8_t>> keys;
  std::vector<std::int32_t> key_records;
  for (const std::int32_t n : live) {
    Survives([&] {
      TRecordPin record = data->GetRecord(nullptr, n);
      std::vector<std::uint8_t> key = KeyOfRecord(desc, slot, fields, *record, LocaleOf(data));
      if (key.empty()) return;
      keys.push_back(std::move(key));
      key_records.push_back(n);
    });
  }
  TIndexTree tree(index, slot, *order, cursor);
  const TRootState root = read ? Descents(index, slot, tree, cursor, keys) : TRootState::kSound;
  if (!modify || root == TRootState::kUnreadable) return;
  if (root == TRootState::kRefused) {
    // Both changes fail at the root; each once.
    if (keys.empty()) return;
    Survives([&] { tree.DeleteKey(keys.front().data()); });
    Survives([&] { tree.InsertKey(keys.front().data(), key_records.front()); });
    return;
  }
  int delete_errors = 0;
  int insert_errors = 0;
  const auto change = [](int& errors, auto&& step) {
    if (errors >= kChangeErrorBudget) return false;
    if (Survives(step)) return true;
    ++errors;
    return false;
  };
  for (std::size_t i = 0; i < keys.size(); i += 2) {
    if (change(delete_errors, [&] { tree.DeleteKey(keys[i].data()); })) {
      change(insert_errors, [&] { tree.InsertKey(keys[i].data(), key_records[i]); });
    }
  }
  for (std::size_t i = 1; i < keys.size(); i += 4) {
    change(insert_errors, [&] { tree.InsertKey(keys[i].data(), key_records[i]); });
  }
  Survives([&] { CheckIndex(index, slot, *order); });
  Survives([&] { tree.First(); });
}

}  // namespace

// ---- data file ----

void WalkRecords(TDataFile& data, TCursorLink* cursor, bool read_ahead) {
  const TTableLocale locale{data.LanguageId(), data.SortId()};
  const std::vector<TFieldDesc> fields = data.Descriptors();
  const std::int32_t end = WalkEnd(data.RecordCount());
  std::int32_t fields_read = 0;  // the forward walk read the fields of 1..fields_read
  for (std::int32_t n = 1; n <= end; ++n) {
    const bool read = Survives([&] {
      TRecordPin record =
          data.GetRecord(cursor, n, TReadDirection::kForward, cursor != nullptr, read_ahead);
      if (record) ReadFields(*record, fields, locale);
    });
    if (!read) break;
    fields_read = n;
  }
  // Nothing writes between the walks, so the fields of a record the forward
  // walk has read are not read again: only the slots past its first error.
  for (std::int32_t n = end; n >= 1; --n) {
    const bool read = Survives([&] {
      TRecordPin record =
          data.GetRecord(cursor, n, TReadDirection::kBackward, cursor != nullptr, read_ahead);
      if (record && n > fields_read) ReadFields(*record, fields, locale);
    });
    if (!read) break;
  }
}

void TakeFreeSlots(TDataFile& data, TCursorLink* cursor) {
  const std::int32_t end = WalkEnd(data.RecordCount() + 1);
  for (std::int32_t i = 0; i < end; ++i) {
    const std::int32_t append_at = data.NextRecordNumber();
    bool appended = false;
    const bool taken = Survives([&] {
      TRecordPin record = data.AllocateRecord(cursor);
      if (!record) return;
      appended = record->Number() == append_at;
      record->Clear(true);
    });
    if (!taken || appended) break;
  }
}

void FreeSomeRecords(TDataFile& data, TCursorLink* cursor) {
  const std::int32_t end = WalkEnd(data.RecordCount());
  for (std::int32_t n = 1; n <= end; n += 3) {
    const bool freed = Survives([&] {
      TRecordPin record = data.GetRecord(cursor, n);
      if (record && !record->Deleted()) data.FreeRecord(*record);
    });
    if (!freed) break;
  }
}

void WriteDataFile(TDataFile& data) {
  Survives([&] { data.FlushRecords(); });
  Survives([&] { data.WriteHeader(false); });
  Survives([&] { data.WriteDescriptors(); });
}

// ---- index file ----

void ExerciseIndexes(TIndexFile& index, TDataFile* data, TCursorLink* cursor, TIndexPass pass) {
  const bool modify = pass != TIndexPass::kRead;
  const std::vector<std::int32_t> live =
      data != nullptr ? FirstLiveRecords(*data) : std::vector<std::int32_t>{};
  std::vector<int> slots;
  for (int slot = 0; slot <= std::min(index.SecondaryCount(), idx::kMaxSecondaryIndexes); ++slot) {
    slots.push_back(slot);
  }
  slots.push_back(idx::kDeletedSlot);
  slots.push_back(idx::kTextSlot);
  for (const int slot : slots) {
    Survives([&] { ExerciseSlot(index, slot, data, cursor, pass, live); });
  }
  Survives([&] { index.ReadTextParams(); });
  if (!modify) return;
  Survives([&] { index.FlushPages(false); });
  Survives([&] { index.WriteHeader(false); });
}

// ---- blob file ----

void LoadBlobValues(TDataFile& data, TBlobFile& blob, TCursorLink* cursor) {
  struct TValueRef {
    std::int32_t record;
    std::uint16_t field;
    std::int32_t first_block;
  };
  const std::vector<TFieldDesc> fields = data.Descriptors();
  const std::int32_t end = WalkEnd(data.RecordCount());
  for (std::int32_t n = 1; n <= end; ++n) {
    std::vector<TValueRef> values;
    const bool read = Survives([&] {
      TRecordPin record = data.GetRecord(nullptr, n);
      if (record->Deleted()) return;
      for (const TFieldDesc& field : fields) {
        if (!field.IsBlob()) continue;
        std::uint8_t reference[4] = {};
        bool is_null = true;
        GetFieldValue(record->Image(), record->Size(), field, is_null, reference);
        values.push_back({n, field.number, LoadI32(reference)});
      }
    });
    if (!read) break;
    for (const TValueRef& value : values) {
      Survives([&] {
        TBlobBuffer buffer(blob, cursor, value.record, value.field, value.first_block);
        buffer.LoadValue();
      });
    }
  }
}

void LoadEveryChain(TBlobFile& blob) {
  const std::int32_t end = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{blob.NextBlock()} - 1, 0, kProbeRecords));
  for (std::int32_t n = 1; n <= end; ++n) {
    std::int32_t owner = 0;
    bool first = false;
    Survives([&] {
      TBlock* block = blob.GetBlock(nullptr, n, 1, false);
      owner = block->Owner();
      first = block->Prev() == 0;
      blob.ReleaseBlock(block);
    });
    if (!first) continue;
    Survives([&] {
      TBlobBuffer buffer(blob, nullptr, owner, 1, n);
      buffer.LoadValue();
    });
  }
}

void TakeFreeBlocks(TBlobFile& blob) {
  const std::int32_t end = std::min(blob.NextBlock(), kWalkLimit);
  for (std::int32_t i = 0; i < end && blob.FirstFree() != 0; ++i) {
    const bool taken = Survives([&] {
      TBlock* block = blob.AllocateBlock(nullptr);
      if (block != nullptr) blob.ReleaseBlock(block);
    });
    if (!taken) break;
  }
}

void RewriteBlobValues(TDataFile& data, TBlobFile& blob) {
  const std::vector<TFieldDesc> fields = data.Descriptors();
  std::size_t changed = 0;
  for (const std::int32_t n : FirstLiveRecords(data)) {
    for (const TFieldDesc& field : fields) {
      if (!field.IsBlob()) continue;
      Survives([&] {
        std::int32_t first_block = 0;
        {
          TRecordPin record = data.GetRecord(nullptr, n);
          bool is_null = true;
          std::uint8_t reference[4] = {};
          GetFieldValue(record->Image(), record->Size(), field, is_null, reference);
          first_block = LoadI32(reference);
        }
        TBlobBuffer buffer(blob, nullptr, n, field.number, first_block);
        buffer.LoadValue();
        switch (changed++ % 3) {
          case 0:
            buffer.ResizeValue(buffer.Size() + blob.BlockDataSize() + 7);
            buffer.StoreValue();
            break;
          case 1:
            buffer.ResizeValue(buffer.Size() / 2);
            buffer.StoreValue();
            break;
          default:
            buffer.ClearValue();
            break;
        }
      });
    }
  }
  Survives([&] { blob.FlushBlocks(); });
  Survives([&] { blob.WriteHeader(false); });
}

}  // namespace tarn::fuzz
