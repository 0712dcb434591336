/*
 * Wraps the POSIX file calls the engine needs. These cover opening and creating files, positional
 * reads and writes that loop over short transfers, size, truncation, flushing, deleting, renaming
 * without replacing the target, attributes, non-blocking byte-range locks, and the current and
 * temporary directories. Every operation first asks an optional fault hook, which can fail the
 * call with an errno of its choice. Descriptor calls give the hook the path that open or create
 * recorded for that descriptor and that close removes again. Failures record errno through
 * SetLastOsError, and MapOsError turns it into an engine error code.
 */
#include "engine/lib/os_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/lib/engine_error.h"

namespace tarn {
namespace {

// The fault hook. `g_hook_armed` keeps the unhooked path to one relaxed
// atomic load per call.
std::atomic<bool> g_hook_armed{false};
// Guards g_hook. AskHook copies the hook under this mutex and calls the copy outside it, so a hook
// may call SetOsFaultHook without deadlocking, and a replacement does not affect a call already
// running.
std::mutex g_hook_mutex;
TOsFaultHook g_hook;

// Paths of the open descriptors, so that the hook can name the file of a
// descriptor call.
std::mutex g_paths_mutex;
// A function-local static, so the map exists before the first open, whatever the order of static
// initialization.
std::unordered_map<TOsHandle, std::string>& HandlePaths() {
  static std::unordered_map<TOsHandle, std::string> paths;
  return paths;
}

// Overwrites any path left under a descriptor number that has been reused.
void RememberHandle(TOsHandle handle, const std::string& path) {
  const std::lock_guard lock(g_paths_mutex);
  HandlePaths()[handle] = path;
}

void ForgetHandle(TOsHandle handle) {
  const std::lock_guard lock(g_paths_mutex);
  HandlePaths().erase(handle);
}

int AskHook(TOsCall call, std::string_view path) {
  TOsFaultHook hook;
  {
    const std::lock_guard lock(g_hook_mutex);
    hook = g_hook;
  }
  return hook ? hook(call, path) : 0;
}

// Returns true (with errno set and recorded) when the hook fails the call.
bool Injected(TOsCall call, std::string_view path) {
  // A hook that is armed but cleared concurrently is harmless: AskHook then finds it empty and
  // returns 0.
  if (!g_hook_armed.load(std::memory_order_relaxed)) return false;
  const int error = AskHook(call, path);
  if (error == 0) return false;
  errno = error;
  SetLastOsError(error);
  return true;
}

// A descriptor with no recorded path is passed to the hook with an empty path.
bool Injected(TOsCall call, TOsHandle handle) {
  if (!g_hook_armed.load(std::memory_order_relaxed)) return false;
  std::string path;
  {
    const std::lock_guard lock(g_paths_mutex);
    const auto it = HandlePaths().find(handle);
    if (it != HandlePaths().end()) path = it->second;
  }
  return Injected(call, path);
}

// Records the current errno and returns `result` (for one-line failures).
template <typename T>
T Failed(T result) {
  SetLastOsError(errno);
  return result;
}

// A zero length is refused because fcntl would read it as "to the end of file". The overflow check
// rejects, for example, offset INT64_MAX - 10 with length 11.
bool ValidRange(std::int64_t offset, std::int64_t length) {
  return offset >= 0 && length > 0 && offset <= INT64_MAX - length;
}

// F_OFD_SETLK never waits; a conflicting lock fails at once with EAGAIN or EACCES. OFD locks
// belong to the open file description rather than the process, so two descriptors in one process
// do conflict, and closing another descriptor does not drop them.
bool SetLock(TOsHandle handle, short type, std::int64_t offset, std::int64_t length) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = static_cast<off_t>(offset);
  request.l_len = static_cast<off_t>(length);
  request.l_pid = 0;  // required for open-file-description locks
  if (fcntl(handle, F_OFD_SETLK, &request) == 0) return true;
  return Failed(false);
}

// An empty path stays empty.
std::string WithTrailingSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

}  // namespace

// Without O_CREAT, a missing file fails with ENOENT. The fadvise result is ignored because it is
// only a hint.
TOsHandle OsOpenFile(const std::string& path, TOsAccess access) {
  if (Injected(TOsCall::kOpen, path)) return kInvalidOsHandle;
  int flags = O_CLOEXEC;
  switch (access) {
    case TOsAccess::kRead:
      flags |= O_RDONLY;
      break;
    case TOsAccess::kWrite:
      flags |= O_WRONLY;
      break;
    case TOsAccess::kReadWrite:
      flags |= O_RDWR;
      break;
  }
  const TOsHandle handle = open(path.c_str(), flags);
  if (handle < 0) return Failed(kInvalidOsHandle);
  (void)posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
  RememberHandle(handle, path);
  return handle;
}

