// The file registry: the one process-wide TFileList (FileList()) that owns
// every shared file object, finds it by kind and path, and enforces the
// sharing rules between the handlers of this process.
//
// Matching: a memory entry matches a path equal to its own after trimming
// blanks, ignoring ASCII case. A physical path is first resolved on disk
// (ResolveTablePath: an existing file of any letter case in the same
// directory), and the entry's path must equal the resolved path exactly.
//
// Results: 0 or an opener id (>= 1) on success, a FileError (the negated
// engine code) on failure:
//  -TARN_OSENOENT  a memory file that does not exist; Close of a file that
//                  is not open (or of an unknown opener);
//  -TARN_OSEACCES  a sharing conflict inside the process (exclusive against
//                  any other opener), or Create, Rename or Delete of a file
//                  that is open in the process; an exclusive opener in
//                  another process;
//  -negated MapOsError for other OS failures;
//  -TARN_READERR / -TARN_WRITEERR when a copy cannot read or write.
//
// Thread rules: every operation holds the registry's critical section for
// its whole run and calls into shared files while holding it (lock order:
// registry, then file).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lib/abstract_file.h"

namespace tarn {

// What Open and Create hand back.
struct TFileOpenResult {
  std::int32_t code = 0;             // opener id (>= 1) or a FileError (< 0)
  TAbstractFile* file = nullptr;     // the shared file; owned by the registry
  bool read_only = false;            // opened for reading only
  bool read_only_attribute = false;  // the file's mode forbids writing
};

class TFileList {
 public:
  static constexpr std::int32_t kCopyBufferSize = 65536;

  TFileList() = default;
  ~TFileList();
  TFileList(const TFileList&) = delete;
  TFileList& operator=(const TFileList&) = delete;

  // Creates (or empties) the file and opens it exclusively until its creator
  // closes it. -TARN_OSEACCES when the file is open in the process.
  TFileOpenResult Create(std::string_view path, bool in_memory, bool temporary);
  // Opens the file. A second opener of an open entry shares it and gets the
  // next opener id; either side being exclusive gives -TARN_OSEACCES. An
  // entry whose open failed stays registered and is reused.
  TFileOpenResult Open(std::string_view path, bool in_memory, bool temporary, bool exclusive);
  // Removes one opener of this very file object. At the last close a
  // physical file is closed and dropped; a temporary memory file is dropped
  // with its contents; other memory files stay, with their contents.
  std::int32_t Close(TAbstractFile* file, bool in_memory, std::int32_t opener_id);
  // Moves or deletes a file that is not open in the process. Paths without
  // an entry go straight to the disk (memory paths: -TARN_OSENOENT). A move
  // never replaces an existing file.
  std::int32_t Rename(std::string_view path, bool in_memory, std::string_view new_path);
  std::int32_t Delete(std::string_view path, bool in_memory);
  // A memory file exists while it has an entry. A physical file exists when
  // it is open in the process or found on disk (in any letter case).
  bool Exists(std::string_view path, bool in_memory);
  // Copies the whole of `source` (read from offset 0 through its opener)
  // into a new file at `destination` (created, not temporary).
  std::int32_t CopyOut(TAbstractFile* source, std::int32_t opener_id, std::string_view destination,
                       bool in_memory);
  // Copies the file at `source` (opened exclusively) over `destination`
  // from offset 0; the destination is not truncated.
  std::int32_t CopyIn(TAbstractFile* destination, std::int32_t opener_id, std::string_view source,
                      bool in_memory);

  // Number of registered shared files (tests and diagnostics).
  std::size_t Count() const;

 private:
  // The key an entry of the kind is stored and matched under.
  static std::string KeyOf(std::string_view path, bool in_memory);
  TAbstractFile* Find(const std::string& key, bool in_memory) const;
  TAbstractFile* Add(const std::string& key, bool in_memory);
  void Remove(TAbstractFile* file);
  // Copies everything from `source` to `destination` through the two
  // openers, from offset 0: 0 or a FileError.
  static std::int32_t CopyContents(TAbstractFile* source, std::int32_t source_id,
                                   TAbstractFile* destination, std::int32_t destination_id);

  mutable std::recursive_mutex mutex_;
  std::vector<std::unique_ptr<TAbstractFile>> files_;
};

// The process-wide registry.
TFileList& FileList();

}  // namespace tarn
