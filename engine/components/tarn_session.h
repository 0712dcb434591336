// Sessions and databases of the dataset layer.
//
// TTarnSessionList (one per process, TarnSessions()) holds every TTarnSession
// in creation order, the process-wide engine lock and the auto-session
// numbers. It is created on first use together with the session "Default",
// the first and only session with IsDefault().
//
// TTarnSession maps to an engine session: the default session to the
// engine's default session (activating it initialises the engine,
// deactivating it shuts the engine down), any other to an engine session of
// its own. Activation copies the settings in a fixed order; a session of type
// stRemote is refused at activation with the engine's TARN_REMOTECONNECT (no
// database server is part of this product). Deactivation frees the
// session's temporary databases and closes the others (which closes their
// datasets first), so no cursor outlives its directory.
//
// TTarnDatabase maps a DatabaseName to an open engine directory. Datasets
// whose DatabaseName names no database get a temporary one from their
// session (the directory path as its name); with KeepConnections it stays
// open until the session closes. Named databases refuse a path as name.
//
// Table passwords: the engine asks the session (PasswordCallback) when it
// meets a table whose password it does not know; the session asks OnPassword,
// else the password dialog seam (SetPasswordDialog), a callback the program
// fills with its dialog. Passwords are never written to a log or a message.
//
// Errors: EDatabaseError with the texts of component_messages.h for misuse;
// ETarnEngineError from the engine unchanged.
// Thread rules: the session list is locked; a session with its databases
// and datasets is used by one thread at a time; activation, setting changes,
// password changes and database opening run under the engine lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/session_settings.h"

namespace tarn {

class TDataSession;
class TDataDirectory;
class TTarnSession;
class TTarnDatabase;
class TTarnDBDataSet;

inline constexpr std::string_view kEngineVersion = "3.22";
inline constexpr std::string_view kDefaultSessionName = "Default";

enum class TSessionType { stLocal, stRemote };
enum class TRemoteType { rtLAN, rtInternet };

class TTarnSessionList {
 public:
  ~TTarnSessionList();
  TTarnSessionList(const TTarnSessionList&) = delete;
  TTarnSessionList& operator=(const TTarnSessionList&) = delete;

  // Empty name: the default session; else the first session of that name
  // (ignoring case), or null.
  TTarnSession* FindSession(std::string_view name) const;
  // As FindSession; none raises "Session name %s is not valid.".
  TTarnSession& GetSession(std::string_view name) const;
  std::vector<TTarnSession*> List() const;
  TTarnSession& DefaultSession() const { return *default_; }
  std::recursive_mutex& EngineLock() noexcept { return engine_lock_; }
  // Lowest free auto-session number (marked used) and its release.
  int TakeAutoSessionNumber();
  void ReleaseAutoSessionNumber(int number);

 private:
  friend TTarnSessionList& TarnSessions();
  friend class TTarnSession;
  TTarnSessionList();
  void Add(TTarnSession* session);
  void Remove(TTarnSession* session);

  mutable std::mutex list_mutex_;
  std::vector<TTarnSession*> sessions_;
  std::recursive_mutex engine_lock_;
  std::vector<bool> auto_numbers_;
  std::unique_ptr<TTarnSession> default_;
};

// The process's session list (created with the default session on first use).
TTarnSessionList& TarnSessions();
TTarnSession& DefaultTarnSession();

class TTarnSession {
 public:
  using TPasswordEvent = std::function<void(TTarnSession&, bool& continue_open)>;
  using TNotifyEvent = std::function<void(TTarnSession&)>;
  // The program's password dialog: shown modally for `session`; answers
  // whether it closed with OK (it calls AddPassword itself).
  using TPasswordDialog = std::function<bool(TTarnSession& session)>;

  // A new inactive session, registered with the list.
  TTarnSession();
  // Deactivates and leaves the list.
  ~TTarnSession();
  TTarnSession(const TTarnSession&) = delete;
  TTarnSession& operator=(const TTarnSession&) = delete;

