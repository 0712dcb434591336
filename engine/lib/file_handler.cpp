/*
 * Implements TFileHandler over the process-wide file registry FileList(). Registry operations
 * return a negative code on failure, which RaiseFileError raises with the file name as context; a
 * non-negative open or create result becomes the opener id used by every later read, write and
 * close. Reads either go straight to the shared file or pass through the overlay path, which lays
 * the overlay pieces over the file's bytes. Writes are first announced to the optional observer,
 * and known_size_ tracks their effect until something forgets it. The open_ flag guards every file
 * access.
 */
#include "engine/lib/file_handler.h"

#include <algorithm>
#include <cstring>

#include "engine/lib/engine_error.h"
#include "engine/lib/file_list.h"
#include "engine/lib/path_utils.h"

namespace tarn {

TFileHandler::TFileHandler(std::string_view file_name, bool in_memory, bool exclusive,
                           bool temporary)
    : in_memory_(in_memory),
      file_name_(NormalizeSeparators(file_name)),
      exclusive_(exclusive),
      temporary_(temporary) {}

// Destruction goes through the noexcept CloseHandler, so destroying a handler never raises.
TFileHandler::~TFileHandler() { CloseHandler(); }

void TFileHandler::SetFileName(std::string_view file_name) {
  file_name_ = NormalizeSeparators(file_name);
}

// The cast negates the registry result, so -11013 becomes code 11013.
void TFileHandler::RaiseFileError(std::int32_t file_error) const {
  RaiseEngineError(static_cast<TErrorCode>(-file_error), file_name_);
}

void TFileHandler::Open() {
  if (open_) return;
  // Registry locks are taken here, which is why Open must not run inside an EnterFile bracket.
  const TFileOpenResult result = FileList().Open(file_name_, in_memory_, temporary_, exclusive_);
  if (result.code < 0) {
    // A missing file (or a directory of that name) is reported as missing,
    // whatever the failed open said; asked only after a failure, so that
    // an open costs no extra look-ups of the path.
    if (!Exists()) RaiseEngineError(TARN_OSENOENT, file_name_);
    // Otherwise the registry's own negated code is raised; the function does not return after
    // either raise.
    RaiseFileError(result.code);
  }
  file_ = result.file;
  // The non-negative result code doubles as this opener's id in the registry.
  opener_id_ = result.code;
  // Another opener may have changed the file since this handler last measured it, so the size is
  // forgotten.
  known_size_ = -1;
  read_only_ = result.read_only;
  read_only_attribute_ = result.read_only_attribute;
  open_ = true;
}

void TFileHandler::CloseHandler() noexcept {
  // Only a handler that holds a positive opener id calls the registry; closing a closed handler
  // just resets the state.
  if (opener_id_ > 0) (void)FileList().Close(file_, in_memory_, opener_id_);
  file_ = nullptr;
  opener_id_ = 0;
  open_ = false;
  known_size_ = -1;
}

void TFileHandler::Close() { CloseHandler(); }

void TFileHandler::CreateFile() {
  const TFileOpenResult result = FileList().Create(file_name_, in_memory_, temporary_);
  if (result.code < 0) RaiseFileError(result.code);
  file_ = result.file;
  opener_id_ = result.code;
  known_size_ = -1;
  read_only_ = false;
  read_only_attribute_ = false;
  open_ = true;
}

void TFileHandler::DeleteFile() {
  const std::int32_t result = FileList().Delete(file_name_, in_memory_);
  if (result < 0) RaiseFileError(result);
}

void TFileHandler::RenameFile(std::string_view new_path) {
  const std::int32_t result = FileList().Rename(file_name_, in_memory_, new_path);
  if (result < 0) RaiseFileError(result);
  // The name changes only after a successful rename, since RaiseFileError does not return.
  file_name_ = NormalizeSeparators(new_path);
}

void TFileHandler::CopyToFile(std::string_view path) {
  if (!open_) RaiseEngineError(TARN_READERR, file_name_);
  const std::int32_t result = FileList().CopyOut(file_, opener_id_, path, in_memory_);
  if (result < 0) RaiseFileError(result);
}

void TFileHandler::CopyFromFile(std::string_view path) {
  if (!open_) RaiseEngineError(TARN_WRITEERR, file_name_);
  // The size is forgotten before the copy, because the content may change even if the copy then
  // fails.
  known_size_ = -1;
  const std::int32_t result = FileList().CopyIn(file_, opener_id_, path, in_memory_);
  if (result < 0) RaiseFileError(result);
}

std::int32_t TFileHandler::ReadBuffer(void* buffer, std::int32_t count, bool allow_short) {
  if (!open_) RaiseEngineError(TARN_READERR, file_name_);
  const std::int32_t n =
      HasOverlay() ? ReadWithOverlay(buffer, count) : file_->Read(opener_id_, buffer, count);
  if (n < 0 || (n < count && !allow_short)) RaiseEngineError(TARN_READERR, file_name_);
  return n;
}

std::int32_t TFileHandler::ReadAt(std::int64_t offset, void* buffer, std::int32_t count,
                                  bool allow_short) {
  if (!open_) RaiseEngineError(TARN_READERR, file_name_);
  if (HasOverlay() || offset < 0) {
    // The overlay works from the position; a negative offset raises the
    // seek's own error.
    TFileGuard guard(*this);
    Seek(kSeekBegin, offset);
    return ReadBuffer(buffer, count, allow_short);
  }
  // A positioned read does not move the shared position, so no guard is needed.
  const std::int32_t n = file_->ReadAt(opener_id_, offset, buffer, count);
  if (n < 0 || (n < count && !allow_short)) RaiseEngineError(TARN_READERR, file_name_);
  return n;
}

std::int32_t TFileHandler::ReadWithOverlay(void* buffer, std::int32_t count) {
  const std::int64_t position = Seek(kSeekCurrent, 0);
  // With position 90, count 20 and overlay length 100, wanted becomes 10; at position 120 it
  // becomes 0, and no file read happens.
  std::int32_t wanted = std::max(count, 0);
  if (overlay_length_ >= 0) {
    wanted =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(overlay_length_ - position, 0, wanted));
  }
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::int32_t n = wanted > 0 ? file_->Read(opener_id_, bytes, wanted) : 0;
  if (n < 0) return n;
  if (n < wanted && overlay_length_ >= 0) {
    // The file was cut below the length it is seen to have: the pieces
    // hold what was there.
    std::memset(bytes + n, 0, static_cast<std::size_t>(wanted - n));
    n = wanted;
  }
  const std::int64_t end = position + n;
  // Start at the last piece beginning at or before the position, because it may reach into the
  // range. With pieces at 0 (10 bytes) and 50, position 5 finds 50, steps back to 0 and copies
  // bytes 5..9.
  auto it = overlay_.upper_bound(position);
  if (it != overlay_.begin()) --it;
  for (; it != overlay_.end() && it->first < end; ++it) {
    const std::int64_t from = std::max(position, it->first);
    const std::int64_t to = std::min(end, it->first + static_cast<std::int64_t>(it->second.size()));
    if (from >= to) continue;
    std::memcpy(bytes + (from - position), it->second.data() + (from - it->first),
                static_cast<std::size_t>(to - from));
  }
  // The position is set explicitly because zero-filled bytes were not read from the file.
  Seek(kSeekBegin, end);
  return n;
}

