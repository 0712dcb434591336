/*
 * Implements files behind an opener-id interface. The base class keeps a list of openers (an id
 * and a position each), an open count and the byte ranges held locked, all under a recursive mutex
 * so that locked methods can call each other, as ReadAt calls Seek and Read. TMemoryFile keeps its
 * contents in a byte vector that grows in kBufferStep steps, with a logical size and a position
 * per opener. TPhysicalFile wraps one OS handle with a single position shared by all openers: the
 * first open takes a lock on the share byte, and the last close releases the handle and deletes a
 * temporary file. Failures return -1 with the OS error set, or a negated engine code.
 */
#include "engine/lib/abstract_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "engine/lib/engine_error.h"

namespace tarn {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The engine code is negated so that callers returning an id or a count signal failure by sign;
// from_lock is passed through to MapOsError.
std::int32_t FileError(int os_error, bool from_lock = false) {
  return -static_cast<std::int32_t>(MapOsError(os_error, from_lock));
}

// Records the OS error for LastOsError and gives -1, the failure value of Read, Write and Seek.
std::int32_t Refused(int os_error) {
  SetLastOsError(os_error);
  return -1;
}

// The length must be at least one, and offset + length must not overflow; for example, offset
// INT64_MAX with length 1 is refused.
bool ValidRange(std::int64_t offset, std::int64_t length) {
  return offset >= 0 && length > 0 && offset <= std::numeric_limits<std::int64_t>::max() - length;
}

}  // namespace

// ---- TAbstractFile: the in-memory versions -------------------------------

TAbstractFile::TAbstractFile(std::string path) : path_(std::move(path)) {}

// A linear search returning an index into openers_, or -1 for an unknown or already closed id.
std::int32_t TAbstractFile::FindOpener(std::int32_t opener_id) const {
  const Lock lock(mutex_);
  for (std::size_t i = 0; i < openers_.size(); ++i) {
    if (openers_[i].opener_id == opener_id) return static_cast<std::int32_t>(i);
  }
  return -1;
}

std::int64_t TAbstractFile::GetSize() {
  const Lock lock(mutex_);
  return logical_size_;
}

std::int32_t TAbstractFile::OpenFile() {
  const Lock lock(mutex_);
  return RegisterOpener();
}

// An unknown id, or a second close of the same id, returns false and leaves open_count_ unchanged.
bool TAbstractFile::CloseFile(std::int32_t opener_id) {
  const Lock lock(mutex_);
  const std::int32_t index = FindOpener(opener_id);
  if (index < 0) return false;
  openers_.erase(openers_.begin() + index);
  --open_count_;
  return true;
}

// In memory there is nothing on disk, so renaming only changes the path, and delete and flush
// below have nothing to do.
std::int32_t TAbstractFile::RenameFile(const std::string& new_path) {
  const Lock lock(mutex_);
  path_ = new_path;
  return 0;
}

std::int32_t TAbstractFile::DeleteFile() { return 0; }

bool TAbstractFile::Flush() { return true; }

// Each opener moves only its own position, and a target past the logical size is accepted.
// Overflow of the sum or difference is refused with EINVAL rather than wrapping.
std::int64_t TAbstractFile::Seek(std::int32_t opener_id, int origin, std::int64_t offset) {
  const Lock lock(mutex_);
  std::int64_t* position = OpenerPosition(opener_id);
  if (position == nullptr) return Refused(EBADF);
  std::int64_t target = 0;
  switch (origin) {
    case kSeekBegin:
      target = offset;
      break;
    case kSeekCurrent:
      if (__builtin_add_overflow(*position, offset, &target)) return Refused(EINVAL);
      break;
    case kSeekEnd:
      if (__builtin_sub_overflow(logical_size_, offset, &target)) return Refused(EINVAL);
      break;
    default:
      return Refused(EINVAL);
  }
  // As on disk, a position before the start is refused.
  if (target < 0) return Refused(EINVAL);
  *position = target;
  return target;
}