  std::string_view EngineVersion() const noexcept { return kEngineVersion; }
  bool Active() const noexcept { return engine_ != nullptr; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool IsDefault() const noexcept { return is_default_; }

  const std::string& SessionName() const noexcept { return session_name_; }
  void SetSessionName(std::string_view name);
  bool AutoSessionName() const noexcept { return auto_session_number_ >= 0; }
  // Turning it on takes a number n and renames the session "<base>_<n+1>".
  void SetAutoSessionName(bool value, std::string_view base_name = "Session");
  int AutoSessionNumber() const noexcept { return auto_session_number_; }

  bool ForceBufferFlush() const noexcept { return settings_.ForceBufferFlush; }
  void SetForceBufferFlush(bool value);
  bool KeepConnections() const noexcept { return keep_connections_; }
  void SetKeepConnections(bool value) noexcept { keep_connections_ = value; }
  std::uint8_t LockRetryCount() const noexcept { return settings_.LockRetryCount; }
  void SetLockRetryCount(std::uint8_t value);
  std::uint16_t LockWaitTime() const noexcept { return settings_.LockWaitTime; }
  void SetLockWaitTime(std::uint16_t value);
  TLockProtocol LockProtocol() const noexcept { return settings_.LockProtocol; }
  void SetLockProtocol(TLockProtocol value);
  const std::string& PrivateDir() const noexcept { return private_dir_; }
  void SetPrivateDir(std::string_view value);
  std::uint16_t ProgressSteps() const noexcept { return settings_.ProgressSteps; }
  // Values above 100 are ignored.
  void SetProgressSteps(std::uint16_t value);
  bool StrictChangeDetection() const noexcept { return settings_.StrictChangeDetection; }
  void SetStrictChangeDetection(bool value);
  // Cache limits without a property: copied to the engine session at
  // activation (RecordCacheBytes, RecordCacheLimit, IndexCacheBytes,
  // BlobCacheBytes, BlobCacheLimit).
  TSessionSettings& CacheSettings() noexcept { return settings_; }

  TSessionType SessionType() const noexcept { return session_type_; }
  // Only while inactive ("Cannot perform this operation on an active session.").
  void SetSessionType(TSessionType value);
  TRemoteType RemoteType() const noexcept { return remote_type_; }
  void SetRemoteType(TRemoteType value);
  const std::string& RemoteHost() const noexcept { return remote_host_; }
  void SetRemoteHost(std::string_view value);
  const std::string& RemoteAddress() const noexcept { return remote_address_; }
  void SetRemoteAddress(std::string_view value);
  std::int32_t RemotePort() const noexcept { return remote_port_; }
  void SetRemotePort(std::int32_t value);

  TNotifyEvent OnStartup;
  TPasswordEvent OnPassword;
  static void SetPasswordDialog(TPasswordDialog dialog);

  // The engine lock, re-entrant per session; the first entry activates the
  // session (left again when that fails).
  void LockEngine();
  void UnlockEngine() noexcept;

  // Locked; require an active session.
  void AddPassword(std::string_view password);
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords();
  // Asked by the engine for a table whose password it does not know.
  bool PasswordCallback();

  // The database of that name (ignoring case; a temporary database with an
  // empty name matches an empty name), or null.
  TTarnDatabase* FindDatabase(std::string_view name) const;
  // Finds or creates (temporary) and opens the database; one use more.
  TTarnDatabase& OpenDatabase(std::string_view name);
  // One use less; an unused database without KeepConnection is closed
  // (temporary ones are freed).
  void CloseDatabase(TTarnDatabase& database);
  const std::vector<TTarnDatabase*>& Databases() const noexcept { return databases_; }

  // The engine session while active, else null.
  TDataSession* Engine() const noexcept { return engine_; }

 private:
  friend class TTarnSessionList;
  friend class TTarnDatabase;
  struct TDefaultTag {};
  TTarnSession(TDefaultTag);
  void Activate();
  void Deactivate() noexcept;
  void ApplySettings();
  void CheckInactive() const;
  template <class Apply>
  void ChangeSetting(Apply&& apply);
  void AddDatabase(TTarnDatabase* database);
  void RemoveDatabase(TTarnDatabase* database);

  bool is_default_ = false;
  std::string session_name_;
  int auto_session_number_ = -1;
  TSessionSettings settings_;
  std::string private_dir_;
  bool keep_connections_ = true;
  TSessionType session_type_ = TSessionType::stLocal;
  TRemoteType remote_type_ = TRemoteType::rtLAN;
  std::string remote_host_;
  std::string remote_address_ = "127.0.0.1";
  std::int32_t remote_port_ = 12005;

  TDataSession* engine_ = nullptr;
  std::unique_ptr<TDataSession> own_engine_;  // sessions other than the default
  int lock_depth_ = 0;
  std::vector<TTarnDatabase*> databases_;
  std::vector<std::unique_ptr<TTarnDatabase>> temporary_;  // owned temporary databases
};

class TTarnDatabase {
 public:
  using TNotifyEvent = std::function<void(TTarnDatabase&)>;

