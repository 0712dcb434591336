/*
 * Keeps the --wait value in one process-wide variable: ReadWaitOption sets it from the command
 * line, and ApplyTableWait turns it into the engine's lock-attempt limit. ReadWaitOption must
 * therefore run before sessions are given their limit. When a lock still times out,
 * BusyTableMessage probes the table's files with open-file-description lock queries to say which
 * kind of lock blocked the command.
 */
#include "tools/table_wait.h"

#include <fcntl.h>
#include <unistd.h>

#include "engine/lib/value_text.h"
#include "engine/storage/lock_layout.h"
#include "tools/table_ref.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

int g_wait_seconds = kDefaultWaitSeconds;

// The type of a lock another descriptor holds over the range, or F_UNLCK.
// `probe` is the kind of lock this process would take.
short HeldLock(const std::string& path, std::int64_t offset, std::int64_t length, short probe) {
  // A file that cannot be opened, or a query that fails, reports F_UNLCK, so the message falls
  // back to its general wording.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return F_UNLCK;
  struct flock lock {};
  lock.l_type = probe;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  // The query reports a lock that conflicts with `probe`: a read-lock probe finds only write
  // locks, while a write-lock probe also finds read locks.
  const bool asked = fcntl(fd, F_OFD_GETLK, &lock) == 0;
  close(fd);
  return asked ? lock.l_type : F_UNLCK;
}

}  // namespace

void ReadWaitOption(const TArguments& arguments) {
  const std::optional<std::string> text = arguments.Value("wait");
  if (!text) return;
  std::int64_t seconds = 0;
  if (!ParseIntegerText(*text, 0, kMaxWaitSeconds, seconds)) {
    throw TUsageError("--wait takes a number of seconds from 0 to " +
                      std::to_string(kMaxWaitSeconds) + ", not '" + *text + "'");
  }
  g_wait_seconds = static_cast<int>(seconds);
}

int TableWaitSeconds() noexcept { return g_wait_seconds; }

void ApplyTableWait(TDataSession& session) noexcept {
  // The product is taken in 64 bits so that kMaxWaitSeconds times 1000 cannot overflow; the added
  // attempt means a wait of 0 still tries once. The result is capped at the engine's maximum
  // number of attempts.
  const std::int64_t attempts = std::int64_t{g_wait_seconds} * 1000 / lck::kLockAttemptWaitMs + 1;
  session.SetTableLockAttempts(
      static_cast<std::int32_t>(std::min<std::int64_t>(attempts, lck::kMaxLockAttempts)));
}

std::string BusyTableMessage(const std::string& directory, const std::string& table) {
  TTableRef ref;
  ref.directory = directory;
  ref.name = table;
  std::string holder;
  const std::string index = ref.FilePath(".IDX");
  // Write locks are looked for first, on the data file's write byte and the index's write range;
  // read locks are looked for only when no write lock is found.
  if (HeldLock(ref.FilePath(".DAT"), lck::kDataWriteByte, 1, F_RDLCK) == F_WRLCK ||
      HeldLock(index, lck::kWriteRangeOffset, lck::kWriteRangeLength, F_RDLCK) == F_WRLCK) {
    holder = "another program holds its write lock (a long import or change)";
  } else if (HeldLock(index, lck::kWriteRangeOffset, lck::kWriteRangeLength, F_WRLCK) == F_RDLCK) {
    holder = "other programs keep reading it";
  } else {
    holder = "another program held its locks";
  }
  return "table '" + table + "' is busy: " + holder + "; gave up after " +
         std::to_string(g_wait_seconds) + " s (--wait SECONDS waits longer)";
}

}  // namespace tarn::tool
