// TDataCursor: searching the current index for a full or partial key.
#include <array>

#include "engine/cursor/cursor_internal.h"

namespace tarn {

bool TDataCursor::Find(bool is_key, const std::uint8_t* value, std::uint8_t* found_image,
                       int partial_length, bool nearest, int field_count) {
  if (!open_) Raise(TARN_NOCURRREC);
  if (natural_ || value == nullptr) return false;
  bool found = false;
  TAccess access(*this, false);
  Restartable([&] {
    access.Check();
    found = false;
    if (natural_) return;
    std::array<std::uint8_t, kMaxKeyBytes> key{};
    const int prefix = PrepareKey(is_key, value, field_count, partial_length, false, key.data());
    if (prefix >= 0) {
      // Partial search: the first key not below the completed search key,
      // found when it starts with the search key's prefix.
      SeekKey(key.data(), true, false);
      found = VisitableCount() > 0 && !bof_ && !eof_ && slot_ >= 1 && slot_ <= leaf_->Count() &&
              index_->ComparePrefix(leaf_->Key(slot_), key.data(), prefix) == 0;
    } else {
      found = SeekKey(key.data(), nearest, false);
    }
    // A search that went past the end stands on the last record.
    if (eof_ && !bof_) GoLast();
    // A look-up shows one record. It reads its neighbours with it only while
    // the record cache has room for them: once full, each record read ahead
    // would push out one that an earlier look-up may want again.
    const TDataFile& data = table_->DataFile();
    const bool room = data.CachedRecordCount() + static_cast<std::size_t>(data.ReadAheadCount()) <=
                      data.CacheCapacity();
    ReadCurrentRecord(true, room);
  });
  access.Leave();
  CopyOut(found_image);
  return found;
}

}  // namespace tarn