// Example: with a piece covering [10,30), laying 5 bytes at 15 leaves [10,15) and [20,30) and adds
// [15,20), keeping the pieces disjoint.
void TFileHandler::LayOverBytes(std::int64_t offset, const void* data, std::int32_t count) {
  if (count <= 0 || offset < 0) return;
  const std::int64_t end = offset + count;
  // Cut the pieces that overlap the new one down to their parts outside it.
  auto it = overlay_.upper_bound(offset);
  if (it != overlay_.begin()) --it;
  while (it != overlay_.end() && it->first < end) {
    const std::int64_t first = it->first;
    const std::int64_t last = first + static_cast<std::int64_t>(it->second.size());
    if (last <= offset) {
      ++it;
      continue;
    }
    // The bytes are moved out before the erase invalidates the iterator.
    std::vector<std::uint8_t> old = std::move(it->second);
    it = overlay_.erase(it);
    if (first < offset) {
      overlay_.emplace(first,
                       std::vector<std::uint8_t>(old.begin(), old.begin() + (offset - first)));
    }
    if (last > end) {
      it = overlay_.emplace(end, std::vector<std::uint8_t>(old.begin() + (end - first), old.end()))
               .first;
      // This steps past the tail just added; it starts at `end`, so the loop condition would stop
      // there anyway.
      ++it;
    }
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  overlay_.emplace(offset, std::vector<std::uint8_t>(bytes, bytes + count));
}

void TFileHandler::ClearOverlay() noexcept {
  overlay_.clear();
  overlay_length_ = -1;
}

void TFileHandler::WriteBuffer(const void* buffer, std::int32_t count) {
  if (!open_) RaiseEngineError(TARN_WRITEERR, file_name_);
  // The observer may move the position, so it is restored before the write.
  if (observer_ != nullptr) {
    const std::int64_t position = Seek(kSeekCurrent, 0);
    observer_->BeforeWrite(*this, position, buffer, count);
    Seek(kSeekBegin, position);
  }
  if (file_->Write(opener_id_, buffer, count) < count) {
    // After a short write the file's size is unknown.
    known_size_ = -1;
    if (observer_ != nullptr) observer_->WriteFailed(*this);
    RaiseEngineError(TARN_WRITEERR, file_name_);
  }
  if (known_size_ >= 0) {
    // The position is now the end of what was written, or the cut.
    const std::int64_t end = Seek(kSeekCurrent, 0);
    // With a known size of 1000, writing 100 bytes at 950 gives 1050; a zero-count write at 400
    // cuts the file, so the size becomes 400.
    known_size_ = count == 0 ? end : std::max(known_size_, end);
  }
}

void TFileHandler::WriteGathered(std::span<const TWritePiece> pieces) {
  if (!open_) RaiseEngineError(TARN_WRITEERR, file_name_);
  if (observer_ != nullptr) observer_->BeforeWrites(*this, pieces);
  for (const TWritePiece& piece : pieces) {
    Seek(kSeekBegin, piece.offset);
    if (file_->Write(opener_id_, piece.data, piece.count) < piece.count) {
      known_size_ = -1;
      if (observer_ != nullptr) observer_->WriteFailed(*this);
      RaiseEngineError(TARN_WRITEERR, file_name_);
    }
    // Pieces may come in any order, so the size only grows to the furthest end.
    if (known_size_ >= 0) known_size_ = std::max(known_size_, piece.offset + piece.count);
  }
}

void TFileHandler::FlushToDisk() {
  if (!open_) return;
  if (!file_->Flush()) {
    if (observer_ != nullptr) observer_->WriteFailed(*this);
    RaiseEngineError(TARN_WRITEERR, file_name_);
  }
}

std::int64_t TFileHandler::Seek(int origin, std::int64_t offset) {
  if (!open_) return 0;
  const std::int64_t position = file_->Seek(opener_id_, origin, offset);
  if (position < 0) RaiseEngineError(MapOsError(LastOsError()), file_name_);
  return position;
}

std::int64_t TFileHandler::GetSize() {
  if (!open_) return 0;
  // A set overlay length overrides the real size.
  if (overlay_length_ >= 0) return overlay_length_;
  const std::int64_t size = file_->GetSize();
  if (size < 0) RaiseEngineError(MapOsError(LastOsError()), file_name_);
  return size;
}

std::int64_t TFileHandler::KnownSize() {
  if (!open_) return 0;
  // With an overlay the cache is bypassed, so the overlay length or the real size is answered each
  // time.
  if (HasOverlay()) return GetSize();
  if (known_size_ < 0) known_size_ = GetSize();
  return known_size_;
}

bool TFileHandler::Exists() const { return FileList().Exists(file_name_, in_memory_); }

void TFileHandler::EnterFile() {
  if (file_ != nullptr) file_->Enter();
}

void TFileHandler::LeaveFile() {
  if (file_ != nullptr) file_->Leave();
}

bool TFileHandler::LockRange(std::int64_t offset, std::int64_t length) {
  // The short-circuit keeps a closed handler, whose file_ is null, from being used.
  return open_ && file_->LockRange(offset, length);
}

bool TFileHandler::UnlockRange(std::int64_t offset, std::int64_t length) {
  return open_ && file_->UnlockRange(offset, length);
}

}  // namespace tarn
