// A cached record of a data file (TRecord) and the pool of spare records
// (TRecordStack).
//
// A record holds the R-byte image of one slot (see data_file_format.h):
// byte 0 the deleted flag, bytes 1..4 the record's own number (live) or the
// next free slot (deleted), bytes 5..8 the auto-increment value, then the
// field slots. The record size comes from the owning data file each time the
// record is recycled; the buffer keeps its capacity (64-byte steps).
//
// A record made by Make has its image buffer in the same allocation, right
// after the object: one allocation per cached record instead of two. An
// image that outgrows that buffer (a record size raised after the record
// was made) moves to a buffer of its own.
//
// Every setter marks the record dirty; the data file writes dirty records
// back (TDataFile::FlushRecords) unless they are pinned.
//
// Ownership: records belong to their data file's cache or pool; callers get
// pinned pointers from TDataFile::GetRecord / AllocateRecord and hand them
// back with TDataFile::ReleaseRecord. Thread rules: those of the data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/buffer_cache.h"

namespace tarn {

class TDataFile;

class TRecord : public TCacheItem {
 public:
  // A record with an image buffer of `capacity` bytes in its own allocation.
  static std::unique_ptr<TRecord> Make(TDataFile& owner, std::size_t capacity);
  // Frees what Make allocated (or a plain new made), whatever its size.
  static void operator delete(void* memory) noexcept { ::operator delete(memory); }

  TRecord(const TRecord&) = delete;
  TRecord& operator=(const TRecord&) = delete;

  std::int32_t Number() const noexcept { return number; }
  std::size_t Size() const noexcept { return size_; }
  const std::uint8_t* Image() const noexcept { return image_; }

  bool Deleted() const noexcept;
  void SetDeleted(bool deleted) noexcept;
  // The next free slot of a deleted record; 0 for a live one.
  std::int32_t Link() const noexcept;
  void SetLink(std::int32_t link) noexcept;
  std::int32_t AutoInc() const noexcept;
  void SetAutoInc(std::int32_t value) noexcept;
  // Copies the field area (record bytes 9..R-1) from `fields`.
  void CopyFields(const std::uint8_t* fields) noexcept;

  // Takes a new number; a live image gets it in its link bytes.
  void Renumber(std::int32_t new_number) noexcept;
  // Zero-fills the image at the owner's record size, optionally assigns the
  // next auto-increment value (TDataFile::NextAutoInc), writes the own number
  // into the link bytes and clears dirty.
  void Clear(bool assign_auto_inc);
  // Renumbers and clears, unpinned: what the cache does to a reused record.
  void Recycle(std::int32_t new_number);

  // Loads the slot's file bytes (R of them): unscrambled when the owner is
  // encrypted; a live record gets its own number forced into the link
  // bytes. Leaves the record clean.
  void LoadFromFile(const std::uint8_t* bytes);
  // Stores the image as file bytes (R of them), scrambled as its own run
  // when the owner is encrypted. Does not touch the dirty flag.
  void StoreToFile(std::uint8_t* bytes) const;

  // Whether the image equals `other` (R bytes).
  bool SameImage(const std::uint8_t* other) const noexcept;

 private:
  TRecord(TDataFile& owner, std::uint8_t* inline_image, std::size_t capacity) noexcept
      : owner_(owner), image_(inline_image), capacity_(capacity) {}
  void Resize(std::size_t size);

  TDataFile& owner_;
  std::size_t size_ = 0;
  std::uint8_t* image_;              // the inline buffer or grown_'s bytes
  std::size_t capacity_;             // bytes at image_, in 64-byte steps
  std::vector<std::uint8_t> grown_;  // used once the image outgrows the inline buffer
};

// Spare records of one data file: up to 64 are kept for reuse.
class TRecordStack : public TItemPool<TRecord> {
 public:
  static constexpr std::size_t kSpareLimit = 64;
  explicit TRecordStack(TDataFile& owner)
      : TItemPool<TRecord>(kSpareLimit, [&owner] { return MakeRecord(owner); }) {}

 private:
  static std::unique_ptr<TRecord> MakeRecord(TDataFile& owner);
};

}  // namespace tarn
