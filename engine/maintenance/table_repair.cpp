#include "engine/maintenance/table_repair.h"

#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "engine/lib/os_file.h"
#include "engine/maintenance/maintenance_error.h"
#include "engine/maintenance/repair_steps.h"
#include "engine/maintenance/verify_checks.h"
#include "engine/storage/data_file_format.h"
#include "engine/storage/table_host.h"
#include "engine/storage/table_journal.h"

namespace tarn::maintenance {
namespace {

constexpr std::int32_t kCopyChunk = 1 << 20;

// The table object the repaired files report to.
class TRepairHost final : public TTableHost {
 public:
  TRepairHost(std::string table_name, std::string database_name)
      : table_name_(std::move(table_name)), database_name_(std::move(database_name)) {
    // A rebuild touches every record, page and block: generous caches.
    settings_.RecordCacheBytes = 16 << 20;
    settings_.RecordCacheLimit = 1 << 16;
    settings_.IndexCacheBytes = 16 << 20;
    settings_.BlobCacheBytes = 16 << 20;
    settings_.BlobCacheLimit = 1 << 16;
  }

  const TSessionSettings& Settings() const override { return settings_; }
  std::string ScratchDirectory() const override { return OsTempDirectory(); }
  const std::string& TableName() const override { return table_name_; }
  const std::string& DatabaseName() const override { return database_name_; }
  bool InTransaction() const override { return false; }
  bool Written() const override { return written_; }
  void MarkWritten() override { written_ = true; }
  bool Encrypted() const override { return data_ != nullptr && data_->Encrypted(); }
  bool PrimaryIndexAbsent() const override {
    return index_ != nullptr && index_->IsOpen() && index_->PrimaryIndexAbsent();
  }

  void Attach(const TDataFile* data, const TIndexFile* index) noexcept {
    data_ = data;
    index_ = index;
  }

 private:
  TSessionSettings settings_;
  std::string table_name_;
  std::string database_name_;
  bool written_ = false;
  const TDataFile* data_ = nullptr;
  const TIndexFile* index_ = nullptr;
};

// Copies `from` over `to` (created or truncated) and flushes it. When that
// fails, `to` is deleted, so that no partial copy is left (a full disk).
void CopyFile(const std::string& from, const std::string& to) {
  const TOsHandle source = OsOpenFile(from, TOsAccess::kRead);
  if (source == kInvalidOsHandle)
    throw TMaintenanceError(kExitFailed, "cannot read '" + from + "'");
  const TOsHandle target = OsCreateFile(to);
  bool ok = target != kInvalidOsHandle && OsTruncate(target, 0);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kCopyChunk));
  for (std::int64_t offset = 0; ok;) {
    const std::int32_t got = OsRead(source, buffer.data(), kCopyChunk, offset);
    if (got < 0) ok = false;
    if (got <= 0) break;
    ok = OsWrite(target, buffer.data(), got, offset) == got;
    offset += got;
  }
  ok = ok && OsFlush(target);
  OsCloseFile(source);
  if (target != kInvalidOsHandle) OsCloseFile(target);
  if (!ok) {
    OsDeleteFile(to);
    throw TMaintenanceError(kExitFailed, "cannot copy '" + from + "' to '" + to + "'");
  }
}

// A backup's extension, as the table layer names backups: ".DAT" -> ".DBK",
// ".IDX" -> ".IBK", ".BLB" -> ".BBK".
std::string BackupExtension(std::string_view extension) {
  return std::string(".") + extension[1] + "BK";
}

struct TTableFile {
  std::string path;    // the table's file
  std::string backup;  // its backup
};

class TRepair {
 public:
  TRepair(const TTableRef& table, const TRepairOptions& options)
      : table_(table), options_(options), host_(table.name, table.directory) {}

