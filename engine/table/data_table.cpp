#include "engine/table/data_table.h"

#include <exception>
#include <utility>

#include "engine/lib/engine_error.h"
#include "engine/lib/file_list.h"
#include "engine/lib/path_utils.h"
#include "engine/storage/lock_layout.h"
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
constexpr std::string_view kJournalExt = ".JNL";

bool NameIsPath(std::string_view name) noexcept {
  return name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos;
}

}  // namespace

TDataTable::TDataTable(TDataDirectory& directory, std::string_view name)
    : directory_(directory),
      name_(TrimBlanks(name)),
      data_(*this),
      index_(*this, std::string_view()),
      blob_(*this, std::string_view()),
      journal_([this] { return flush_change_ || Settings().ForceBufferFlush; },
               [this] {
                 // Others notice the change (and, should this process die, its
                 // journal) by the counter; an exclusive table has no others.
                 if (!LockingOff()) data_.BumpChangeCounter();
               }) {}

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

void TDataTable::OpenFiles() {
  data_.Open();
  OpenIndexFile();
  if (HasBlobs()) {
    blob_.SetBlockSize(data_.Header().StoredBlobBlockSize());
    blob_.Open();
  }
}

void TDataTable::OpenForCursor() {
  ++cursor_count_;
  if (open_) return;
  index_recreated_ = false;
  open_ = true;
  SetFileNames();
  try {
    try {
      OpenFiles();
    } catch (const ETarnEngineError&) {
      // A writer that died may have left the files half changed: roll its
      // journal back and try once more.
      CloseFiles();
      open_ = true;
      if (!RecoverClosedTable()) throw;
      OpenFiles();
    }
    const bool blob = BlobFileInUse();
    no_locking_ = data_.ReadOnlyAttribute() || index_.ReadOnlyAttribute() ||
                  (blob && blob_.ReadOnlyAttribute());
    read_only_ = no_locking_ || data_.ReadOnly() || index_.ReadOnly() || (blob && blob_.ReadOnly());
    read_ = {};
    query_read_ = {};
    if (read_only_) {
      AttachReadOnlyView();
    } else {
      AttachJournal();
    }
  } catch (...) {
    ReleaseAllLocks();
    CloseFiles();
    if (cursor_count_ > 0) --cursor_count_;
    throw;
  }
}

bool TDataTable::RecoverClosedTable() {
  if (in_memory_ || temporary_) return false;
  TFileHandler journal(FileName(kJournalExt));
  if (!journal.Exists()) return false;
  journal.Open();
  if (!JournalHoldsChange(journal)) return false;
  TFileHandler data(FileName(kDataExt));
  TFileHandler index(FileName(kIndexExt));
  TFileHandler blob(FileName(kBlobExt));
  data.Open();
  if (index.Exists()) index.Open();
  if (blob.Exists()) blob.Open();
  // The write lock's parts, through these handlers: no writer is active
  // while they are held, so a journal still there is hot.
  struct TPart {
    TFileHandler* file;
    std::int64_t offset;
    std::int64_t length;
    bool held = false;
  };
  TPart parts[] = {{&data, lck::kDataWriteByte, 1},
                   {&index, lck::kWriteRangeOffset, lck::kWriteRangeLength},
                   {&blob, lck::kWriteRangeOffset, lck::kWriteRangeLength}};
  const auto release = [&parts] {
    for (auto it = std::rbegin(parts); it != std::rend(parts); ++it) {
      if (it->held) it->file->UnlockRange(it->offset, it->length);
      it->held = false;
    }
  };
  try {
    for (TPart& part : parts) {
      if (!part.file->IsOpen()) continue;
      if (!RangeLock(*part.file, part.offset, part.length)) Raise(TARN_LOCKTIMEOUT);
      part.held = true;
    }
    const bool writable = !data.ReadOnly() && !(index.IsOpen() && index.ReadOnly()) &&
                          !(blob.IsOpen() && blob.ReadOnly());
    if (writable) {
      journal.Close();
      RecoverJournalFile(
          FileName(kJournalExt),
          {&data, index.IsOpen() ? &index : nullptr, blob.IsOpen() ? &blob : nullptr},
          Settings().ForceBufferFlush);
    } else {
      // Files this process cannot write are read through the journal's
      // original bytes instead; the table's own handlers keep them for the
      // open that follows.
      TJournalHeader header{};
      if (ReadJournalHeader(journal, header) &&
          OverlayJournal(journal, {&data_, &index_, &blob_})) {
        overlay_header_ = header;
      }
    }
  } catch (...) {
    release();
    throw;
  }
  release();
  return true;
}

void TDataTable::AttachJournal() {
  if (in_memory_ || temporary_ || read_only_) return;
  journal_.Attach(FileName(kJournalExt), false,
                  {&data_, &index_, BlobFileInUse() ? &blob_ : nullptr});
  if (!journal_.Hot()) return;
  if (LockingOff()) {
    RecoverHotJournal();
    return;
  }
  // The journal may be a live writer's: its write lock is waited for first.
  WriteLock();
  try {
    RecoverHotJournal();
  } catch (...) {
    ReleaseWriteParts();
    throw;
  }
  WriteUnlock();
}

void TDataTable::AttachReadOnlyView() {
  if (in_memory_ || temporary_) return;
  if (LockingOff()) {
    // Nobody writes files that are read-only for everyone, nor a table this
    // object has to itself: a journal holding a change is hot.
    RefreshReadOnlyView();
    return;
  }
  // A journal is hot only while no writer is active: it is looked at under
  // the read lock.
  overlay_check_pending_ = true;
  ReadLock();
  ReadUnlock();
}

