/*
 * Takes an in-memory copy of one table's data, index and blob files and opens the engine's file
 * objects on that copy. The constructor fixes each file's disk path and registry path. TakeCopies
 * then holds shared locks on the files that exist while CopyIntoMemory streams their bytes, and
 * RollBackJournalCopy applies any leftover journal to the copies before the descriptors close.
 * TSnapshotHost stands in for the table object, and Attach tells it which file objects are open.
 * OpenData must come first: OpenIndex attaches the data file, and OpenBlob reads the block size
 * from its header.
 */
#include "engine/maintenance/table_snapshot.h"

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/lib/abstract_file.h"
#include "engine/lib/file_handler.h"
#include "engine/lib/file_list.h"
#include "engine/lib/os_file.h"
#include "engine/maintenance/maintenance_error.h"
#include "engine/storage/lock_layout.h"
#include "engine/storage/table_journal.h"

namespace tarn::maintenance {
namespace {

// 1000 tries 3 ms apart give the data write byte about three seconds to become free before the
// snapshot is refused.
constexpr std::int32_t kWriteByteAttempts = 1000;
constexpr auto kWriteByteWait = std::chrono::milliseconds(3);
// Bytes asked for per read, and the size of the one buffer CopyIntoMemory reuses for the whole
// file.
constexpr std::int32_t kCopyChunk = 1 << 20;
// The copies are read from memory: generous caches make the checks' many
// record, page and block reads cheap.
constexpr std::int32_t kCacheBytes = 64 << 20;
constexpr std::int32_t kCacheLimit = 1 << 20;

// Each snapshot gets its own registry directory, so copies of the same table taken at once never
// share names. The atomic counter keeps the numbers distinct across threads, giving
// "tarn-snapshot-0/", then "tarn-snapshot-1/".
std::string NextMemoryDirectory() {
  static std::atomic<int> counter{0};
  return "tarn-snapshot-" + std::to_string(counter++) + "/";
}

// A read-only descriptor, closed at the end of its scope.
class TReadOnlyFile {
 public:
  // A failed open is not an error here; callers check IsOpen.
  explicit TReadOnlyFile(const std::string& path) : handle_(OsOpenFile(path, TOsAccess::kRead)) {}
  ~TReadOnlyFile() {
    if (handle_ != kInvalidOsHandle) OsCloseFile(handle_);
  }
  TReadOnlyFile(const TReadOnlyFile&) = delete;
  TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;
  TOsHandle Handle() const noexcept { return handle_; }
  bool IsOpen() const noexcept { return handle_ != kInvalidOsHandle; }

 private:
  TOsHandle handle_;
};

// Streams the whole source into a new in-memory registry file and records its length in copy.size.
// The size is read once up front, so a 2.5 MiB file is read as 1 MiB, 1 MiB and 0.5 MiB. A short
// read only advances the offset by what came back. A negative size, or a read yielding nothing
// before the end, raises kExitCannotRun.
void CopyIntoMemory(TOsHandle source, TFileCopy& copy) {
  copy.size = OsFileSize(source);
  if (copy.size < 0)
    throw TMaintenanceError(kExitCannotRun, "cannot read '" + copy.disk_path + "'");
  TFileHandler target(copy.memory_path, /*in_memory=*/true);
  target.CreateFile();
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kCopyChunk));
  for (std::int64_t offset = 0; offset < copy.size;) {
    const auto wanted =
        static_cast<std::int32_t>(std::min<std::int64_t>(kCopyChunk, copy.size - offset));
    const std::int32_t got = OsRead(source, buffer.data(), wanted, offset);
    if (got <= 0) throw TMaintenanceError(kExitCannotRun, "cannot read '" + copy.disk_path + "'");
    target.WriteBuffer(buffer.data(), got);
    offset += got;
  }
  target.Close();
}

}  // namespace

TSnapshotHost::TSnapshotHost(std::string table_name, std::string database_name)
    : table_name_(std::move(table_name)), database_name_(std::move(database_name)) {
  settings_.RecordCacheBytes = kCacheBytes;
  settings_.RecordCacheLimit = kCacheLimit;
  settings_.BlobCacheBytes = kCacheBytes;
  settings_.BlobCacheLimit = kCacheLimit;
}

std::string TSnapshotHost::ScratchDirectory() const { return OsTempDirectory(); }

// False until a data file is attached and open; after that it is the data file's own answer.
bool TSnapshotHost::Encrypted() const {
  return data_ != nullptr && data_->IsOpen() && data_->Encrypted();
}

bool TSnapshotHost::PrimaryIndexAbsent() const {
  return index_ != nullptr && index_->IsOpen() && index_->PrimaryIndexAbsent();
}

// The existence check comes first, so a missing table fails before any copy is made. Whether each
// file exists is sampled once, in describe, and TakeCopies copies only those files.
TTableSnapshot::TTableSnapshot(const TTableRef& table)
    : table_(table), host_(table.name, table.directory) {
  RequireTableExists(table_);
  const std::string memory_dir = NextMemoryDirectory();
  const auto describe = [&](TFileCopy& copy, std::string_view extension) {
    copy.disk_path = table_.FilePath(extension);
    copy.exists = OsFileExists(copy.disk_path);
    // For a table ORDERS this gives e.g. "tarn-snapshot-0/ORDERS.DAT".
    copy.memory_path = memory_dir + table_.name + std::string(extension);
  };
  describe(data_copy_, ".DAT");
  describe(index_copy_, ".IDX");
  describe(blob_copy_, ".BLB");
  TakeCopies();
}

