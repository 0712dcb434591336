// TDataCursor: keys of the current index, their comparison, and index
// maintenance with the duplicate check.
#include <cstring>

#include "engine/cursor/cursor_internal.h"
#include "engine/storage/btree.h"

namespace tarn {

// Each key method here raises TARN_INVALIDINDEXNAME in natural order or with no current index,
// before touching the index.
void TDataCursor::BuildKey(const std::uint8_t* image, std::uint8_t* key) const {
  if (natural_ || index_ == nullptr) Raise(TARN_INVALIDINDEXNAME);
  index_->BuildKey(image, key);
}

int TDataCursor::CompareKeys(const std::uint8_t* a, const std::uint8_t* b) const {
  if (natural_ || index_ == nullptr) Raise(TARN_INVALIDINDEXNAME);
  return index_->Compare(a, b);
}

bool TDataCursor::KeyExists(const std::uint8_t* key) {
  if (natural_ || index_ == nullptr) Raise(TARN_INVALIDINDEXNAME);
  // Each call builds its own TIndexTree over the table's index file for the current index's slot
  // and order, and holds nothing between calls.
  TIndexTree tree(table_->IndexFile(), index_->Slot(), index_->Order(), nullptr);
  return tree.KeyExists(key);
}

void TDataCursor::InsertKey(const std::uint8_t* key, std::int32_t record) {
  if (natural_ || index_ == nullptr) Raise(TARN_INVALIDINDEXNAME);
  TIndexTree tree(table_->IndexFile(), index_->Slot(), index_->Order(), nullptr);
  tree.InsertKey(key, record);
}

void TDataCursor::DeleteKey(const std::uint8_t* key) {
  if (natural_ || index_ == nullptr) Raise(TARN_INVALIDINDEXNAME);
  TIndexTree tree(table_->IndexFile(), index_->Slot(), index_->Order(), nullptr);
  tree.DeleteKey(key);
}

void TDataCursor::ReplaceKey(const std::uint8_t* old_key, const std::uint8_t* new_key,
                             std::int32_t record) {
  if (natural_ || index_ == nullptr) Raise(TARN_INVALIDINDEXNAME);
  TIndexTree tree(table_->IndexFile(), index_->Slot(), index_->Order(), nullptr);
  tree.ReplaceKey(old_key, new_key, record);
}

// Unique indexes are checked for duplicates, and so are the deleted and text slots, whatever their
// Unique flag says.
bool TDataCursor::ChecksDuplicates(const TCursorIndex& index) {
  return index.Unique() || index.Slot() == idx::kDeletedSlot || index.Slot() == idx::kTextSlot;
}

void TDataCursor::RaiseDuplicate(const TCursorIndex& index) const {
  RaiseIndexError(TARN_KEYVIOL, index.Name(), table_name_, directory_.DatabaseName());
}

// Works on any `index`, not only the current one, so appends and modifies can check every
// maintained index.
void TDataCursor::CheckDuplicate(const TCursorIndex& index, const std::uint8_t* key) {
  if (!ChecksDuplicates(index)) return;
  TIndexTree tree(table_->IndexFile(), index.Slot(), index.Order(), nullptr);
  if (tree.KeyExists(key)) RaiseDuplicate(index);
}

// Gives the primary slot when the file has one, then slots kFirstSecondarySlot through the
// secondary count inclusive. That count is clipped to kMaxSecondaryIndexes, and the reserve leaves
// room for that many plus the primary. The deleted slot is never listed, so callers update it on
// their own.
std::vector<int> TDataCursor::MaintainedIndexes() const {
  const TIndexFile& file = table_->IndexFile();
  std::vector<int> slots;
  slots.reserve(static_cast<std::size_t>(idx::kMaxSecondaryIndexes) + 1);
  if (!file.PrimaryIndexAbsent()) slots.push_back(idx::kPrimarySlot);
  const int count = std::min(file.SecondaryCount(), idx::kMaxSecondaryIndexes);
  for (int slot = idx::kFirstSecondarySlot; slot <= count; ++slot) slots.push_back(slot);
  return slots;
}

}  // namespace tarn
