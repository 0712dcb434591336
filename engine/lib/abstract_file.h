// The shared file objects behind the file handlers: one TAbstractFile per
// distinct path and kind in the process, owned by the file registry
// (file_list.h). Every handler that names the path shares it, so one OS
// descriptor serves all sessions of the process.
//
//  - TPhysicalFile: a file on disk behind one descriptor. Reads, writes and
//    seeks use one position shared by all openers (the opener id is
//    ignored), so a caller that seeks and then transfers brackets the pair
//    with Enter/Leave (TFileHandler::EnterFile, TFileGuard).
//  - TMemoryFile: a file held in process memory (the in-memory database).
//    Each opener has its own position.
//
// Results: operations that hand out an opener id answer it (>= 1) or a
// FileError, the negated engine code (-TARN_OSENOENT, -TARN_OSEACCES, ...).
// Read and Write answer the byte count or -1; the OS error of a failure is
// recorded with SetLastOsError.
//
// Byte-range locks (LockRange/UnlockRange) never wait. A lock fails when any
// byte of the range is already locked, by another process or inside this
// one (also by the same opener); the file keeps its own table of held ranges
// for the second case. An unlock must name exactly a held range.
//
// Thread rules: every operation takes the file's re-entrant critical
// section. The registry calls into a file while holding its own critical
// section, never the other way round (lock order: registry, then file).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/lib/os_file.h"

namespace tarn {

// Seek origins.
inline constexpr int kSeekBegin = 0;
inline constexpr int kSeekCurrent = 1;
inline constexpr int kSeekEnd = 2;

class TAbstractFile {
 public:
  struct THeldRange {
    std::int64_t first_byte;
    std::int64_t last_byte;
    std::int64_t length;
  };
  struct TOpener {
    std::int32_t opener_id;
    std::int64_t position;  // memory files only
  };

  explicit TAbstractFile(std::string path);
  virtual ~TAbstractFile() = default;
  TAbstractFile(const TAbstractFile&) = delete;
  TAbstractFile& operator=(const TAbstractFile&) = delete;

  virtual bool IsMemoryFile() const noexcept = 0;

  // Index of the opener record of `opener_id`, or -1 (also when nobody has
  // the file open).
  virtual std::int32_t FindOpener(std::int32_t opener_id) const;
  // The file's size in bytes (-1 when the OS cannot tell).
  virtual std::int64_t GetSize();
  // Creates (or empties) the file and registers an opener: the opener id or
  // a FileError.
  virtual std::int32_t CreateFile() = 0;
  // Opens the file when nobody has it open, then registers an opener: the
  // opener id or a FileError.
  virtual std::int32_t OpenFile();
  // Removes the opener; false when `opener_id` is not an opener of the file.
  virtual bool CloseFile(std::int32_t opener_id);
  // Moves or deletes the (closed) file: 0 or a FileError.
  virtual std::int32_t RenameFile(const std::string& new_path);
  virtual std::int32_t DeleteFile();
  // Transfers at the opener's position and advances it. A write of 0 bytes
  // truncates the file at the position (answer 0). A read at or past the end
  // gives 0 bytes.
  virtual std::int32_t Read(std::int32_t opener_id, void* buffer, std::int32_t count) = 0;
  virtual std::int32_t Write(std::int32_t opener_id, const void* buffer, std::int32_t count) = 0;
  virtual bool Flush();
  // Origin kSeekBegin: position = offset; kSeekCurrent: position + offset;
  // kSeekEnd: size - offset for memory files, size + offset for physical
  // files (the engine only seeks from the end with offset 0). Answers the
  // new position, or -1 (position unchanged) on an unknown opener or origin
  // or a target before the start of the file.
  virtual std::int64_t Seek(std::int32_t opener_id, int origin, std::int64_t offset);
  // Seek(kSeekBegin, offset) and Read in one step of the critical section:
  // the bytes read, leaving the position after them, or -1 (a refused seek
  // leaves the position unchanged).
  virtual std::int32_t ReadAt(std::int32_t opener_id, std::int64_t offset, void* buffer,
                              std::int32_t count);
  // Locks bytes offset .. offset + length - 1. False on a conflict or when
  // length <= 0 or offset < 0.
  virtual bool LockRange(std::int64_t offset, std::int64_t length);
  // Releases the held range with this first byte and length; false if none.
  virtual bool UnlockRange(std::int64_t offset, std::int64_t length);

  // The critical section; re-entrant.
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }

  const std::string& Path() const noexcept { return path_; }
  void SetPath(std::string path) { path_ = std::move(path); }
  bool Exclusive() const noexcept { return exclusive_; }
  void SetExclusive(bool value) noexcept { exclusive_ = value; }
  bool Temporary() const noexcept { return temporary_; }
  void SetTemporary(bool value) noexcept { temporary_ = value; }
  bool ReadOnly() const noexcept { return read_only_; }
  bool ReadOnlyAttribute() const noexcept { return read_only_attribute_; }
  std::int16_t OpenCount() const noexcept { return open_count_; }
  std::int32_t LastOpenerId() const noexcept { return last_opener_id_; }
  std::size_t HeldRangeCount() const noexcept { return held_ranges_.size(); }

 protected:
  // Adds an opener record with a fresh id at position 0; answers the id.
  std::int32_t RegisterOpener();
  // The position of an opener, or null.
  std::int64_t* OpenerPosition(std::int32_t opener_id);
  // The held-range table: true when the range overlaps no held range (and
  // is valid); AddHeldRange records it.
  bool RangeIsFree(std::int64_t offset, std::int64_t length) const;
  void AddHeldRange(std::int64_t offset, std::int64_t length);
  // Index of the held range with this first byte and length, or -1.
  std::int32_t FindHeldRange(std::int64_t offset, std::int64_t length) const;

  mutable std::recursive_mutex mutex_;
  bool exclusive_ = false;
  bool read_only_ = false;
  bool read_only_attribute_ = false;
  bool temporary_ = false;
  std::string path_;
  std::int64_t logical_size_ = 0;  // memory files
  std::vector<THeldRange> held_ranges_;
  std::int16_t open_count_ = 0;
  std::vector<TOpener> openers_;
  std::int32_t last_opener_id_ = 0;
};

// A file in process memory. Its buffer's capacity is always a multiple of
// 4096 bytes; it grows zero-filled and only shrinks when the size drops to
// 0, which releases it.
class TMemoryFile : public TAbstractFile {
 public:
  static constexpr std::int64_t kBufferStep = 4096;

  using TAbstractFile::TAbstractFile;
  bool IsMemoryFile() const noexcept override { return true; }
  std::int32_t CreateFile() override;
  std::int32_t Read(std::int32_t opener_id, void* buffer, std::int32_t count) override;
  std::int32_t Write(std::int32_t opener_id, const void* buffer, std::int32_t count) override;

  std::int64_t Capacity() const noexcept { return static_cast<std::int64_t>(buffer_.size()); }

 private:
  // Sets the logical size, growing or releasing the buffer. Bytes between a
  // smaller new size and the old size are zeroed, so that a later write
  // beyond them never exposes old contents (a gap reads as zeros, as on
  // disk). False when the memory cannot be had.
  bool Resize(std::int64_t size);

  std::vector<unsigned char> buffer_;
};

// A file on disk. Every opener of the process holds, through the one
// descriptor, a read lock on the share byte (offset 2^32 + 16); an exclusive
// opener or a creator holds a write lock on it, so exclusive and shared
// openers of different processes exclude each other (TARN_OSEACCES). A file
// that refuses a read-write open is opened read-only for a shared opener and
// refused (TARN_OSEACCES) to an exclusive one, which could not write-lock
// the share byte through a read-only descriptor.
class TPhysicalFile : public TAbstractFile {
 public:
  // The byte that carries the open-sharing lock, above the 4 GiB lock space.
  static constexpr std::int64_t kShareLockOffset = (std::int64_t{1} << 32) + 16;

  using TAbstractFile::TAbstractFile;
  ~TPhysicalFile() override;

  bool IsMemoryFile() const noexcept override { return false; }
  std::int64_t GetSize() override;
  std::int32_t CreateFile() override;
  std::int32_t OpenFile() override;
  bool CloseFile(std::int32_t opener_id) override;
  std::int32_t RenameFile(const std::string& new_path) override;
  std::int32_t DeleteFile() override;
  std::int32_t Read(std::int32_t opener_id, void* buffer, std::int32_t count) override;
  std::int32_t Write(std::int32_t opener_id, const void* buffer, std::int32_t count) override;
  bool Flush() override;
  std::int64_t Seek(std::int32_t opener_id, int origin, std::int64_t offset) override;
  std::int32_t ReadAt(std::int32_t opener_id, std::int64_t offset, void* buffer,
                      std::int32_t count) override;
  bool LockRange(std::int64_t offset, std::int64_t length) override;
  bool UnlockRange(std::int64_t offset, std::int64_t length) override;

  TOsHandle Handle() const noexcept { return handle_; }

 private:
  // Takes the share lock for the current exclusive flag; on failure closes
  // the descriptor and answers the FileError.
  std::int32_t TakeShareLock();
  void CloseHandle();

  TOsHandle handle_ = kInvalidOsHandle;
  std::int64_t position_ = 0;
};

}  // namespace tarn