TOsHandle OsCreateFile(const std::string& path) {
  if (Injected(TOsCall::kCreate, path)) return kInvalidOsHandle;
  // Without O_TRUNC or O_EXCL, an existing file is opened with its contents kept. The mode 0666 is
  // still reduced by the umask.
  const TOsHandle handle = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (handle < 0) return Failed(kInvalidOsHandle);
  (void)posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
  RememberHandle(handle, path);
  return handle;
}

bool OsCloseFile(TOsHandle handle) {
  if (Injected(TOsCall::kClose, handle)) return false;
  // The path is forgotten before close. Once closed, the number can be handed to another thread's
  // open at once, and erasing afterwards could remove that new entry.
  ForgetHandle(handle);
  // The descriptor is released even when close reports an error.
  if (close(handle) == 0) return true;
  return Failed(false);
}

// Loops until count bytes are read, retrying EINTR. At end of file it returns fewer bytes, e.g. 40
// when count is 100 and only 40 remain. An error after a partial read returns the partial count,
// with the error recorded.
std::int32_t OsRead(TOsHandle handle, void* buffer, std::int32_t count, std::int64_t offset) {
  if (count < 0 || offset < 0) {
    errno = EINVAL;
    return Failed(-1);
  }
  if (Injected(TOsCall::kRead, handle)) return -1;
  auto* bytes = static_cast<char*>(buffer);
  std::int32_t done = 0;
  while (done < count) {
    const ssize_t n = pread(handle, bytes + done, static_cast<std::size_t>(count - done),
                            static_cast<off_t>(offset + done));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastOsError(errno);
      return done > 0 ? done : -1;
    }
    done += static_cast<std::int32_t>(n);
  }
  return done;
}

// Retries EINTR and continues after short writes. An error after a partial write returns the bytes
// already written, with the error recorded.
std::int32_t OsWrite(TOsHandle handle, const void* buffer, std::int32_t count,
                     std::int64_t offset) {
  if (count < 0 || offset < 0) {
    errno = EINVAL;
    return Failed(-1);
  }
  if (Injected(TOsCall::kWrite, handle)) return -1;
  const auto* bytes = static_cast<const char*>(buffer);
  std::int32_t done = 0;
  while (done < count) {
    const ssize_t n = pwrite(handle, bytes + done, static_cast<std::size_t>(count - done),
                             static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastOsError(errno);
      return done > 0 ? done : -1;
    }
    done += static_cast<std::int32_t>(n);
  }
  return done;
}

bool OsTruncate(TOsHandle handle, std::int64_t size) {
  if (Injected(TOsCall::kTruncate, handle)) return false;
  // Truncating can also extend the file; the new bytes read as zeros.
  if (ftruncate(handle, static_cast<off_t>(size)) == 0) return true;
  return Failed(false);
}

std::int64_t OsFileSize(TOsHandle handle) {
  if (Injected(TOsCall::kSize, handle)) return -1;
  struct stat info {};
  if (fstat(handle, &info) != 0) return Failed(std::int64_t{-1});
  return static_cast<std::int64_t>(info.st_size);
}

bool OsFlush(TOsHandle handle) {
  if (Injected(TOsCall::kFlush, handle)) return false;
  // fdatasync flushes the data, plus only the metadata needed to read it back.
  if (fdatasync(handle) == 0) return true;
  return Failed(false);
}

bool OsDeleteFile(const std::string& path) {
  if (Injected(TOsCall::kDelete, path)) return false;
  if (unlink(path.c_str()) == 0) return true;
  return Failed(false);
}

