#include "tools/stress/lock_probe.h"

#include "engine/lib/os_file.h"
#include "engine/storage/data_file_format.h"
#include "engine/table/lock_layout.h"

namespace tarn::stress {
namespace {

// A descriptor of our own on one table file, closed at the end.
class TProbeFile {
 public:
  explicit TProbeFile(const std::string& path) : handle_(OsOpenFile(path, TOsAccess::kReadWrite)) {}
  ~TProbeFile() {
    if (handle_ != kInvalidOsHandle) OsCloseFile(handle_);
  }
  TProbeFile(const TProbeFile&) = delete;
  TProbeFile& operator=(const TProbeFile&) = delete;

  bool IsOpen() const noexcept { return handle_ != kInvalidOsHandle; }
  // Whether [offset, offset + length) could be locked (it is released again).
  bool Free(std::int64_t offset, std::int64_t length) const {
    if (!OsLockRange(handle_, offset, length, TOsLockKind::kWrite)) return false;
    OsUnlockRange(handle_, offset, length);
    return true;
  }

 private:
  TOsHandle handle_;
};

void ProbeData(const std::string& path, std::vector<std::string>& held) {
  const TProbeFile file(path);
  if (!file.IsOpen()) return;
  if (!file.Free(lck::kDataWriteByte, 1)) held.push_back(path + ": the data write byte is held");
  // Record N's byte lies at base - N: the records from `low` to `high` are
  // the bytes from RecordLockOffset(high) to RecordLockOffset(low).
  const auto records_free = [&](std::int32_t low, std::int32_t high) {
    return file.Free(lck::RecordLockOffset(high), high - low + 1);
  };
  std::int32_t low = 1;
  std::int32_t high = dat::kMaxRecordNumber;
  if (records_free(low, high)) return;
  // Find the lowest record held, by halving.
  while (low < high) {
    const std::int32_t middle = low + (high - low) / 2;
    if (records_free(low, middle)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  held.push_back(path + ": the lock of record " + std::to_string(low) +
                 " is held (and maybe others above it)");
}

void ProbeWriteRange(const std::string& path, std::vector<std::string>& held) {
  const TProbeFile file(path);
  if (!file.IsOpen()) return;
  if (!file.Free(lck::kWriteRangeOffset, lck::kWriteRangeLength)) {
    held.push_back(path + ": the write range or a read slot is held");
  }
}

}  // namespace

std::vector<std::string> ProbeTableLocks(const std::string& table_path) {
  std::vector<std::string> held;
  ProbeData(table_path + ".DAT", held);
  ProbeWriteRange(table_path + ".IDX", held);
  ProbeWriteRange(table_path + ".BLB", held);
  return held;
}

}  // namespace tarn::stress
