// A read-only copy of one table for inspection (`info`, `verify`).
//
// The table's files (.DAT, and .IDX and .BLB where they exist) are read
// through read-only descriptors while two shared locks are held:
//   - the open-sharing byte of each file (2^32 + 16), so a table that
//     another program has opened exclusively is refused, and such a program
//     cannot open it while the copy is taken;
//   - the data file's write byte (4294967295), which every writer and every
//     transaction holds while it changes the table, so the copy is of one
//     consistent state. It is tried for about three seconds.
// The bytes go into in-memory files of the engine's file registry, and the
// engine's own file objects (TDataFile, TIndexFile, TBlobFile) are opened on
// those copies. A rollback journal left by a writer that died (TABLE.JNL,
// docs/formats/journal.md) is applied to the copies, so that they show the
// table as its next opener will find it. Nothing is ever written to the
// table's files, and the locks are released as soon as the copy is taken. The copy needs as much
// memory as the table's files take on disk.
//
// Errors: the constructor raises TMaintenanceError (exit 2) for a missing table, a
// table opened exclusively elsewhere, a write lock that stays held, and
// files that cannot be read. The Open functions raise the file objects'
// engine errors (a damaged header, ...).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/maintenance/table_ref.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/storage/table_host.h"

namespace tarn::maintenance {

// The table object the file objects of a snapshot report to.
class TSnapshotHost final : public TTableHost {
 public:
  TSnapshotHost(std::string table_name, std::string database_name);

  const TSessionSettings& Settings() const override { return settings_; }
  std::string ScratchDirectory() const override;
  const std::string& TableName() const override { return table_name_; }
  const std::string& DatabaseName() const override { return database_name_; }
  bool InTransaction() const override { return false; }
  bool Written() const override { return false; }
  void MarkWritten() override {}
  bool Encrypted() const override;
  bool PrimaryIndexAbsent() const override;

  void Attach(const TDataFile* data, const TIndexFile* index) noexcept {
    data_ = data;
    index_ = index;
  }

 private:
  TSessionSettings settings_;
  std::string table_name_;
  std::string database_name_;
  const TDataFile* data_ = nullptr;
  const TIndexFile* index_ = nullptr;
};

struct TFileCopy {
  bool exists = false;
  std::string disk_path;    // the table file on disk
  std::string memory_path;  // its copy in the file registry
  std::int64_t size = 0;    // bytes
};

class TTableSnapshot {
 public:
  explicit TTableSnapshot(const TTableRef& table);
  // Closes the file objects and drops the copies.
  ~TTableSnapshot();
  TTableSnapshot(const TTableSnapshot&) = delete;
  TTableSnapshot& operator=(const TTableSnapshot&) = delete;

  const TTableRef& Table() const noexcept { return table_; }
  const TFileCopy& DataCopy() const noexcept { return data_copy_; }
  const TFileCopy& IndexCopy() const noexcept { return index_copy_; }
  const TFileCopy& BlobCopy() const noexcept { return blob_copy_; }

  // Open the file objects on the copies (engine errors pass on). The index
  // file needs the data file open; the blob file needs both.
  TDataFile& OpenData();
  TIndexFile& OpenIndex();
  TBlobFile& OpenBlob();

  TDataFile& Data() noexcept { return *data_; }
  TIndexFile& Index() noexcept { return *index_; }
  TBlobFile& Blob() noexcept { return *blob_; }

  // For an encrypted table (data file open), asks for the password
  // from `password_source` and compares it with the table's. Raises TMaintenanceError
  // (exit 2) when it differs.
  void RequirePassword(const TPasswordSource& password_source);

  // A journal left by a writer that died was rolled back in the copies.
  bool RolledBackJournal() const noexcept { return rolled_back_journal_; }

 private:
  void TakeCopies();
  void RollBackJournalCopy();

  TTableRef table_;
  TFileCopy data_copy_;
  TFileCopy index_copy_;
  TFileCopy blob_copy_;
  TSnapshotHost host_;
  std::unique_ptr<TDataFile> data_;
  std::unique_ptr<TIndexFile> index_;
  std::unique_ptr<TBlobFile> blob_;
  bool rolled_back_journal_ = false;
};

}  // namespace tarn::maintenance