bool OsRenameFile(const std::string& old_path, const std::string& new_path) {
  if (Injected(TOsCall::kRename, old_path)) return false;
  // RENAME_NOREPLACE makes an existing target fail with EEXIST. Only EINVAL and ENOSYS lead to the
  // fallback below.
  if (renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return Failed(false);
  // File systems without RENAME_NOREPLACE (network mounts): check first.
  struct stat info {};
  // lstat is used so that a dangling symbolic link still counts as an existing target.
  if (lstat(new_path.c_str(), &info) == 0) {
    errno = EEXIST;
    return Failed(false);
  }
  if (rename(old_path.c_str(), new_path.c_str()) == 0) return true;
  return Failed(false);
}

std::optional<TOsFileAttributes> OsFileAttributes(const std::string& path) {
  if (Injected(TOsCall::kAttributes, path)) return std::nullopt;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return Failed(std::optional<TOsFileAttributes>{});
  TOsFileAttributes attributes;
  attributes.directory = S_ISDIR(info.st_mode);
  // The file is read-only when nobody has a write bit, or when its file system is mounted
  // read-only. A failing statvfs leaves the mode-based answer in place.
  attributes.read_only = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  struct statvfs volume {};
  if (!attributes.read_only && statvfs(path.c_str(), &volume) == 0 &&
      (volume.f_flag & ST_RDONLY) != 0) {
    attributes.read_only = true;
  }
  return attributes;
}

bool OsFileExists(const std::string& path) {
  if (Injected(TOsCall::kAttributes, path)) return false;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return Failed(false);
  // A directory counts as not existing. A stat failure is recorded like any other failure.
  return !S_ISDIR(info.st_mode);
}

bool OsLockRange(TOsHandle handle, std::int64_t offset, std::int64_t length, TOsLockKind kind) {
  if (!ValidRange(offset, length)) {
    errno = EINVAL;
    return Failed(false);
  }
  if (Injected(TOsCall::kLock, handle)) return false;
  if (kind == TOsLockKind::kRead) return SetLock(handle, F_RDLCK, offset, length);
  // A read-only descriptor refuses a write lock with EBADF (and only then):
  // asking first would cost a system call at every lock of every writer.
  if (SetLock(handle, F_WRLCK, offset, length)) return true;
  // Falls back to a read lock only on EBADF from a descriptor opened read-only. errno is tested
  // before the fcntl query, so any other failure keeps its own errno.
  if (errno != EBADF || !OsIsReadOnlyHandle(handle)) return false;
  return SetLock(handle, F_RDLCK, offset, length);
}

bool OsUnlockRange(TOsHandle handle, std::int64_t offset, std::int64_t length) {
  if (!ValidRange(offset, length)) {
    errno = EINVAL;
    return Failed(false);
  }
  if (Injected(TOsCall::kUnlock, handle)) return false;
  return SetLock(handle, F_UNLCK, offset, length);
}

bool OsIsReadOnlyHandle(TOsHandle handle) {
  const int flags = fcntl(handle, F_GETFL);
  // O_ACCMODE isolates the access mode, because O_RDONLY is not a separate bit that could be
  // tested alone.
  return flags >= 0 && (flags & O_ACCMODE) == O_RDONLY;
}

std::string OsCurrentDirectory() {
  // Every new session asks: most paths fit a buffer on the stack.
  char fixed[PATH_MAX];
  if (getcwd(fixed, sizeof fixed) != nullptr) return WithTrailingSlash(fixed);
  // Only ERANGE, a path longer than the buffer, is worth retrying with a larger buffer. The loop
  // doubles the buffer until the path fits.
  if (errno != ERANGE) return Failed(std::string());
  std::vector<char> buffer(2 * PATH_MAX);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return WithTrailingSlash(buffer.data());
    if (errno != ERANGE) return Failed(std::string());
    buffer.resize(buffer.size() * 2);
  }
}

std::string OsTempDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like an unset one.
  return WithTrailingSlash(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
}

TErrorCode MapOsError(int os_error, bool from_lock) noexcept {
  switch (os_error) {
    case ENOENT:
    case ENOTDIR:
      return TARN_OSENOENT;
    case EMFILE:
    case ENFILE:
      return TARN_OSEMFILE;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:  // a directory named as a file is refused like a locked file
      return TARN_OSEACCES;
    case EBADF:
      return TARN_OSEBADF;
    case ENOMEM:
      return TARN_OSENOMEM;
    case ENODEV:
    case ENXIO:
      return TARN_OSENODEV;
    case EXDEV:
      return TARN_OSENOTSAM;
    default:
      // EAGAIN and EWOULDBLOCK mean a conflicting lock only for lock calls. From any other call
      // they stay TARN_OSUNKNOWN.
      if (from_lock && (os_error == EAGAIN || os_error == EWOULDBLOCK)) return TARN_OSEACCES;
      return TARN_OSUNKNOWN;
  }
}

void SetOsFaultHook(TOsFaultHook hook) {
  const std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(hook);
  // An empty hook disarms the check, so unhooked calls go back to a single atomic load.
  g_hook_armed.store(static_cast<bool>(g_hook), std::memory_order_relaxed);
}

}  // namespace tarn
