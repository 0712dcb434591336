// TDataSession: an engine session. It holds the settings that steer locking,
// change detection and buffering, the table passwords it knows, and the
// database directories opened through it.
//
// Directories: OpenDirectory normalises the path (separators to '/', blanks
// trimmed, one trailing '/'; an empty path is the working directory captured
// when the session was created) and returns the directory with exactly that
// path, counting one more use, or a new one. Paths compare exactly: two
// spellings are two directory objects, with separate table objects that
// coordinate through the file locks like two processes. The name "Memory"
// (any case) with an empty path is the in-memory database (empty path).
//
// Remote sessions: the database server is not part of this product. A
// session marked remote refuses Connect and OpenDirectory with
// TARN_REMOTECONNECT (server context: the remote host or address).
//
// Ownership: the session owns its directories; destroying it removes all
// passwords and frees every directory (each rolls back and frees its table
// objects). Thread rules: one thread at a time; the component layer
// serialises setting changes and directory opening on its engine lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/session_settings.h"

namespace tarn {

class TDataDirectory;

// Connection values of a remote session; kept, never used by this build.
struct TRemoteSettings {
  std::string host;
  std::string address = "127.0.0.1";
  std::uint16_t port = 12005;
  std::string service;
  std::string user;
  std::string password;
  std::int32_t timeout_seconds = 300;
  bool compression = false;
  bool trace = false;
};

// The database name that makes OpenDirectory choose the in-memory database.
inline constexpr std::string_view kMemoryDatabaseName = "Memory";

class TDataSession {
 public:
  // Captures the current directory as WorkingDirectory; PrivateDirectory
  // starts as the operating system's temporary directory.
  explicit TDataSession(bool server_side = false);
  ~TDataSession();
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  bool ServerSide() const noexcept { return server_side_; }

  // ---- settings ------------------------------------------------------------
  const TSessionSettings& Settings() const noexcept { return settings_; }
  void SetForceBufferFlush(bool value) noexcept { settings_.ForceBufferFlush = value; }
  void SetStrictChangeDetection(bool value) noexcept { settings_.StrictChangeDetection = value; }
  void SetLockRetryCount(std::uint8_t value) noexcept { settings_.LockRetryCount = value; }
  void SetLockWaitTime(std::uint16_t value) noexcept { settings_.LockWaitTime = value; }
  void SetTableLockAttempts(std::int32_t value) noexcept { settings_.TableLockAttempts = value; }
  void SetLockProtocol(TLockProtocol value) noexcept { settings_.LockProtocol = value; }
  void SetProgressSteps(std::uint16_t value) noexcept { settings_.ProgressSteps = value; }
  // The five cache limits, in the order RecordCacheBytes, RecordCacheLimit,
  // IndexCacheBytes, BlobCacheBytes, BlobCacheLimit.
  void SetCacheSettings(std::int32_t record_cache_bytes, std::int32_t record_cache_limit,
                        std::int32_t index_cache_bytes, std::int32_t blob_cache_bytes,
                        std::int32_t blob_cache_limit) noexcept;
  void SetCacheSizes(const TCacheSizes& sizes) noexcept { ApplyCacheSizes(settings_, sizes); }

  // The current directory at creation, with one trailing '/'.
  const std::string& WorkingDirectory() const noexcept { return working_directory_; }
  const std::string& PrivateDirectory() const noexcept { return private_directory_; }
  // Empty stays empty; otherwise trimmed, separators '/', one trailing '/'.
  void SetPrivateDirectory(std::string_view path);
  // PrivateDirectory when not empty, else WorkingDirectory.
  std::string ScratchDirectory() const;

  // ---- passwords (exact, case-sensitive comparison) --------------------------
  // Ignores an empty text and one already in the list.
  void AddPassword(std::string_view password);
  // Removes the first equal entry; nothing when absent.
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords() noexcept { passwords_.clear(); }
  bool HasPassword(std::string_view password) const noexcept;
  const std::vector<std::string>& Passwords() const noexcept { return passwords_; }

  // ---- remote --------------------------------------------------------------
  bool Remote() const noexcept { return remote_; }
  void SetRemote(bool value) noexcept { remote_ = value; }
  TRemoteSettings& RemoteSettings() noexcept { return remote_settings_; }
  const TRemoteSettings& RemoteSettings() const noexcept { return remote_settings_; }
  // Activation: nothing for a local session; a remote one raises
  // TARN_REMOTECONNECT.
  void Connect() const;

  // ---- directories ---------------------------------------------------------
  // The directory for `name` and `path` (see above), its use count raised.
  // Raises TARN_REMOTECONNECT for a remote session.
  TDataDirectory& OpenDirectory(std::string_view name, std::string_view path,
                                bool server_side_open = false);
  // One use less; at 0 the directory is freed (rolled back, its table
  // objects freed) and removed. Nothing for a directory not of this session.
  void CloseDirectory(TDataDirectory& directory, bool skip_remote = false);
  const std::vector<std::unique_ptr<TDataDirectory>>& Directories() const noexcept {
    return directories_;
  }

  // The path OpenDirectory would use for `name` and `path`.
  std::string DirectoryPathFor(std::string_view name, std::string_view path) const;

 private:
  [[noreturn]] void RaiseRemoteRefused() const;

  bool server_side_ = false;
  TSessionSettings settings_;
  std::string working_directory_;
  std::string private_directory_;
  std::vector<std::string> passwords_;
  bool remote_ = false;
  TRemoteSettings remote_settings_;
  std::vector<std::unique_ptr<TDataDirectory>> directories_;
};

}  // namespace tarn
