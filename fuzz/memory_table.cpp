/*
 * Places the fuzz input where the engine opens a table: one in-memory file per non-empty part,
 * named after the table with a fixed extension. The same option bits of the input choose the
 * session settings used by both ApplySettings and TFuzzHost. TMemoryTable creates and fills the
 * files first. The file objects open and close them. ApplyPatch can rewrite one while it is still
 * open elsewhere, and the destructor deletes every file, stopping the run when one is still held.
 */
#include "fuzz/memory_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "engine/lib/file_list.h"

namespace tarn::fuzz {
namespace {

// Path indexes this array by the numeric value of TTableFile, so the order must follow that enum's
// values.
constexpr const char* kExtensions[] = {".DAT", ".IDX", ".BLB"};

std::span<const std::uint8_t> PartOf(const TTableBytes& bytes, TTableFile file) {
  switch (file) {
    case TTableFile::kData:
      return bytes.data;
    case TTableFile::kIndex:
      return bytes.index;
    case TTableFile::kBlob:
      return bytes.blob;
  }
  // Any value outside the three cases gets an empty part, so no file is created for it.
  return {};
}

// Writes `bytes` at `offset` of an open memory file through `opener`.
bool WriteAt(TAbstractFile& file, std::int32_t opener, std::int64_t offset,
             std::span<const std::uint8_t> bytes) {
  // A seek that lands anywhere but `offset`, or a short write, counts as failure.
  if (file.Seek(opener, kSeekBegin, offset) != offset) return false;
  const auto count = static_cast<std::int32_t>(bytes.size());
  return file.Write(opener, bytes.data(), count) == count;
}

}  // namespace

TSessionSettings SettingsFor(const TTableBytes& bytes) {
  TSessionSettings settings;
  settings.StrictChangeDetection = bytes.Has(kOptionStrict);
  if (bytes.Has(kOptionSmallCaches)) {
    // A size and limit of 1 make every read evict, while the index cache keeps its default.
    settings.RecordCacheBytes = 1;
    settings.RecordCacheLimit = 1;
    settings.BlobCacheBytes = 1;
    settings.BlobCacheLimit = 1;
  }
  return settings;
}

void ApplySettings(TDataSession& session, const TTableBytes& bytes) {
  const TSessionSettings settings = SettingsFor(bytes);
  session.SetStrictChangeDetection(settings.StrictChangeDetection);
  session.SetCacheSettings(settings.RecordCacheBytes, settings.RecordCacheLimit,
                           settings.IndexCacheBytes, settings.BlobCacheBytes,
                           settings.BlobCacheLimit);
}

TMemoryTable::TMemoryTable(std::string table_name, const TTableBytes& bytes)
    : name_(std::move(table_name)) {
  for (const TTableFile file : {TTableFile::kData, TTableFile::kIndex, TTableFile::kBlob}) {
    const std::span<const std::uint8_t> part = PartOf(bytes, file);
    const std::string path = Path(file);
    // Deleting first means a part that is empty in this run leaves no file behind from an earlier
    // run under the same name.
    FileList().Delete(path, true);
    if (part.empty()) continue;
    const TFileOpenResult created = FileList().Create(path, true, false);
    // A code below 1 is failure; otherwise the code is the opener id that every later call on this
    // file passes.
    if (created.code < 1) {
      std::fprintf(stderr, "fuzz: cannot create memory file %s\n", path.c_str());
      std::abort();
    }
    const bool written = WriteAt(*created.file, created.code, 0, part);
    // The file is closed before the result is checked, so a failed fill does not leave an opener
    // behind.
    FileList().Close(created.file, true, created.code);
    if (!written) {
      std::fprintf(stderr, "fuzz: cannot fill memory file %s\n", path.c_str());
      std::abort();
    }
  }
}

TMemoryTable::~TMemoryTable() {
  for (const TTableFile file : {TTableFile::kData, TTableFile::kIndex, TTableFile::kBlob}) {
    const std::string path = Path(file);
    if (!FileList().Exists(path, true)) continue;
    // A nonzero answer from Delete is taken to mean the file is still open.
    if (FileList().Delete(path, true) != 0) {
      std::fprintf(stderr, "fuzz: %s is still open after the table was closed\n", path.c_str());
      std::abort();
    }
  }
}

std::string TMemoryTable::Path(TTableFile file) const {
  return name_ + kExtensions[static_cast<int>(file)];
}

bool TMemoryTable::ApplyPatch(const TFilePatch& patch) {
  const std::string path = Path(patch.file);
  if (!FileList().Exists(path, true)) return false;
  const TFileOpenResult opened = FileList().Open(path, true, false, false);
  if (opened.code < 1) return false;
  TAbstractFile& file = *opened.file;
  const std::int64_t size = std::max<std::int64_t>(file.GetSize(), 0);
  // The offset is folded into 0..size, so a patch may also append at the end. For a 100-byte file,
  // offset 250 gives 250 % 101 = 48; for an empty file it is always 0.
  const std::int64_t offset = static_cast<std::int64_t>(patch.offset) % (size + 1);
  bool written = WriteAt(file, opened.code, offset, patch.bytes);
  std::uint8_t counter = 0;
  if (written && file.Seek(opened.code, kSeekBegin, 0) == 0 &&
      file.Read(opened.code, &counter, 1) == 1) {
    // The counter is a uint8_t, so 255 wraps to 0, which still differs from the old value.
    ++counter;
    written = WriteAt(file, opened.code, 0, std::span<const std::uint8_t>(&counter, 1));
  }
  // Reached on every path after a successful open, whether or not the writes worked.
  FileList().Close(opened.file, true, opened.code);
  return written;
}

TFuzzHost::TFuzzHost(const TTableBytes& bytes, std::string table_name)
    : settings_(SettingsFor(bytes)),
      name_(std::move(table_name)),
      primary_absent_(bytes.Has(kOptionNoPrimaryKey)) {}

bool TFuzzCursorLink::EnsureTableCurrent() {
  // When either lock is already held, nothing is taken and false is answered; otherwise the answer
  // is whether ReadLock succeeded.
  if (table_.ReadLockHeld() || table_.WriteLockHeld()) return false;
  return table_.ReadLock();
}

}  // namespace tarn::fuzz
