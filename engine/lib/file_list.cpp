/*
 * Keeps one list of shared file objects, found by kind (memory or physical) and a path key, and
 * applies the in-process sharing rules before calling into the file objects. Each public operation
 * takes the recursive registry mutex, turns the path into a key with KeyOf, looks it up with Find,
 * and only then adds, opens, renames, deletes or drops entries. files_ owns the entries, so the
 * TAbstractFile pointers handed out stay valid until Close or Delete erases them. CopyOut and
 * CopyIn call Create or Open and then Close while already holding the mutex, which works because
 * it is recursive.
 */
#include "engine/lib/file_list.h"

#include <algorithm>
#include <cerrno>

#include "engine/lib/engine_error.h"
#include "engine/lib/path_utils.h"

namespace tarn {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr std::int32_t kNotFound = -static_cast<std::int32_t>(TARN_OSENOENT);
constexpr std::int32_t kAccessDenied = -static_cast<std::int32_t>(TARN_OSEACCES);

// Bundles a code with the file's read-only flags; file must not be null, so paths that end with no
// entry return a bare code instead.
TFileOpenResult WithFlags(std::int32_t code, TAbstractFile* file) {
  return {code, file, file->ReadOnly(), file->ReadOnlyAttribute()};
}

// Holds a file's critical section for a scope.
class TFileSection {
 public:
  // Enter and Leave pair up on every exit path, including the early returns in CopyContents;
  // copying is deleted so Leave runs once.
  explicit TFileSection(TAbstractFile* file) : file_(file) { file_->Enter(); }
  ~TFileSection() { file_->Leave(); }
  TFileSection(const TFileSection&) = delete;
  TFileSection& operator=(const TFileSection&) = delete;

 private:
  TAbstractFile* file_;
};

}  // namespace

TFileList::~TFileList() = default;

// Memory keys are only trimmed and separator-normalized, while physical keys are resolved against
// the disk, so the same text can give different keys for the two kinds.
std::string TFileList::KeyOf(std::string_view path, bool in_memory) {
  return in_memory ? NormalizeSeparators(TrimBlanks(path)) : ResolveTablePath(path);
}

TAbstractFile* TFileList::Find(const std::string& key, bool in_memory) const {
  for (const auto& file : files_) {
    // Entries of the other kind are skipped, so a memory file and a physical file may share a key.
    if (file->IsMemoryFile() != in_memory) continue;
    if (in_memory ? SameTextIgnoringCase(file->Path(), key) : file->Path() == key) {
      return file.get();
    }
  }
  return nullptr;
}

// The entry is heap-allocated, so its pointer stays valid when files_ grows and moves its
// unique_ptrs.
TAbstractFile* TFileList::Add(const std::string& key, bool in_memory) {
  std::unique_ptr<TAbstractFile> file;
  if (in_memory) {
    file = std::make_unique<TMemoryFile>(key);
  } else {
    file = std::make_unique<TPhysicalFile>(key);
  }
  files_.push_back(std::move(file));
  return files_.back().get();
}

void TFileList::Remove(TAbstractFile* file) {
  const auto it = std::find_if(files_.begin(), files_.end(),
                               [file](const auto& entry) { return entry.get() == file; });
  if (it != files_.end()) files_.erase(it);
}

TFileOpenResult TFileList::Create(std::string_view path, bool in_memory, bool temporary) {
  const Lock lock(mutex_);
  const std::string key = KeyOf(path, in_memory);
  TAbstractFile* file = Find(key, in_memory);
  if (file != nullptr && file->OpenCount() > 0) {
    SetLastOsError(EACCES);
    return {kAccessDenied};
  }
  if (file == nullptr) file = Add(key, in_memory);
  // The creator always holds the file exclusively, so any Open of it fails with access denied
  // until the creator closes it.
  file->SetExclusive(true);
  file->SetTemporary(temporary);
  return WithFlags(file->CreateFile(), file);
}

TFileOpenResult TFileList::Open(std::string_view path, bool in_memory, bool temporary,
                                bool exclusive) {
  const Lock lock(mutex_);
  const std::string key = KeyOf(path, in_memory);
  TAbstractFile* file = Find(key, in_memory);
  if (file != nullptr && file->OpenCount() > 0) {
    // Sharing needs both sides non-exclusive: an exclusive holder or an exclusive request gives
    // access denied, returned with the file's flags.
    if (file->Exclusive() || exclusive) {
      SetLastOsError(EACCES);
      return WithFlags(kAccessDenied, file);
    }
    return WithFlags(file->OpenFile(), file);
  }
  const bool added = file == nullptr;
  if (added) {
    // A memory file comes into being only through Create, so opening a missing one fails without
    // adding an entry.
    if (in_memory) {
      SetLastOsError(ENOENT);
      return {kNotFound};
    }
    file = Add(key, in_memory);
  }
  // Reached for a new physical entry or for an entry with no openers, such as a memory file kept
  // after its last close; the new mode replaces the old one.
  file->SetExclusive(exclusive);
  file->SetTemporary(temporary);
  const std::int32_t code = file->OpenFile();
  if (code < 0 && added) {
    // A path that could not be opened (most often a missing file) leaves no
    // entry behind.
    const int error = LastOsError();
    Remove(file);
    SetLastOsError(error);
    return {code};
  }
  return WithFlags(code, file);
}