// The lock is held across the seek and the read, so no other thread can move this opener's
// position in between.
std::int32_t TAbstractFile::ReadAt(std::int32_t opener_id, std::int64_t offset, void* buffer,
                                   std::int32_t count) {
  const Lock lock(mutex_);
  if (Seek(opener_id, kSeekBegin, offset) < 0) return -1;
  return Read(opener_id, buffer, count);
}

// Range locks in memory are bookkeeping only: a range overlapping any held range is refused with
// EACCES.
bool TAbstractFile::LockRange(std::int64_t offset, std::int64_t length) {
  const Lock lock(mutex_);
  if (!RangeIsFree(offset, length)) return false;
  AddHeldRange(offset, length);
  return true;
}

// An unlock must name exactly the offset and length of one held range; a sub-range or a union of
// two ranges is not found and gives EINVAL.
bool TAbstractFile::UnlockRange(std::int64_t offset, std::int64_t length) {
  const Lock lock(mutex_);
  const std::int32_t index = FindHeldRange(offset, length);
  if (index < 0) {
    SetLastOsError(EINVAL);
    return false;
  }
  held_ranges_.erase(held_ranges_.begin() + index);
  return true;
}

// Callers hold the lock. Ids come from a counter that only increases, so a closed opener's id is
// never handed out again, and each new opener starts at position 0.
std::int32_t TAbstractFile::RegisterOpener() {
  ++open_count_;
  openers_.push_back({++last_opener_id_, 0});
  return last_opener_id_;
}

// The pointer points into openers_ and is only good until that vector changes, so callers use it
// at once under the lock.
std::int64_t* TAbstractFile::OpenerPosition(std::int32_t opener_id) {
  const std::int32_t index = FindOpener(opener_id);
  return index < 0 ? nullptr : &openers_[static_cast<std::size_t>(index)].position;
}

bool TAbstractFile::RangeIsFree(std::int64_t offset, std::int64_t length) const {
  if (!ValidRange(offset, length)) {
    SetLastOsError(EINVAL);
    return false;
  }
  const std::int64_t last = offset + length - 1;
  for (const THeldRange& held : held_ranges_) {
    const bool holds_new_first = held.first_byte <= offset && offset <= held.last_byte;
    const bool new_holds_first = offset <= held.first_byte && held.first_byte <= last;
    if (holds_new_first || new_holds_first) {
      SetLastOsError(EACCES);
      return false;
    }
  }
  return true;
}

// The last byte is kept for the overlap test, and the length for the exact match in FindHeldRange.
void TAbstractFile::AddHeldRange(std::int64_t offset, std::int64_t length) {
  held_ranges_.push_back({offset, offset + length - 1, length});
}

std::int32_t TAbstractFile::FindHeldRange(std::int64_t offset, std::int64_t length) const {
  for (std::size_t i = 0; i < held_ranges_.size(); ++i) {
    if (held_ranges_[i].first_byte == offset && held_ranges_[i].length == length) {
      return static_cast<std::int32_t>(i);
    }
  }
  return -1;
}

// ---- TMemoryFile ------------------------------------------------------------

std::int32_t TMemoryFile::CreateFile() {
  // Creation is refused while any opener exists. Otherwise the contents are dropped, and swapping
  // with an empty vector releases the memory, which clear() would keep.
  const Lock lock(mutex_);
  if (open_count_ > 0) {
    SetLastOsError(EACCES);
    return -TARN_OSEACCES;
  }
  exclusive_ = true;
  std::vector<unsigned char>().swap(buffer_);
  logical_size_ = 0;
  read_only_ = false;
  read_only_attribute_ = false;
  return RegisterOpener();
}