  // A named database of `session` (the default session when null).
  explicit TTarnDatabase(TTarnSession* session = nullptr);
  // Closes and leaves its session.
  ~TTarnDatabase();
  TTarnDatabase(const TTarnDatabase&) = delete;
  TTarnDatabase& operator=(const TTarnDatabase&) = delete;

  std::string_view EngineVersion() const noexcept { return kEngineVersion; }
  bool Connected() const noexcept { return directory_ != nullptr; }
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // Stored with every "/" replaced by "\". Only while closed.
  const std::string& DatabaseName() const noexcept { return database_name_; }
  void SetDatabaseName(std::string_view name);
  const std::string& Directory() const noexcept { return directory_path_; }
  void SetDirectory(std::string_view path);
  bool HandleShared() const noexcept { return handle_shared_; }
  void SetHandleShared(bool value);
  bool KeepConnection() const noexcept { return keep_connection_; }
  // Turning it off closes an unused database at once.
  void SetKeepConnection(bool value);
  const std::string& SessionName() const noexcept { return session_name_; }
  void SetSessionName(std::string_view name);
  TNotifyEvent BeforeConnect;

  bool Temporary() const noexcept { return temporary_; }
  bool BorrowedHandle() const noexcept { return borrowed_; }
  int UseCount() const noexcept { return use_count_; }
  TTarnSession& Session() const noexcept { return *session_; }
  const std::vector<TTarnDBDataSet*>& DataSets() const noexcept { return datasets_; }
  // The open engine directory; null while closed.
  TDataDirectory* Handle() const noexcept { return directory_; }

  void StartTransaction();
  void Commit(bool force_flush = false);
  void Rollback();
  bool InTransaction() const noexcept;

 private:
  friend class TTarnSession;
  friend class TTarnDBDataSet;
  struct TTemporaryTag {};
  TTarnDatabase(TTarnSession& session, TTemporaryTag);
  void DoOpen();
  void DoClose() noexcept;
  void CheckClosed() const;
  void CheckOpen() const;
  void BindSession();

  TTarnSession* session_ = nullptr;
  std::string database_name_;
  std::string directory_path_;
  std::string session_name_;
  bool handle_shared_ = false;
  bool keep_connection_ = true;
  bool temporary_ = false;
  bool borrowed_ = false;
  bool destroying_ = false;
  int use_count_ = 0;
  TDataDirectory* directory_ = nullptr;
  std::vector<TTarnDBDataSet*> datasets_;
};

// Whether a DatabaseName is a path (holds ":" or "\" after the "/" to "\"
// replacement) rather than a name.
bool IsDatabasePath(std::string_view name) noexcept;
// "/" replaced by "\".
std::string BackslashName(std::string_view name);

}  // namespace tarn
