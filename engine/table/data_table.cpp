#include "engine/table/data_table.h"

#include <exception>

#include "engine/lib/engine_error.h"
#include "engine/lib/file_list.h"
#include "engine/lib/path_utils.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"

namespace tarn {
namespace {

constexpr std::string_view kDataExt = ".DAT";
constexpr std::string_view kIndexExt = ".IDX";
constexpr std::string_view kBlobExt = ".BLB";
constexpr std::string_view kDataBackupExt = ".DBK";
constexpr std::string_view kIndexBackupExt = ".IBK";
constexpr std::string_view kBlobBackupExt = ".BBK";

bool NameIsPath(std::string_view name) noexcept {
  return name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos;
}

}  // namespace

TDataTable::TDataTable(TDataDirectory& directory, std::string_view name)
    : directory_(directory),
      name_(TrimBlanks(name)),
      data_(*this),
      index_(*this, std::string_view()),
      blob_(*this, std::string_view()) {}

TDataTable::~TDataTable() {
  if (!open_) return;
  if (exclusive_ && !read_only_) {
    try {
      in_transaction_ = false;
      WriteBack(true, false, false, false, false);
    } catch (const std::exception&) {
      // Nothing can be reported from here; the files are closed regardless.
    }
  }
  ReleaseAllLocks();
  CloseFiles();
}

TDataSession& TDataTable::Session() const noexcept { return directory_.Session(); }

std::string TDataTable::FileName(std::string_view extension) const {
  return directory_.Path() + ChangeTableExt(name_, kDataExt, extension);
}

bool TDataTable::HasBlobs() const noexcept { return data_.IsOpen() && data_.BlobFieldCount() > 0; }

bool TDataTable::BlobFileInUse() const noexcept { return HasBlobs() && blob_.IsOpen(); }

void TDataTable::SetOpenSettings(bool exclusive, bool in_memory, bool temporary) noexcept {
  if (open_) return;
  exclusive_ = exclusive;
  in_memory_ = in_memory;
  temporary_ = temporary;
}

void TDataTable::Raise(TErrorCode code) const { RaiseEngineError(code, name_, DatabaseName()); }

// ---- TTableHost ---------------------------------------------------------------

const TSessionSettings& TDataTable::Settings() const { return Session().Settings(); }

std::string TDataTable::ScratchDirectory() const { return Session().ScratchDirectory(); }

const std::string& TDataTable::DatabaseName() const { return directory_.DatabaseName(); }

bool TDataTable::Encrypted() const { return data_.IsOpen() && data_.Encrypted(); }

bool TDataTable::PrimaryIndexAbsent() const {
  return index_.IsOpen() && index_.PrimaryIndexAbsent();
}

// ---- opening, closing, creating -----------------------------------------------

void TDataTable::SetFileNames() {
  const auto prepare = [this](TFileHandler& file, std::string_view extension) {
    file.SetFileName(FileName(extension));
    file.SetInMemory(in_memory_);
    file.SetExclusive(exclusive_);
  };
  prepare(data_, kDataExt);
  prepare(index_, kIndexExt);
  prepare(blob_, kBlobExt);
}

void TDataTable::OpenIndexFile() {
  try {
    index_.Open();
    return;
  } catch (const ETarnEngineError& error) {
    if (error.ErrorCode() != TARN_OSENOENT) throw;
    // The index definitions live only in the index file: a new one would
    // have no primary index and no secondary indexes, and uniqueness would
    // silently stop. Only a table without records gets a new one here; the
    // missing file is the error (naming it) for any other.
    if (data_.RecordCount() > 0) throw;
  }
  index_recreated_ = true;
  index_.CreateFile();
  try {
    index_.WriteHeader(false);
  } catch (...) {
    index_.Close();
    throw;
  }
  index_.Close();
  index_.Open();
}

void TDataTable::OpenForCursor() {
  ++cursor_count_;
  if (open_) return;
  index_recreated_ = false;
  open_ = true;
  SetFileNames();
  try {
    data_.Open();
    OpenIndexFile();
    if (HasBlobs()) {
      blob_.SetBlockSize(data_.Header().StoredBlobBlockSize());
      blob_.Open();
    }
  } catch (...) {
    CloseFiles();
    if (cursor_count_ > 0) --cursor_count_;
    throw;
  }
  const bool blob = BlobFileInUse();
  no_locking_ = data_.ReadOnlyAttribute() || index_.ReadOnlyAttribute() ||
                (blob && blob_.ReadOnlyAttribute());
  read_only_ = no_locking_ || data_.ReadOnly() || index_.ReadOnly() || (blob && blob_.ReadOnly());
  read_ = {};
  query_read_ = {};
}

void TDataTable::CloseForCursor(bool discard) {
  if (!open_) return;
  if (cursor_count_ > 0) --cursor_count_;
  if (cursor_count_ > 0 || in_transaction_) return;
  std::exception_ptr error;
  if (exclusive_ && !read_only_) {
    try {
      if (discard && temporary_) {
        DiscardBuffers(false, false);
      } else {
        WriteBack(true, false, false, false, false);
      }
    } catch (...) {
      error = std::current_exception();
    }
  }
  ReleaseAllLocks();
  CloseFiles();
  if (error) std::rethrow_exception(error);
}

void TDataTable::CloseFiles() noexcept {
  index_.Close();
  blob_.Close();
  data_.Close();
  index_recreated_ = false;
  written_ = false;
  read_only_ = false;
  no_locking_ = false;
  open_ = false;
}

void TDataTable::CreateFiles(const TTableDefinition& definition) {
  ++cursor_count_;
  open_ = true;
  index_recreated_ = false;
  read_only_ = false;
  no_locking_ = false;
  read_ = {};
  query_read_ = {};
  SetFileNames();
  try {
    TDataDefinition data;
    data.language_id = definition.language_id;
    data.sort_id = definition.sort_id;
    data.blob_block_size = definition.blob_block_size;
    data.fields = definition.fields;
    data.description = definition.description;
    data.password = definition.password;
    data.encrypted = definition.encrypted;
    data.user_major = definition.user_major;
    data.user_minor = definition.user_minor;
    data_.CreateDefinition(data);
    index_.CreateFile();
    const std::vector<TFieldDesc>& fields = data_.Descriptors();
    index_.DefinePrimary(definition.primary, fields);
    for (const TIndexDesc& secondary : definition.secondary) index_.AddIndex(secondary, fields);
    if (definition.text_index) index_.ReplaceDescriptor(idx::kTextSlot, *definition.text_index);
    if (definition.text_params) index_.WriteTextParams(*definition.text_params);
    if (HasBlobs()) {
      blob_.SetBlockSize(data_.Header().StoredBlobBlockSize());
      blob_.CreateFile();
    }
  } catch (...) {
    const bool created[] = {data_.IsOpen(), index_.IsOpen(), blob_.IsOpen()};
    CloseFiles();
    TFileHandler* files[] = {&data_, &index_, &blob_};
    for (int i = 0; i < 3; ++i) {
      if (!created[i]) continue;
      try {
        files[i]->DeleteFile();
      } catch (const std::exception&) {
        // The creation error is the one to report.
      }
    }
    if (cursor_count_ > 0) --cursor_count_;
    throw;
  }
}

void TDataTable::CheckNotOpenAnywhere(const std::string& path) {
  TFileHandler probe(path, in_memory_, /*exclusive=*/true);
  probe.Open();
  probe.Close();
}

void TDataTable::DeleteFiles() {
  SetFileNames();
  const bool index_exists = FileList().Exists(index_.FileName(), in_memory_);
  const bool blob_exists = FileList().Exists(blob_.FileName(), in_memory_);
  CheckNotOpenAnywhere(data_.FileName());
  if (index_exists) CheckNotOpenAnywhere(index_.FileName());
  if (blob_exists) CheckNotOpenAnywhere(blob_.FileName());
  data_.DeleteFile();
  if (index_exists) index_.DeleteFile();
  if (blob_exists) blob_.DeleteFile();
}

void TDataTable::RenameFiles(std::string_view new_name, bool backup) {
  SetFileNames();
  struct TMove {
    TFileHandler* file;
    std::string target;
    bool exists;
  };
  const std::string new_base = (NameIsPath(new_name) || in_memory_)
                                   ? TrimBlanks(new_name)
                                   : directory_.Path() + TrimBlanks(new_name);
  const auto target = [&](std::string_view extension, std::string_view backup_extension) {
    return backup ? FileName(backup_extension) : ChangeTableExt(new_base, kDataExt, extension);
  };
  TMove moves[] = {{&data_, target(kDataExt, kDataBackupExt), false},
                   {&index_, target(kIndexExt, kIndexBackupExt), false},
                   {&blob_, target(kBlobExt, kBlobBackupExt), false}};
  for (TMove& move : moves) {
    move.exists = FileList().Exists(move.file->FileName(), in_memory_);
    if (!move.exists) continue;
    CheckNotOpenAnywhere(move.file->FileName());
    if (!FileList().Exists(move.target, in_memory_)) continue;
    if (!backup) RaiseEngineError(TARN_TABLEEXISTS, TrimBlanks(new_name), DatabaseName());
    CheckNotOpenAnywhere(move.target);
  }
  for (TMove& move : moves) {
    if (!move.exists) continue;
    if (backup && FileList().Exists(move.target, in_memory_)) {
      TFileHandler old_backup(move.target, in_memory_);
      old_backup.DeleteFile();
    }
    move.file->RenameFile(move.target);
  }
}

// ---- change detection and write-back ------------------------------------------

bool TDataTable::CheckForChanges() {
  bool changed = false;
  if (index_.CheckForChanges()) {
    data_.ReloadHeader();
    changed = true;
  } else if (data_.RefreshIfChanged()) {
    changed = true;
  }
  if (BlobFileInUse() && blob_.RefreshAfterLock()) changed = true;
  return changed;
}

void TDataTable::WriteBack(bool trim, bool force_flush, bool index_changed, bool blob_changed,
                           bool data_changed) {
  if (read_only_) return;
  if (in_transaction_) {
    MarkChanged(data_changed, index_changed, blob_changed);
    return;
  }
  const bool flush = force_flush || Settings().ForceBufferFlush;
  if (data_.IsOpen()) {
    bool wrote = data_.FlushRecords();
    wrote = data_.WriteHeader(data_changed) || wrote;
    wrote = data_.WriteDescriptors() || wrote;
    if (wrote && flush) data_.FlushToDisk();
    if (trim) data_.TrimRecords();
  }
  if (index_.IsOpen()) {
    bool wrote = index_.FlushPages(false);
    wrote = index_.WriteHeader(index_changed) || wrote;
    if (wrote && flush) index_.FlushToDisk();
    if (trim) index_.TrimPages();
  }
  if (BlobFileInUse()) {
    bool wrote = blob_.FlushBlocks();
    wrote = blob_.WriteHeader(blob_changed) || wrote;
    if (wrote && flush) blob_.FlushToDisk();
    if (trim) blob_.TrimBlocks();
  }
}

void TDataTable::MarkChanged(bool data, bool index, bool blob) {
  if (data && data_.IsOpen()) data_.MarkHeaderChanged();
  if (index && index_.IsOpen()) index_.MarkHeaderChanged();
  if (blob && BlobFileInUse()) blob_.MarkHeaderChanged();
}

void TDataTable::DiscardBuffers(bool trim, bool reread) {
  if (data_.IsOpen()) {
    data_.DropRecords();
    if (trim) data_.TrimRecords();
    if (reread) data_.ReadHeader();
  }
  if (index_.IsOpen()) {
    index_.DropPages(false);
    if (trim) index_.TrimPages();
    if (reread) index_.ReadHeader();
  }
  if (BlobFileInUse()) {
    blob_.DropBlocks();
    if (trim) blob_.TrimBlocks();
    if (reread) blob_.ReadHeader();
  }
}

void TDataTable::TrimBuffers() {
  if (data_.IsOpen()) data_.TrimRecords();
  if (index_.IsOpen()) index_.TrimPages();
  if (BlobFileInUse()) blob_.TrimBlocks();
}

TChangeCounters TDataTable::ChangeCounters() const noexcept {
  return {data_.ChangeCounter(), index_.ChangeCounter(),
          BlobFileInUse() ? blob_.ChangeCounter() : 0};
}

// ---- transactions ------------------------------------------------------------------

void TDataTable::StartTransaction() {
  if (read_only_ || in_transaction_) return;
  if (exclusive_) WriteBack(false, false, false, false, false);
  index_.FlushPages(true);
  in_transaction_ = true;
  TransactionLock();
}

void TDataTable::RollbackTransaction() {
  if (read_only_ || !in_transaction_) return;
  in_transaction_ = false;
  std::exception_ptr error;
  try {
    DiscardBuffers(true, true);
    if (index_.IsOpen()) index_.DropPages(true);
  } catch (...) {
    error = std::current_exception();
  }
  TransactionUnlock();
  if (error) std::rethrow_exception(error);
}

void TDataTable::CommitWriteLock() {
  if (in_transaction_) WriteLock();
}

void TDataTable::CommitWriteBack(bool trim, bool force_flush) {
  if (!in_transaction_) return;
  in_transaction_ = false;
  try {
    WriteBack(trim, force_flush, false, false, false);
  } catch (...) {
    in_transaction_ = true;
    throw;
  }
  in_transaction_ = true;
  index_.FlushPages(true);
}

void TDataTable::EndTransaction() {
  std::exception_ptr error;
  try {
    WriteUnlock();
  } catch (...) {
    error = std::current_exception();
  }
  try {
    TransactionUnlock();
  } catch (...) {
    if (!error) error = std::current_exception();
  }
  in_transaction_ = false;
  if (error) std::rethrow_exception(error);
}

}  // namespace tarn