// Callers hold the lock. Bytes past the logical size are always zero: shrinking zeroes them, and
// growing within capacity only moves logical_size_. Growing beyond capacity rounds up to a
// multiple of kBufferStep, so a size of 1 gets exactly kBufferStep bytes.
bool TMemoryFile::Resize(std::int64_t size) {
  if (size <= 0) {
    std::vector<unsigned char>().swap(buffer_);
    logical_size_ = 0;
    return true;
  }
  if (size < logical_size_) {
    std::fill(buffer_.begin() + size, buffer_.begin() + logical_size_, 0);
  } else if (size > Capacity()) {
    // Keeps the rounding addition below from overflowing.
    if (size > std::numeric_limits<std::int64_t>::max() - kBufferStep) return false;
    const std::int64_t capacity = (size + kBufferStep - 1) / kBufferStep * kBufferStep;
    // Checked before the cast to size_t, so an oversized request fails instead of being truncated.
    if (static_cast<std::uint64_t>(capacity) > buffer_.max_size()) return false;
    try {
      buffer_.resize(static_cast<std::size_t>(capacity), 0);
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
  }
  logical_size_ = size;
  return true;
}

std::int32_t TMemoryFile::Read(std::int32_t opener_id, void* buffer, std::int32_t count) {
  const Lock lock(mutex_);
  std::int64_t* position = OpenerPosition(opener_id);
  if (position == nullptr) return Refused(EBADF);
  if (count < 0) return Refused(EINVAL);
  // A position at or past the end reads nothing, which signals end of file.
  if (*position < 0 || *position >= logical_size_) return 0;
  // The count is clipped to the bytes left: with size 100, position 90 and count 50, 10 bytes are
  // copied and the position becomes 100.
  const auto n =
      static_cast<std::int32_t>(std::min<std::int64_t>(count, logical_size_ - *position));
  if (n > 0) std::memcpy(buffer, buffer_.data() + *position, static_cast<std::size_t>(n));
  *position += n;
  return n;
}

std::int32_t TMemoryFile::Write(std::int32_t opener_id, const void* buffer, std::int32_t count) {
  const Lock lock(mutex_);
  std::int64_t* position = OpenerPosition(opener_id);
  if (position == nullptr) return Refused(EBADF);
  // A negative position would address memory before the buffer.
  if (count < 0 || *position < 0) return Refused(EINVAL);
  // A zero-byte write sets the file's size to the current position, shrinking or extending it,
  // just as the physical Write truncates there.
  if (count == 0) return Resize(*position) ? 0 : Refused(ENOMEM);
  // Refused when position + count would overflow.
  if (*position > std::numeric_limits<std::int64_t>::max() - count) return Refused(EFBIG);
  const std::int64_t end = *position + count;
  // A gap between the old end and the position reads as zeros: bytes past
  // the logical size are always zero (see Resize).
  if (end > logical_size_ && !Resize(end)) return Refused(ENOMEM);
  std::memcpy(buffer_.data() + *position, buffer, static_cast<std::size_t>(count));
  *position = end;
  return count;
}

// ---- TPhysicalFile ----------------------------------------------------------

TPhysicalFile::~TPhysicalFile() {
  // A temporary file still open when the registry goes away (process end)
  // is deleted like at its last close.
  if (handle_ != kInvalidOsHandle && temporary_) (void)OsDeleteFile(path_);
  // Closing a handle here leaves no openers to release their range locks.
  CloseHandle();
}

void TPhysicalFile::CloseHandle() {
  if (handle_ == kInvalidOsHandle) return;
  (void)OsCloseFile(handle_);
  handle_ = kInvalidOsHandle;
  // The held-range list belongs to this handle, so it is emptied with it; otherwise stale ranges
  // would block or be unlocked later.
  held_ranges_.clear();
}

// An exclusive opener takes a write lock on the share byte and a shared opener takes a read lock,
// so shared openers can coexist but not with an exclusive one. On failure, the lock's error is
// saved and restored around CloseHandle.
std::int32_t TPhysicalFile::TakeShareLock() {
  const TOsLockKind kind = exclusive_ ? TOsLockKind::kWrite : TOsLockKind::kRead;
  if (OsLockRange(handle_, kShareLockOffset, 1, kind)) return 0;
  const int error = LastOsError();
  CloseHandle();
  SetLastOsError(error);
  return FileError(error, /*from_lock=*/true);
}

// Reports the size on disk rather than logical_size_, and returns -1 with EBADF when no handle is
// open.
std::int64_t TPhysicalFile::GetSize() {
  const Lock lock(mutex_);
  if (handle_ == kInvalidOsHandle) return Refused(EBADF);
  return OsFileSize(handle_);
}

// Only the first opener touches the OS; later openers share its handle, mode and position.
// read_only_attribute_ records that the file's mode is read-only, while read_only_ alone can also
// come from the read-only fallback below.
std::int32_t TPhysicalFile::OpenFile() {
  const Lock lock(mutex_);
  if (open_count_ == 0) {
    read_only_ = false;
    read_only_attribute_ = false;
    const std::optional<TOsFileAttributes> attributes = OsFileAttributes(path_);
    if (!attributes) return FileError(LastOsError());
    if (attributes->directory) {
      SetLastOsError(EISDIR);
      return FileError(EISDIR);
    }
    if (attributes->read_only) {
      read_only_ = true;
      read_only_attribute_ = true;
    }
    handle_ = OsOpenFile(path_, read_only_ ? TOsAccess::kRead : TOsAccess::kReadWrite);
    if (handle_ == kInvalidOsHandle) {
      if (read_only_) return FileError(LastOsError());
      // An exclusive opener keeps others out by a write lock on the share
      // byte, which a read-only handle cannot take: a read lock there would
      // let another process open the file shared and write to it.
      if (exclusive_) {
        SetLastOsError(EACCES);
        return FileError(EACCES);
      }
      handle_ = OsOpenFile(path_, TOsAccess::kRead);
      if (handle_ == kInvalidOsHandle) return FileError(LastOsError());
      read_only_ = true;
    }
    if (const std::int32_t error = TakeShareLock(); error != 0) return error;
    // A new handle starts at position 0.
    position_ = 0;
  }
  return RegisterOpener();
}

std::int32_t TPhysicalFile::CreateFile() {
  const Lock lock(mutex_);
  if (open_count_ > 0) {
    SetLastOsError(EACCES);
    return -TARN_OSEACCES;
  }
  exclusive_ = true;
  // A file whose mode forbids writing is not overwritten, also not by root.
  if (const auto attributes = OsFileAttributes(path_);
      attributes && attributes->read_only && !attributes->directory) {
    SetLastOsError(EACCES);
    return FileError(EACCES);
  }
  handle_ = OsCreateFile(path_);
  if (handle_ == kInvalidOsHandle) return FileError(LastOsError());
  // Lock before truncating: the file may be open in another process.
  if (const std::int32_t error = TakeShareLock(); error != 0) return error;
  // Truncation fails only after the share lock is taken, so the handle is closed and the truncate
  // error is restored.
  if (!OsTruncate(handle_, 0)) {
    const int error = LastOsError();
    CloseHandle();
    SetLastOsError(error);
    return FileError(error);
  }
  read_only_ = false;
  read_only_attribute_ = false;
  position_ = 0;
  logical_size_ = 0;
  return RegisterOpener();
}

bool TPhysicalFile::CloseFile(std::int32_t opener_id) {
  const Lock lock(mutex_);
  if (!TAbstractFile::CloseFile(opener_id)) return false;
  if (open_count_ == 0) {
    // A temporary file is deleted at its last close, before the handle is closed.
    if (temporary_) (void)OsDeleteFile(path_);
    CloseHandle();
  }
  return true;
}

std::int32_t TPhysicalFile::RenameFile(const std::string& new_path) {
  const Lock lock(mutex_);
  if (!OsRenameFile(path_, new_path)) return FileError(LastOsError());
  path_ = new_path;
  return 0;
}

std::int32_t TPhysicalFile::DeleteFile() {
  const Lock lock(mutex_);
  if (!OsDeleteFile(path_)) return FileError(LastOsError());
  return 0;
}

std::int32_t TPhysicalFile::Read(std::int32_t /*opener_id*/, void* buffer, std::int32_t count) {
  const Lock lock(mutex_);
  if (handle_ == kInvalidOsHandle) return Refused(EBADF);
  // The opener id is ignored: all openers move the one position_, and a failed OsRead leaves that
  // position where it was.
  const std::int32_t n = OsRead(handle_, buffer, count, position_);
  if (n > 0) position_ += n;
  return n;
}

std::int32_t TPhysicalFile::Write(std::int32_t /*opener_id*/, const void* buffer,
                                  std::int32_t count) {
  const Lock lock(mutex_);
  if (handle_ == kInvalidOsHandle) return Refused(EBADF);
  // A zero-byte write truncates the file at the position, matching the in-memory Write.
  if (count == 0) return OsTruncate(handle_, position_) ? 0 : -1;
  const std::int32_t n = OsWrite(handle_, buffer, count, position_);
  if (n > 0) position_ += n;
  return n;
}

bool TPhysicalFile::Flush() {
  const Lock lock(mutex_);
  if (handle_ == kInvalidOsHandle) {
    SetLastOsError(EBADF);
    return false;
  }
  return OsFlush(handle_);
}

std::int64_t TPhysicalFile::Seek(std::int32_t /*opener_id*/, int origin, std::int64_t offset) {
  const Lock lock(mutex_);
  if (handle_ == kInvalidOsHandle) return Refused(EBADF);
  std::int64_t base = 0;
  switch (origin) {
    case kSeekBegin:
      break;
    case kSeekCurrent:
      base = position_;
      break;
    case kSeekEnd:
      base = OsFileSize(handle_);
      if (base < 0) return -1;
      break;
    default:
      return Refused(EINVAL);
  }
  std::int64_t target = 0;
  // The target is the chosen base plus the offset; an overflow or a negative result is refused
  // with EINVAL and leaves the position unchanged.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return Refused(EINVAL);
  position_ = target;
  return target;
}

std::int32_t TPhysicalFile::ReadAt(std::int32_t /*opener_id*/, std::int64_t offset, void* buffer,
                                   std::int32_t count) {
  // One turn of the critical section instead of three (a guard, the seek,
  // the read) for every read of a record run, a page or a block run.
  const Lock lock(mutex_);
  if (handle_ == kInvalidOsHandle) return Refused(EBADF);
  // A negative offset is refused before the position is touched.
  if (offset < 0) return Refused(EINVAL);
  position_ = offset;
  const std::int32_t n = OsRead(handle_, buffer, count, position_);
  if (n > 0) position_ += n;
  return n;
}

bool TPhysicalFile::LockRange(std::int64_t offset, std::int64_t length) {
  const Lock lock(mutex_);
  if (handle_ == kInvalidOsHandle) {
    SetLastOsError(EBADF);
    return false;
  }
  if (!RangeIsFree(offset, length)) return false;
  // The share byte's lock belongs to the open itself; a range lock over it
  // would replace it, and its unlock would drop it.
  if (offset <= kShareLockOffset && kShareLockOffset <= offset + length - 1) {
    SetLastOsError(EINVAL);
    return false;
  }
  // Overlaps with this object's own ranges were refused above without asking the OS; the OS lock
  // is what keeps out other handles. A refused OS lock records nothing.
  if (!OsLockRange(handle_, offset, length, TOsLockKind::kWrite)) return false;
  AddHeldRange(offset, length);
  return true;
}

bool TPhysicalFile::UnlockRange(std::int64_t offset, std::int64_t length) {
  const Lock lock(mutex_);
  const std::int32_t index = FindHeldRange(offset, length);
  if (index < 0 || handle_ == kInvalidOsHandle) {
    SetLastOsError(index < 0 ? EINVAL : EBADF);
    return false;
  }
  // The record is removed only after the OS unlock succeeds, so a failed unlock can be retried.
  if (!OsUnlockRange(handle_, offset, length)) return false;
  held_ranges_.erase(held_ranges_.begin() + index);
  return true;
}

}  // namespace tarn
