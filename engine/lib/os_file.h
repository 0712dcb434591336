// Thin wrappers over the operating system's file calls. Every OS call the
// engine makes on a table or scratch file goes through here, so that:
//  - each failure records its errno with SetLastOsError (an engine error
//    raised afterwards carries it as OSErrorCode);
//  - tests can make a chosen call fail with a chosen errno through the fault
//    hook (SetOsFaultHook), to simulate full disks, I/O errors and the like.
//
// Byte-range locks are open-file-description locks (F_OFD_SETLK): they
// belong to the descriptor, never wait, and conflict with locks taken
// through any other descriptor, also of the same process. A descriptor opened
// read-only cannot hold write locks, so OsLockRange takes a read lock there;
// such a lock still keeps every writer out.
//
// Thread rules: all functions may be called from any thread. The fault hook
// is called on the thread making the call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/lib/error_codes.h"

namespace tarn {

using TOsHandle = int;
inline constexpr TOsHandle kInvalidOsHandle = -1;

enum class TOsAccess { kRead, kWrite, kReadWrite };

// What a path is, as far as the file layer cares.
struct TOsFileAttributes {
  bool directory = false;
  // No write permission bit at all, or the file lies on a read-only mount.
  bool read_only = false;
};

// Opens an existing file with the sequential-scan hint. kInvalidOsHandle on
// failure.
TOsHandle OsOpenFile(const std::string& path, TOsAccess access);
// Opens the file for reading and writing, creating it (mode 0666 less the
// umask) when missing. It does NOT truncate: the caller first takes its
// exclusive lock, then truncates with OsTruncate, so that a create never
// destroys a file another process holds open.
TOsHandle OsCreateFile(const std::string& path);
bool OsCloseFile(TOsHandle handle);

// Reads or writes `count` bytes at `offset` (the descriptor's own position
// is not used). A read returns fewer bytes only at the end of the file. The
// result is the number of bytes transferred, or -1 when the call failed
// before transferring anything.
std::int32_t OsRead(TOsHandle handle, void* buffer, std::int32_t count, std::int64_t offset);
std::int32_t OsWrite(TOsHandle handle, const void* buffer, std::int32_t count, std::int64_t offset);
// Sets the file's size (shorter or longer; new bytes read as zero).
bool OsTruncate(TOsHandle handle, std::int64_t size);
// The file's size, or -1.
std::int64_t OsFileSize(TOsHandle handle);
// Forces the file's data to the device (fdatasync).
bool OsFlush(TOsHandle handle);

bool OsDeleteFile(const std::string& path);
// Moves a file. Fails (EEXIST) when `new_path` already exists: a move never
// replaces another file.
bool OsRenameFile(const std::string& old_path, const std::string& new_path);
// Attributes of the path; nullopt (errno recorded) when it does not exist.
std::optional<TOsFileAttributes> OsFileAttributes(const std::string& path);
// True when the path exists and is not a directory.
bool OsFileExists(const std::string& path);

enum class TOsLockKind { kRead, kWrite };
// Non-blocking byte-range lock on [offset, offset + length). A write lock on
// a read-only descriptor is taken as a read lock (see above). False when any
// byte of the range is locked in a conflicting way through another
// descriptor, or on an invalid range.
bool OsLockRange(TOsHandle handle, std::int64_t offset, std::int64_t length, TOsLockKind kind);
bool OsUnlockRange(TOsHandle handle, std::int64_t offset, std::int64_t length);
// True when the descriptor was opened for reading only.
bool OsIsReadOnlyHandle(TOsHandle handle);

// The working directory and the temporary directory ($TMPDIR or /tmp),
// each with one trailing '/'. Empty when the working directory is gone.
std::string OsCurrentDirectory();
std::string OsTempDirectory();

// The engine code for an errno value. `from_lock` marks a failed byte-range
// lock, where EAGAIN means "held by someone else" (TARN_OSEACCES).
TErrorCode MapOsError(int os_error, bool from_lock = false) noexcept;

// Fault injection for tests. The hook is asked before every OS call with the
// call's kind and the path involved (for descriptor calls, the path the
// descriptor was opened with). It returns 0 to let the call run, or an errno
// value the call then fails with, exactly as if the OS had refused it.
enum class TOsCall {
  kOpen,
  kCreate,
  kClose,
  kRead,
  kWrite,
  kTruncate,
  kSize,
  kFlush,
  kDelete,
  kRename,
  kAttributes,
  kLock,
  kUnlock,
};
using TOsFaultHook = std::function<int(TOsCall call, std::string_view path)>;
// Installs the hook (an empty function removes it). Not meant to be changed
// while other threads are inside file calls.
void SetOsFaultHook(TOsFaultHook hook);

// Installs a hook for the lifetime of the object.
class TOsFaultScope {
 public:
  explicit TOsFaultScope(TOsFaultHook hook) { SetOsFaultHook(std::move(hook)); }
  ~TOsFaultScope() { SetOsFaultHook({}); }
  TOsFaultScope(const TOsFaultScope&) = delete;
  TOsFaultScope& operator=(const TOsFaultScope&) = delete;
};

}  // namespace tarn