  TRepairResult Run() {
    RequireTableExists(table_);
    RecoverJournal();
    OpenData();
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
      const std::string path = table_.FilePath(extension);
      if (!OsFileExists(path)) continue;
      const std::string backup = table_.directory + table_.name + BackupExtension(extension);
      try {
        CopyFile(path, backup);
      } catch (...) {
        // Backups are made whole or not at all.
        for (const TTableFile& file : files_) OsDeleteFile(file.backup);
        throw;
      }
      files_.push_back({path, backup});
      result_.backups.push_back(backup);
    }
    try {
      TRepairLog log;
      OpenIndexAndBlob(log);
      // Every change of the repair goes through the journal: a repair that
      // fails or is killed is rolled back whole (by the next opener after a
      // kill), never left half done.
      journal_.Attach(table_.FilePath(".JNL"), true,
                      {data_.get(), index_.get(), blob_ ? blob_.get() : nullptr});
      touched_ = true;
      TrimUnfinishedSlots(log);
      RepairFreeSlots(*data_, !index_->PrimaryIndexAbsent(), Name(".DAT"), log);
      if (blob_) RepairBlobs(*blob_, *data_, Name(".BLB"), log);
      RebuildIndexes(*index_, *data_, Name(".IDX"), log);
      WriteBack();
      journal_.Commit();
      result_.actions = std::move(log.actions);
    } catch (...) {
      Restore();
      // A table that cannot be repaired is left exactly as it was found.
      if (refused_) {
        for (const TTableFile& file : files_) OsDeleteFile(file.backup);
      }
      throw;
    }
    CloseFiles();
    return std::move(result_);
  }

 private:
  // The file's path as the problem lines of `tarn verify` name it.
  std::string Name(std::string_view extension) const {
    return table_.directory + table_.FileName(extension);
  }

  // What cannot be repaired: the files are put back and the backups removed.
  [[noreturn]] void Refuse(const std::string& text) {
    refused_ = true;
    throw TMaintenanceError(kExitFailed, "cannot repair table '" + table_.name + "': " + text);
  }

  // A journal left by a writer that died is rolled back first: the repair
  // works on the table as its last whole change left it.
  void RecoverJournal() {
    TFileHandler data(table_.FilePath(".DAT"), false, /*exclusive=*/true);
    TFileHandler index(table_.FilePath(".IDX"), false, /*exclusive=*/true);
    TFileHandler blob(table_.FilePath(".BLB"), false, /*exclusive=*/true);
    try {
      data.Open();
      if (index.Exists()) index.Open();
      if (blob.Exists()) blob.Open();
      RecoverJournalFile(table_.FilePath(".JNL"), {&data, &index, &blob}, true);
    } catch (const std::exception& error) {
      throw TMaintenanceError(
          kExitCannotRun,
          "table '" + table_.name + "' cannot be opened alone (" + ErrorText(error) + ")");
    }
  }

  void OpenData() {
    data_ = std::make_unique<TDataFile>(host_);
    data_->SetFileName(table_.FilePath(".DAT"));
    data_->SetExclusive(true);
    host_.Attach(data_.get(), nullptr);
    try {
      data_->Open();
    } catch (const std::exception& error) {
      throw TMaintenanceError(
          kExitCannotRun,
          "table '" + table_.name + "' cannot be opened alone (" + ErrorText(error) + ")");
    }
    if (data_->Encrypted()) {
      RequireTablePassword(table_.name, data_->Password(), options_.password);
    }
  }

  // Record slots past the header's slot count belong to an append whose
  // header never reached the file (the records are written first): the
  // append did not finish, and the header check refuses a file longer than
  // its slots. They are cut off.
  void TrimUnfinishedSlots(TRepairLog& log) {
    const std::int64_t expected = dat::RecordsOffset(data_->FieldCount()) +
                                  std::int64_t{data_->RecordCount()} * data_->RecordSize();
    const std::int64_t size = data_->GetSize();
    if (size > expected) {
      try {
        TFileGuard guard(*data_);
        data_->Seek(kSeekBegin, expected);
        data_->WriteBuffer(nullptr, 0);
      } catch (const std::exception&) {
        throw TMaintenanceError(kExitFailed, "cannot shorten '" + table_.FilePath(".DAT") + "'");
      }
      log.Add(Name(".DAT"),
              std::to_string(size - expected) +
                  " bytes past the header's last slot cut off (an unfinished append)");
    }
    try {
      data_->VerifyHeader();
    } catch (const std::exception& error) {
      Refuse(Name(".DAT") + " header: " + ErrorText(error));
    }
  }

  void OpenIndexAndBlob(TRepairLog& log) {
    const std::string index_path = table_.FilePath(".IDX");
    std::string damage;
    if (!OsFileExists(index_path)) {
      damage = Name(".IDX") + " is missing, and with it the indexes";
    } else {
      try {
        OpenIndex(index_path);
      } catch (const std::exception& error) {
        index_.reset();
        host_.Attach(data_.get(), nullptr);
        damage = Name(".IDX") + " header (it holds the index definitions): " + ErrorText(error);
      }
    }
    if (!damage.empty()) {
      if (!options_.make_table) {
        Refuse(damage + "; give the table's schema with --schema FILE.json to rebuild it");
      }
      RecreateIndexFile(index_path);
      log.Add(Name(".IDX"), std::string(index_created_ ? "missing" : "header damaged") +
                                "; made anew with the indexes of " + options_.schema_source);
      try {
        OpenIndex(index_path);
      } catch (const std::exception& error) {
        Refuse(Name(".IDX") + " made from " + options_.schema_source +
               " does not fit the data file: " + ErrorText(error));
      }
    }
    if (data_->BlobFieldCount() == 0) return;
    const std::string blob_path = table_.FilePath(".BLB");
    if (!OsFileExists(blob_path)) Refuse(Name(".BLB") + " is missing");
    blob_ = std::make_unique<TBlobFile>(host_, blob_path);
    blob_->SetExclusive(true);
    blob_->SetBlockSize(data_->Header().StoredBlobBlockSize());
    try {
      blob_->Open();
      blob_->VerifyHeader();
    } catch (const std::exception& error) {
      Refuse(Name(".BLB") + " header: " + ErrorText(error));
    }
  }

  void OpenIndex(const std::string& index_path) {
    index_ = std::make_unique<TIndexFile>(host_, index_path);
    index_->SetExclusive(true);
    host_.Attach(data_.get(), index_.get());
    index_->Open();
    index_->VerifyHeader(data_->Descriptors());
  }

  // A new index file from the schema's index definitions: the table is
  // made in a scratch directory by the engine's own table creation, which
  // checks the definitions and computes the key lengths, and its index file
  // is copied into place (the emptied trees are filled by the rebuild).
  void RecreateIndexFile(const std::string& index_path) {
    std::string pattern = OsTempDirectory();
    if (!pattern.empty() && pattern.back() != '/') pattern += '/';
    pattern += "tarn-repair-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw TMaintenanceError(kExitFailed,
                              "cannot make a scratch directory in " + OsTempDirectory());
    }
    const std::string scratch = pattern + "/";
    struct TScratchRemoval {
      std::string path;
      ~TScratchRemoval() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      }
    } removal{scratch};
    TTableRef made;
    made.directory = scratch;
    made.name = table_.name;
    made.argument = scratch + table_.name;
    // The index pages of an encrypted table are scrambled alike.
    TTableDefinition definition;
    try {
      definition = options_.make_table(made, data_->Encrypted(), data_->Password());
    } catch (const TMaintenanceError& error) {
      Refuse(options_.schema_source + ": " + error.what());
    } catch (const std::exception& error) {
      Refuse(options_.schema_source + ": " + ErrorText(error));
    }
    CheckSchemaFields(definition.fields);
    index_created_ = !OsFileExists(index_path);
    index_remade_ = true;
    touched_ = true;
    CopyFile(made.FilePath(".IDX"), index_path);
  }

  // The schema must describe the data file's records exactly, or the keys
  // built from them would read the wrong bytes.
  void CheckSchemaFields(const std::vector<TFieldDesc>& fields) {
    const std::vector<TFieldDesc>& stored = data_->Descriptors();
    if (fields.size() != stored.size()) {
      Refuse(options_.schema_source + " has " + std::to_string(fields.size()) +
             " fields, the data file " + std::to_string(stored.size()));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const TFieldDesc& a = fields[i];
      const TFieldDesc& b = stored[i];
      if (a.name != b.name || a.type != b.type || a.subtype != b.subtype || a.size != b.size ||
          a.offset != b.offset) {
        Refuse(options_.schema_source + ": field " + std::to_string(i + 1) + " \"" + a.name +
               "\" differs from the data file's field \"" + b.name + "\" (name, type or size)");
      }
    }
  }

  // Every changed record, page and block, then the headers, to disk.
  void WriteBack() {
    data_->FlushRecords();
    data_->WriteHeader(true);
    data_->FlushToDisk();
    index_->FlushPages(false);
    index_->WriteHeader(true);
    index_->FlushToDisk();
    if (blob_) {
      blob_->FlushBlocks();
      blob_->WriteHeader(true);
      blob_->FlushToDisk();
    }
  }

  void CloseFiles() {
    journal_.Detach();
    if (blob_) blob_->Close();
    if (index_) index_->Close();
    if (data_) data_->Close();
  }

  // After a failed step: drops what the caches hold and rolls the files
  // back from the journal; only when that fails are the copies put back.
  void Restore() noexcept {
    try {
      if (blob_) blob_->DropBlocks();
      if (index_) index_->DropPages(false);
      if (data_) data_->DropRecords();
      journal_.RollBackActive();
      const bool rolled_back = !journal_.RecoveryPending();
      journal_.Detach();
      CloseFiles();
      if (index_created_) OsDeleteFile(table_.FilePath(".IDX"));
      if (!touched_) return;
      // The journal covers every change but a remade index file, which was
      // copied into place before the journal started.
      if (rolled_back && !index_remade_) return;
      for (const TTableFile& file : files_) CopyFile(file.backup, file.path);
    } catch (const std::exception&) {
      // The error that stopped the repair is the one reported; the backups stay.
    }
  }

  const TTableRef& table_;
  const TRepairOptions& options_;
  TRepairHost host_;
  std::unique_ptr<TDataFile> data_;
  std::unique_ptr<TIndexFile> index_;
  std::unique_ptr<TBlobFile> blob_;
  // The repair's own changes (the files are flushed at the end; the backups
  // stand for a lost machine).
  TTableJournal journal_{[] { return false; }, nullptr};
  std::vector<TTableFile> files_;
  TRepairResult result_;
  bool refused_ = false;
  bool touched_ = false;        // a table file may have changed
  bool index_created_ = false;  // the index file was missing and is made anew
  bool index_remade_ = false;   // a new index file was copied into place
};

}  // namespace

TRepairResult RepairTable(const TTableRef& table, const TRepairOptions& options) {
  return TRepair(table, options).Run();
}

}  // namespace tarn::maintenance