bool TDataTable::RefreshReadOnlyView() {
  // Until this look has ended well, the next lock looks again.
  overlay_check_pending_ = true;
  std::optional<TJournalHeader> header;
  TFileHandler journal(FileName(kJournalExt));
  if (journal.Exists()) {
    journal.Open();
    TJournalHeader bytes{};
    if (ReadJournalHeader(journal, bytes)) header = bytes;
  }
  if (header == overlay_header_) {
    overlay_check_pending_ = false;
    return false;
  }
  overlay_header_.reset();
  for (TFileHandler* file :
       {static_cast<TFileHandler*>(&data_), static_cast<TFileHandler*>(&index_),
        static_cast<TFileHandler*>(&blob_)}) {
    file->ClearOverlay();
  }
  if (header && OverlayJournal(journal, {&data_, &index_, HasBlobs() ? &blob_ : nullptr})) {
    overlay_header_ = header;
  }
  DiscardBuffers(true, true);
  overlay_check_pending_ = false;
  return true;
}

bool TDataTable::CheckReadOnlyView() {
  // A dead writer's half-written header may not even read: the journal's
  // original bytes are what to read instead.
  bool changed = false;
  try {
    changed = CompareHeaders();
  } catch (const ETarnEngineError&) {
    if (!RefreshReadOnlyView()) throw;
    return true;
  }
  // While an overlay is laid the headers read as before the change, so the
  // journal itself tells whether someone has rolled it back (or a new
  // change has been cut off since).
  if ((changed || overlay_header_ || overlay_check_pending_) && RefreshReadOnlyView()) {
    return true;
  }
  return changed;
}

bool TDataTable::RecoverHotJournal() {
  if (!journal_.Hot()) return false;
  journal_.RecoverHot();
  DiscardBuffers(true, true);
  reload_needed_ = false;
  return true;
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
  journal_.Detach();
  data_.ClearOverlay();
  index_.ClearOverlay();
  blob_.ClearOverlay();
  overlay_header_.reset();
  overlay_check_pending_ = false;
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
  DeleteJournal();
}

void TDataTable::DeleteJournal() {
  if (in_memory_) return;
  TFileHandler journal(FileName(kJournalExt));
  if (journal.Exists()) journal.DeleteFile();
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
  // A journal left by a writer that died belongs to these files: it is
  // rolled back before they move, and never applied to other files.
  RecoverClosedTable();
  // Files that could not be written got the journal laid over their reads
  // instead; that view ends here.
  data_.ClearOverlay();
  index_.ClearOverlay();
  blob_.ClearOverlay();
  overlay_header_.reset();
  DeleteJournal();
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

bool TDataTable::CompareHeaders() {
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

bool TDataTable::CheckForChanges() {
  try {
    const bool changed = DetectChanges();
    if (changed) ForgetFileSizes();
    return changed;
  } catch (...) {
    ForgetFileSizes();
    throw;
  }
}

void TDataTable::ForgetFileSizes() noexcept {
  data_.ForgetKnownSize();
  index_.ForgetKnownSize();
  blob_.ForgetKnownSize();
}

bool TDataTable::DetectChanges() {
  if (journal_.TakeRolledBack()) reload_needed_ = true;
  if (reload_needed_) {
    DiscardBuffers(true, true);
    reload_needed_ = false;
  }
  if (read_only_) return CheckReadOnlyView();
  // Every writer raises the data file's change counter before it writes
  // anything else, so a changed header is where a dead writer's journal can
  // be; a header it left half written is one too.
  bool changed = false;
  try {
    changed = CompareHeaders();
  } catch (const ETarnEngineError&) {
    if (!RecoverHotJournal()) throw;
    return true;
  }
  if ((changed || journal_.RecoveryPending()) && RecoverHotJournal()) return true;
  return changed;
}

void TDataTable::AbandonChange() noexcept {
  if (!open_ || in_transaction_) return;
  journal_.RollBackActive();
  (void)journal_.TakeRolledBack();
  try {
    DiscardBuffers(true, true);
    reload_needed_ = false;
  } catch (const std::exception&) {
    reload_needed_ = true;
  }
}

void TDataTable::WriteBack(bool trim, bool force_flush, bool index_changed, bool blob_changed,
                           bool data_changed) {
  if (read_only_) return;
  if (in_transaction_) {
    MarkChanged(data_changed, index_changed, blob_changed);
    return;
  }
  const bool flush = force_flush || Settings().ForceBufferFlush;
  // A forced flush covers the journal's writes too.
  const bool flush_before = std::exchange(flush_change_, flush);
  try {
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
    // Everything is in place (and on the device with ForceBufferFlush): the
    // change is whole once the journal is empty.
    journal_.Commit();
  } catch (...) {
    flush_change_ = flush_before;
    AbandonChange();
    throw;
  }
  flush_change_ = flush_before;
}

void TDataTable::MarkChanged(bool data, bool index, bool blob) {
  if (data && data_.IsOpen()) data_.MarkHeaderChanged();
  if (index && index_.IsOpen()) index_.MarkHeaderChanged();
  if (blob && BlobFileInUse()) blob_.MarkHeaderChanged();
}

void TDataTable::DiscardBuffers(bool trim, bool reread) {
  ForgetFileSizes();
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
