// TBlobBuffer: a cursor's working copy of one blob value. It reads the
// value's whole chain of blocks into memory (LoadValue), is read and changed
// there, and writes it back into the chain when the record is posted
// (StoreValue, or ClearValue for a value that became empty).
//
// The cursor owns a list of these, one per open blob field; the buffer knows
// its cursor, the record that owns the value, the field, the value's first
// block (0 for none), a modified flag, the value bytes, a snapshot of the
// value for cancelling changes, and an open count. The cursor's own bookkeeping
// (the release-after-commit mark) lives here too.
//
// Errors (ETarnEngineError with the table's names):
//   LoadValue   TARN_KEYORRECDELETED  a block of the chain belongs to another
//                                     record (the record was deleted or replaced);
//               TARN_MEMOCORRUPT      a link out of range, a loop, a block
//                                     missing after its read;
//               TARN_INVALIDBLOBLEN   a negative total length, or a block whose
//                                     used count exceeds its data area;
//               TARN_ENDOFBLOB        the chain holds fewer bytes than the
//                                     total length says.
//   StoreValue  TARN_MEMOCORRUPT      the old chain is damaged (checked before
//                                     anything is written), or the free chain
//                                     points into a block in use;
//               TARN_TABLEFULL        the file cannot grow any more;
//               TARN_INVALIDBLOBLEN   a value above 2147483647 bytes.
//   ClearValue  as TBlobFile::FreeChain without repair.
//   On any error the buffer and the blob file keep their previous state,
//   except that StoreValue may leave new blocks appended to the free chain.
//
// Memory: a value is read into a buffer that grows with the bytes actually
// found in the chain, so a damaged total length cannot make it allocate more
// than the chain holds.
//
// Thread rules: used by its cursor's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/blob_file.h"
#include "engine/storage/table_host.h"

namespace tarn {

class TBlobBuffer {
 public:
  // A buffer for the value of `field_number` in record `record_number`,
  // stored from `first_block` on (0: no stored value). Empty until loaded.
  TBlobBuffer(TBlobFile& file, TCursorLink* cursor, std::int32_t record_number,
              std::uint16_t field_number, std::int32_t first_block);

  TBlobFile& File() const noexcept { return file_; }
  TCursorLink* Cursor() const noexcept { return cursor_; }
  bool Modified() const noexcept { return modified_; }
  std::int32_t RecordNumber() const noexcept { return record_number_; }
  // The owner written into the blocks by StoreValue: set for a new record
  // before it is posted.
  void SetRecordNumber(std::int32_t record_number) noexcept { record_number_ = record_number; }
  std::uint16_t FieldNumber() const noexcept { return field_number_; }
  // The reference to store in the record: the first block, 0 for none.
  std::int32_t FirstBlock() const noexcept { return first_block_; }

  const std::vector<std::uint8_t>& Value() const noexcept { return value_; }
  std::size_t Size() const noexcept { return value_.size(); }
  const std::vector<std::uint8_t>& Snapshot() const noexcept { return snapshot_; }

  std::int32_t OpenCount() const noexcept { return open_count_; }
  void IncOpenCount() noexcept { ++open_count_; }
  // Answers the count after lowering it (never below 0).
  std::int32_t DecOpenCount() noexcept { return open_count_ > 0 ? --open_count_ : 0; }
  bool ReleaseAfterCommit() const noexcept { return release_after_commit_; }
  void SetReleaseAfterCommit(bool value) noexcept { release_after_commit_ = value; }

  // Makes this buffer one for another value, as the constructor would with
  // the same file and cursor; the storage it holds is kept for the next
  // value.
  void Reuse(std::int32_t record_number, std::uint16_t field_number,
             std::int32_t first_block) noexcept;
  // Bytes of storage held for the value and its snapshot.
  std::size_t HeldBytes() const noexcept;

  // Copies up to `count` bytes from `offset` on; answers the bytes copied
  // (0 at or past the end).
  std::size_t Read(std::size_t offset, void* destination, std::size_t count) const;
  // Copies `count` bytes to `offset`, growing the value first when it is
  // shorter (the gap is zero-filled). Sets modified. Raises
  // TARN_INVALIDBLOBLEN when the value would exceed 2147483647 bytes.
  void Write(std::size_t offset, const void* source, std::size_t count);

  // Reads the whole stored value (nothing for first block 0) and clears
  // modified. Starts over from the first block whenever a block fetch
  // reports that the table changed; the buffer changes only on success.
  void LoadValue();
  // Stores the value into its chain: the old blocks are reused in order,
  // new ones are allocated when the value grew, and the old blocks beyond
  // the value are freed. A new value gets a first block. Clears modified.
  // An empty value is not stored: it is cleared (ClearValue).
  void StoreValue();
  // Frees the value's chain (owners must be this record), sets the first
  // block to 0, empties the value and clears modified.
  void ClearValue();
  // Sets the value's size (new bytes are zero) and sets modified. Raises
  // TARN_INVALIDBLOBLEN above 2147483647 bytes.
  void ResizeValue(std::size_t size);
  // Keeps a copy of the value for cancelling changes.
  void SnapshotValue();
  // Puts the snapshot back as the value and clears modified.
  void RestoreSnapshot();

 private:
  TBlobFile& file_;
  TCursorLink* cursor_;
  bool modified_ = false;
  std::int32_t record_number_;
  std::uint16_t field_number_;
  std::int32_t first_block_;
  std::vector<std::uint8_t> value_;
  std::vector<std::uint8_t> snapshot_;
  std::int32_t open_count_ = 0;
  bool release_after_commit_ = false;
};

}  // namespace tarn