std::int32_t TFileList::Close(TAbstractFile* file, bool in_memory, std::int32_t opener_id) {
  const Lock lock(mutex_);
  const auto it = std::find_if(files_.begin(), files_.end(),
                               [file](const auto& entry) { return entry.get() == file; });
  // The pointer is dereferenced only after it is found in files_; an unknown pointer, the wrong
  // kind, a file with no openers or an id that CloseFile rejects all give the not-found code.
  if (it == files_.end() || file->IsMemoryFile() != in_memory || file->OpenCount() <= 0 ||
      !file->CloseFile(opener_id)) {
    return kNotFound;
  }
  if (file->OpenCount() > 0) return 0;
  // Only at the last close: a physical entry or a temporary memory file is dropped, while a plain
  // memory file stays registered so its contents survive for a later Open.
  if (!in_memory || file->Temporary()) files_.erase(it);
  return 0;
}

std::int32_t TFileList::Rename(std::string_view path, bool in_memory, std::string_view new_path) {
  const Lock lock(mutex_);
  const std::string key = KeyOf(path, in_memory);
  const std::string new_key = KeyOf(new_path, in_memory);
  TAbstractFile* file = Find(key, in_memory);
  if (file != nullptr && file->OpenCount() > 0) {
    SetLastOsError(EACCES);
    return kAccessDenied;
  }
  if (in_memory) {
    if (file == nullptr) {
      SetLastOsError(ENOENT);
      return kNotFound;
    }
    // Like a move on disk, never replace (or shadow) another memory file.
    if (TAbstractFile* other = Find(new_key, true); other != nullptr && other != file) {
      SetLastOsError(EEXIST);
      return -static_cast<std::int32_t>(TARN_OSUNKNOWN);
    }
    return file->RenameFile(new_key);
  }
  if (file != nullptr) return file->RenameFile(new_key);
  // With no entry, a local physical file object renames on disk without registering anything.
  TPhysicalFile on_disk(key);
  return on_disk.RenameFile(new_key);
}

std::int32_t TFileList::Delete(std::string_view path, bool in_memory) {
  const Lock lock(mutex_);
  const std::string key = KeyOf(path, in_memory);
  TAbstractFile* file = Find(key, in_memory);
  if (file != nullptr && file->OpenCount() > 0) {
    SetLastOsError(EACCES);
    return kAccessDenied;
  }
  if (file == nullptr) {
    if (in_memory) {
      SetLastOsError(ENOENT);
      return kNotFound;
    }
    TPhysicalFile on_disk(key);
    return on_disk.DeleteFile();
  }
  const std::int32_t result = file->DeleteFile();
  // On failure the entry stays registered as it was.
  if (result == 0) Remove(file);
  return result;
}

bool TFileList::Exists(std::string_view path, bool in_memory) {
  const Lock lock(mutex_);
  const std::string key = KeyOf(path, in_memory);
  const TAbstractFile* file = Find(key, in_memory);
  if (in_memory) return file != nullptr;
  // A closed physical entry (left by a failed open) says nothing about the
  // disk; only an open one proves the file is there.
  if (file != nullptr && file->OpenCount() > 0) return true;
  return OsFileExists(key);
}

std::int32_t TFileList::CopyContents(TAbstractFile* source, std::int32_t source_id,
                                     TAbstractFile* destination, std::int32_t destination_id) {
  const TFileSection source_section(source);
  const TFileSection destination_section(destination);
  // A failing seek on either side is reported as a read error; both files start at offset 0.
  if (source->Seek(source_id, kSeekEnd, 0) < 0 || source->Seek(source_id, kSeekBegin, 0) < 0 ||
      destination->Seek(destination_id, kSeekBegin, 0) < 0) {
    return -static_cast<std::int32_t>(TARN_READERR);
  }
  std::vector<unsigned char> buffer(kCopyBufferSize);
  for (;;) {
    const std::int32_t n = source->Read(source_id, buffer.data(), kCopyBufferSize);
    if (n < 0) return -static_cast<std::int32_t>(TARN_READERR);
    if (n > 0 && destination->Write(destination_id, buffer.data(), n) != n) {
      return -static_cast<std::int32_t>(TARN_WRITEERR);
    }
    // A short read ends the copy: 150000 bytes read as 65536, 65536, then 18928; exactly 131072
    // bytes needs one more read that returns 0.
    if (n < kCopyBufferSize) return 0;
  }
}

std::int32_t TFileList::CopyOut(TAbstractFile* source, std::int32_t opener_id,
                                std::string_view destination, bool in_memory) {
  const Lock lock(mutex_);
  // Create's code is the new opener id; the close always runs, and a copy error takes precedence
  // over its result.
  const TFileOpenResult created = Create(destination, in_memory, false);
  if (created.code < 0) return created.code;
  const std::int32_t result = CopyContents(source, opener_id, created.file, created.code);
  const std::int32_t closed = Close(created.file, in_memory, created.code);
  return result != 0 ? result : closed;
}

std::int32_t TFileList::CopyIn(TAbstractFile* destination, std::int32_t opener_id,
                               std::string_view source, bool in_memory) {
  const Lock lock(mutex_);
  // Opened exclusively, so this fails with access denied when the source is open anywhere in the
  // process.
  const TFileOpenResult opened = Open(source, in_memory, false, true);
  if (opened.code < 0) return opened.code;
  const std::int32_t result = CopyContents(opened.file, opened.code, destination, opener_id);
  const std::int32_t closed = Close(opened.file, in_memory, opened.code);
  return result != 0 ? result : closed;
}

std::size_t TFileList::Count() const {
  const Lock lock(mutex_);
  return files_.size();
}

TFileList& FileList() {
  static TFileList list;
  return list;
}

}  // namespace tarn
