// TCursorIndex: what a cursor needs to know of one index of its table to
// build, compare and maintain its keys: the descriptor, the key fields with
// their place in the key, the key order (binary, or by the table's
// collation) and the page settings.
//
// Key layout: per key field a null-indicator byte (1 = has a value) and the
// field's key form (key_encoding.h), in key order; an index that is not
// unique ends with the record identity (the record's auto-increment value,
// record bytes 5..8) in the int32 key form. The live-record index (slot 31)
// is the record's status byte followed by the identity.
//
// Load checks the descriptor against the table's fields before anything is
// built from it: every key field must exist and not be a blob, and the key
// length must be the one the fields give; otherwise TARN_INDEXCORRUPT naming
// the index. So a key built here always fits the index's key length.
//
// Thread rules: immutable after Load; used by its cursor's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/field_collation.h"
#include "engine/core/index_descriptor.h"
#include "engine/core/key_order.h"
#include "engine/core/page.h"
#include "engine/lib/field_descriptor.h"

namespace tarn {

class TIndexFile;

class TCursorIndex {
 public:
  struct TKeyPart {
    TFieldDesc field;
    int offset = 0;         // of the null-indicator byte in the key
    bool inverted = false;  // field descending, index not (inverted under binary collation)
  };

  // The index in `slot` of `file` over the table's `fields` (field number n is
  // fields[n - 1]). Slot 0 must not be absent. Raises TARN_INDEXCORRUPT for a
  // descriptor that does not fit the fields, TARN_CANNOTLOADLDDRV for a
  // locale that is not installed.
  static std::unique_ptr<TCursorIndex> Load(const TIndexFile& file, int slot,
                                            const std::vector<TFieldDesc>& fields,
                                            const TTableLocale& locale);

  int Slot() const noexcept { return slot_; }
  const std::string& Name() const noexcept { return desc_.name; }
  const TIndexDesc& Descriptor() const noexcept { return desc_; }
  int KeyLength() const noexcept { return key_length_; }
  bool Unique() const noexcept { return unique_; }
  bool CaseInsensitive() const noexcept { return desc_.case_insensitive; }
  bool Descending() const noexcept { return desc_.descending; }
  bool IsLiveRecordIndex() const noexcept { return slot_ == idx::kDeletedSlot; }
  const std::vector<TKeyPart>& Parts() const noexcept { return parts_; }
  const TKeyOrder& Order() const noexcept { return *order_; }
  const TPageSettings& PageSettings() const noexcept { return page_settings_; }

  // Writes the key of the record `image` (KeyLength() bytes) into `key`.
  void BuildKey(const std::uint8_t* image, std::uint8_t* key) const;
  // Key order of two keys: -1, 0 or 1.
  int Compare(const std::uint8_t* a, const std::uint8_t* b) const;

 private:
  TCursorIndex() = default;

  int slot_ = 0;
  TIndexDesc desc_;
  int key_length_ = 0;
  bool unique_ = true;
  TTableLocale locale_;
  std::vector<TKeyPart> parts_;
  std::unique_ptr<TKeyOrder> order_;
  TPageSettings page_settings_;
};

// The live-record index key of a record: its status byte (0 live, 1
// deleted) and its identity; idx::kDeletedKeyLength bytes.
void BuildLiveRecordKey(std::uint8_t status, std::int32_t auto_increment, std::uint8_t* key);

}  // namespace tarn