void TTableSnapshot::TakeCopies() {
  // The order data, index, blob must match the files vector, so that files[i] belongs to copies[i]
  // and files[0] is the data file.
  TFileCopy* copies[] = {&data_copy_, &index_copy_, &blob_copy_};
  std::vector<std::unique_ptr<TReadOnlyFile>> files;
  for (TFileCopy* copy : copies) {
    if (!copy->exists) {
      // A null entry keeps the vector aligned with copies for a file that does not exist.
      files.push_back(nullptr);
      continue;
    }
    auto file = std::make_unique<TReadOnlyFile>(copy->disk_path);
    if (!file->IsOpen())
      throw TMaintenanceError(kExitCannotRun, "cannot open '" + copy->disk_path + "'");
    // The shared lock on the open-sharing byte fails only while another program holds the table
    // exclusively.
    if (!OsLockRange(file->Handle(), TPhysicalFile::kShareLockOffset, 1, TOsLockKind::kRead)) {
      throw TMaintenanceError(
          kExitCannotRun, "table '" + table_.name + "' is opened exclusively by another program");
    }
    files.push_back(std::move(file));
  }
  const TOsHandle data = files[0]->Handle();
  std::int32_t attempt = 0;
  // The write byte is locked only after every share lock is held, and the wait is a bounded retry
  // rather than a blocking lock.
  while (!OsLockRange(data, lck::kDataWriteByte, 1, TOsLockKind::kRead)) {
    if (++attempt >= kWriteByteAttempts) {
      throw TMaintenanceError(
          kExitCannotRun,
          "table '" + table_.name + "' is being changed by another program; try again");
    }
    std::this_thread::sleep_for(kWriteByteWait);
  }
  // Copying starts only once both locks are held, so all three copies show the same committed
  // state.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i]) CopyIntoMemory(files[i]->Handle(), *copies[i]);
  }
  // This runs while the descriptors, and so the locks, are still held. They are released when
  // `files` is destroyed on return.
  RollBackJournalCopy();
  // Closing the descriptors releases the locks.
}

void TTableSnapshot::RollBackJournalCopy() {
  // Under the data write byte no writer is active: a journal with a change
  // in it was left by one that died, and the next opener rolls it back. The
  // copy shows the table as that opener will find it.
  TFileCopy journal_copy;
  journal_copy.disk_path = table_.FilePath(".JNL");
  if (!OsFileExists(journal_copy.disk_path)) return;
  // The journal's copy sits next to the data copy in the same registry directory, e.g.
  // "tarn-snapshot-0/ORDERS.DAT.JNL".
  journal_copy.memory_path = data_copy_.memory_path + ".JNL";
  const TReadOnlyFile journal_file(journal_copy.disk_path);
  // A journal that exists but cannot be opened is skipped, and the copies stay as read.
  if (!journal_file.IsOpen()) return;
  CopyIntoMemory(journal_file.Handle(), journal_copy);
  TFileHandler journal(journal_copy.memory_path, /*in_memory=*/true);
  journal.Open();
  std::array<std::unique_ptr<TFileHandler>, 3> handlers;
  TFileCopy* copies[] = {&data_copy_, &index_copy_, &blob_copy_};
  // Entries for files that do not exist stay null in `files`.
  TJournalFiles files{};
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    if (!copies[i]->exists) continue;
    handlers[i] = std::make_unique<TFileHandler>(copies[i]->memory_path, /*in_memory=*/true);
    handlers[i]->Open();
    files[i] = handlers[i].get();
  }
  rolled_back_journal_ = ApplyJournal(journal, files);
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    // Rolling back can change a file's length, so each size is read again from its copy.
    if (handlers[i]) copies[i]->size = handlers[i]->GetSize();
  }
  journal.Close();
  (void)FileList().Delete(journal_copy.memory_path, /*in_memory=*/true);
}

// The file objects are closed, newest first, before the registry copies they read are deleted.
TTableSnapshot::~TTableSnapshot() {
  blob_.reset();
  index_.reset();
  data_.reset();
  for (const TFileCopy* copy : {&data_copy_, &index_copy_, &blob_copy_}) {
    if (copy->exists) (void)FileList().Delete(copy->memory_path, /*in_memory=*/true);
  }
}

TDataFile& TTableSnapshot::OpenData() {
  data_ = std::make_unique<TDataFile>(host_);
  data_->SetFileName(data_copy_.memory_path);
  data_->SetInMemory(true);
  // The index is attached as null until OpenIndex runs.
  host_.Attach(data_.get(), nullptr);
  data_->Open();
  return *data_;
}

TIndexFile& TTableSnapshot::OpenIndex() {
  if (!index_copy_.exists) {
    throw TMaintenanceError(kExitFailed,
                            "the index file " + table_.FileName(".IDX") + " is missing");
  }
  index_ = std::make_unique<TIndexFile>(host_, index_copy_.memory_path, /*in_memory=*/true);
  // Attaches again with both objects, so the host can answer PrimaryIndexAbsent.
  host_.Attach(data_.get(), index_.get());
  index_->Open();
  return *index_;
}

TBlobFile& TTableSnapshot::OpenBlob() {
  if (!blob_copy_.exists) {
    throw TMaintenanceError(kExitFailed,
                            "the blob file " + table_.FileName(".BLB") + " is missing");
  }
  blob_ = std::make_unique<TBlobFile>(host_, blob_copy_.memory_path);
  blob_->SetInMemory(true);
  // The blob block size comes from the data file's header, so OpenData must have run.
  blob_->SetBlockSize(data_->Header().StoredBlobBlockSize());
  blob_->Open();
  return *blob_;
}

void TTableSnapshot::RequirePassword(const TPasswordSource& password_source) {
  // Does nothing when the data file is not open or not encrypted.
  if (!data_ || !data_->IsOpen() || !data_->Encrypted()) return;
  RequireTablePassword(table_.name, data_->Password(), password_source);
}

}  // namespace tarn::maintenance
