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
// Partial keys: a key whose first `fixed` bytes are given is completed to
// the smallest (fill low) or largest (fill high) key of the index order with
// that prefix. Under binary collation every remaining byte becomes 0x00 or
// 0xFF (the other way round for a descending index). With a language each
// remaining part of a key field gets the locale's lowest- or highest-sorting
// character (string fields, null indicator included when the whole field is
// open) or 0x00 / 0xFF (other fields), chosen by that field's own direction
// (descending when the index or the field is); the record identity follows
// the index's direction.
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

#include "engine/lib/field_descriptor.h"
#include "engine/storage/field_collation.h"
#include "engine/storage/index_descriptor.h"
#include "engine/storage/key_order.h"
#include "engine/storage/page.h"

namespace tarn {

class TIndexFile;

class TCursorIndex {
 public:
  struct TKeyPart {
    TFieldDesc field;
    int offset = 0;           // of the null-indicator byte in the key
    bool inverted = false;    // field descending, index not (inverted under binary collation)
    bool descending = false;  // runs descending in the index (the index or the field is)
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
  // Key order over the first `length` bytes only (a field the length cuts
  // short compares its covered bytes; string text by the collation).
  int ComparePrefix(const std::uint8_t* a, const std::uint8_t* b, int length) const;

  // Width of the key fields together (the key without the identity suffix).
  int FieldsWidth() const noexcept;
  // Bytes fixed by `field_count` complete key fields followed by the first
  // `partial_length` characters of the next field (its null indicator
  // included). A partial length counts only for a string field, at most its
  // declared size; a non-string field counts whole; with no next field it
  // is ignored. Field counts beyond the key's fields count as all fields.
  int PrefixLength(int field_count, int partial_length) const noexcept;
  // Completes `key` (KeyLength() bytes) after its first `fixed` bytes: the
  // smallest key of the index order with that prefix, or with `fill_high`
  // the largest.
  void CompleteKey(std::uint8_t* key, int fixed, bool fill_high) const noexcept;
  // True when the first key field runs in descending order in this index
  // (the index or the field is descending).
  bool FirstFieldDescending() const noexcept;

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
  // The locale's lowest- and highest-sorting characters (a language only).
  std::uint8_t lowest_char_ = 0x00;
  std::uint8_t highest_char_ = 0xFF;
};

// The live-record index key of a record: its status byte (0 live, 1
// deleted) and its identity; idx::kDeletedKeyLength bytes.
void BuildLiveRecordKey(std::uint8_t status, std::int32_t auto_increment, std::uint8_t* key);

}  // namespace tarn
