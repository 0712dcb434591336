/*
 * Keeps a process-wide list of sessions, binds each session to an engine session while it is
 * active, and maps each database onto an engine directory that its session opens. A caller or
 * dataset reaches the engine through TTarnSession::OpenDatabase or TTarnDatabase::SetConnected.
 * Either path binds the database to a session, takes the engine lock, which activates the session
 * on first entry, and then opens or borrows a directory. The state they share is the list's
 * recursive engine lock, each session's databases_ list, its temporary_ ownership vector, and each
 * database's use count. Closing runs the other way: datasets release their database, borrowers
 * close with the directory's owner, and deactivating a session closes or frees every database
 * before its engine session goes.
 */
#include "engine/components/tarn_session.h"

#include <algorithm>

#include "engine/components/db_common.h"
#include "engine/components/tarn_dataset.h"
#include "engine/lib/component_messages.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "engine/table/engine_state.h"

namespace tarn {
namespace {

// A function-local static, built on first use and shared by all sessions. SetPasswordDialog writes
// it and PasswordCallback reads it.
TTarnSession::TPasswordDialog& PasswordDialog() {
  static TTarnSession::TPasswordDialog dialog;
  return dialog;
}

// Holds the engine lock of a session for one scope.
class TEngineLockGuard {
 public:
  // If LockEngine throws (activation failed), the destructor never runs, which is right because
  // LockEngine has already undone its own lock and depth.
  explicit TEngineLockGuard(TTarnSession& session) : session_(session) { session_.LockEngine(); }
  ~TEngineLockGuard() { session_.UnlockEngine(); }
  TEngineLockGuard(const TEngineLockGuard&) = delete;
  TEngineLockGuard& operator=(const TEngineLockGuard&) = delete;

 private:
  TTarnSession& session_;
};

}  // namespace

// True if any of ':', '\\' or '/' appears. For example, "C:data" and "sub/x" are paths, "Sales" is
// not, and an empty name is not.
bool IsDatabasePath(std::string_view name) noexcept {
  return name.find(':') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
         name.find('/') != std::string_view::npos;
}

// For example, "a/b/c" becomes "a\\b\\c", so a stored name compares the same whichever separator
// the caller typed.
std::string BackslashName(std::string_view name) {
  std::string text(name);
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// ---- session list ---------------------------------------------------------------

TTarnSessionList& TarnSessions() {
  // The engine's own state is created first so that it outlives the list,
  // whose destruction shuts the engine down.
  static const bool engine_state_first = (EngineInitialized(), true);
  (void)engine_state_first;
  // Constructing the list also builds the default session, so DefaultSession() is valid once this
  // returns.
  static TTarnSessionList list;
  return list;
}

TTarnSession& DefaultTarnSession() { return TarnSessions().DefaultSession(); }

// The tag constructor does not register itself through TarnSessions(), which would re-enter the
// static under construction. The default session is therefore pushed here directly.
TTarnSessionList::TTarnSessionList() {
  default_.reset(new TTarnSession(TTarnSession::TDefaultTag{}));
  sessions_.push_back(default_.get());
}

// The default session is unlisted under the lock and then destroyed. Its destructor deactivates
// it, which shuts the engine down, and does not call Remove for itself.
TTarnSessionList::~TTarnSessionList() {
  TTarnSession* session = default_.get();
  {
    const std::lock_guard<std::mutex> lock(list_mutex_);
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
  }
  default_.reset();
}

void TTarnSessionList::Add(TTarnSession* session) {
  const std::lock_guard<std::mutex> lock(list_mutex_);
  session->is_default_ = sessions_.empty() && default_ == nullptr;
  // Appending keeps sessions_ in creation order, which FindSession relies on for its first match.
  sessions_.push_back(session);
}

void TTarnSessionList::Remove(TTarnSession* session) {
  const std::lock_guard<std::mutex> lock(list_mutex_);
  sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
}

TTarnSession* TTarnSessionList::FindSession(std::string_view name) const {
  // An empty name needs no lock, because default_ is fixed for the list's lifetime. Otherwise, the
  // first session in creation order whose name matches ignoring case wins.
  if (name.empty()) return default_.get();
  const std::lock_guard<std::mutex> lock(list_mutex_);
  for (TTarnSession* session : sessions_) {
    if (SameText(session->SessionName(), name)) return session;
  }
  return nullptr;
}

TTarnSession& TTarnSessionList::GetSession(std::string_view name) const {
  TTarnSession* session = FindSession(name);
  // DatabaseError raises, so the dereference below only ever sees a found session.
  if (session == nullptr) DatabaseError(messages::kInvalidSessionName, name);
  return *session;
}

std::vector<TTarnSession*> TTarnSessionList::List() const {
  const std::lock_guard<std::mutex> lock(list_mutex_);
  // Returns a copy, so callers can walk it without holding list_mutex_ while sessions come and go.
  return sessions_;
}

// Reuses the lowest free slot. With 0, 1 and 2 taken and 1 released, the next call returns 1. With
// all three taken, the vector grows and the call returns 3.
int TTarnSessionList::TakeAutoSessionNumber() {
  const std::lock_guard<std::recursive_mutex> lock(engine_lock_);
  for (std::size_t n = 0; n < auto_numbers_.size(); ++n) {
    if (!auto_numbers_[n]) {
      auto_numbers_[n] = true;
      return static_cast<int>(n);
    }
  }
  auto_numbers_.push_back(true);
  return static_cast<int>(auto_numbers_.size() - 1);
}

// A negative or out-of-range number has no effect, so a session that never took a number can call
// this.
void TTarnSessionList::ReleaseAutoSessionNumber(int number) {
  const std::lock_guard<std::recursive_mutex> lock(engine_lock_);
  if (number >= 0 && static_cast<std::size_t>(number) < auto_numbers_.size()) {
    auto_numbers_[static_cast<std::size_t>(number)] = false;
  }
}

// ---- session ----------------------------------------------------------------------

TTarnSession::TTarnSession(TDefaultTag) : is_default_(true), session_name_(kDefaultSessionName) {
  // Called from the list's constructor: register without going through
  // TarnSessions(), which is still being constructed. The Default session
  // caches as the installation ships.
  ApplyCacheSizes(settings_, EngineSettings().shipped_cache);
}

// Registering through TarnSessions() also creates the list and the default session if this is the
// first use.
TTarnSession::TTarnSession() { TarnSessions().Add(this); }

TTarnSession::~TTarnSession() {
  Deactivate();
  if (auto_session_number_ >= 0 && !is_default_) {
    // Frees the number so a later session can take it again.
    TarnSessions().ReleaseAutoSessionNumber(auto_session_number_);
  }
  // Named databases still registered fall back to no session at all: they
  // were closed by Deactivate and must not reach this object again.
  for (TTarnDatabase* database : std::vector<TTarnDatabase*>(databases_)) {
    database->session_ = is_default_ ? nullptr : &DefaultTarnSession();
    // A non-default session's databases move to the default session's list, so they stay findable
    // there.
    if (database->session_ != nullptr) database->session_->AddDatabase(database);
    database->session_name_.clear();
  }
  databases_.clear();
  // The default session is not removed here; the list's destructor unlists it before destroying
  // it.
  if (!is_default_) TarnSessions().Remove(this);
}

void TTarnSession::CheckInactive() const {
  if (Active()) DatabaseError(messages::kSessionActive);
}

// Nothing happens when the state is unchanged. Otherwise the switch runs under the process-wide
// engine lock, so it cannot interleave with other sessions' setting changes or database opening.
void TTarnSession::SetActive(bool value) {
  if (value == Active()) return;
  TTarnSessionList& list = TarnSessions();
  const std::lock_guard<std::recursive_mutex> lock(list.EngineLock());
  if (value) {
    Activate();
  } else {
    Deactivate();
  }
}

// OnStartup runs first, so its handler can still set the name; a name still empty then raises. A
// non-default session activates the default session first, because only the default session's
// activation initializes the engine.
void TTarnSession::Activate() {
  if (OnStartup) OnStartup(*this);
  if (session_name_.empty()) DatabaseError(messages::kSessionNameMissing);
  if (!is_default_) DefaultTarnSession().SetActive(true);
  try {
    if (is_default_) {
      InitializeEngine();
      engine_ = &DefaultEngineSession();
    } else {
      own_engine_ = std::make_unique<TDataSession>();
      engine_ = own_engine_.get();
    }
    ApplySettings();
    if (session_type_ == TSessionType::stRemote) {
      engine_->SetRemote(true);
      TRemoteSettings& remote = engine_->RemoteSettings();
      remote.host = remote_host_;
      remote.address = remote_address_;
      remote.port = static_cast<std::uint16_t>(remote_port_);
      // Compression is on for every remote type except rtLAN.
      remote.compression = remote_type_ != TRemoteType::rtLAN;
      engine_->Connect();  // refused: no database server in this product
    } else {
      engine_->SetRemote(false);
    }
  } catch (...) {
    // If the failure came before engine_ was set, Deactivate returns at once. Otherwise it
    // releases the engine session just created, so Active() is false again before the rethrow.
    Deactivate();
    throw;
  }
}

void TTarnSession::ApplySettings() {
  // The private directory is sent only when set. Everything else is always copied, including the
  // cache limits, which have no setter of their own.
  if (!private_dir_.empty()) engine_->SetPrivateDirectory(private_dir_);
  engine_->SetStrictChangeDetection(settings_.StrictChangeDetection);
  engine_->SetForceBufferFlush(settings_.ForceBufferFlush);
  engine_->SetLockRetryCount(settings_.LockRetryCount);
  engine_->SetLockWaitTime(settings_.LockWaitTime);
  engine_->SetLockProtocol(settings_.LockProtocol);
  engine_->SetProgressSteps(settings_.ProgressSteps);
  engine_->SetCacheSettings(settings_.RecordCacheBytes, settings_.RecordCacheLimit,
                            settings_.IndexCacheBytes, settings_.BlobCacheBytes,
                            settings_.BlobCacheLimit);
}

void TTarnSession::Deactivate() noexcept {
  // Databases are handled newest first.
  if (engine_ == nullptr) return;
  // Last first: temporary databases are freed, named ones closed; either
  // way their datasets close before the directory goes.
  const std::vector<TTarnDatabase*> list(databases_);
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    TTarnDatabase* database = *it;
    const auto owned =
        std::find_if(temporary_.begin(), temporary_.end(),
                     [database](const auto& item) { return item.get() == database; });
    if (owned != temporary_.end()) {
      // Moving the pointer out before erasing means the database is destroyed at the end of this
      // block, after it has left temporary_. Its destructor closes it and takes it out of
      // databases_.
      std::unique_ptr<TTarnDatabase> freed = std::move(*owned);
      temporary_.erase(owned);
    } else {
      database->DoClose();
    }
  }
  if (is_default_) {
    // engine_ is cleared only after every database has closed, because DoClose needs Engine() to
    // close each directory.
    ShutdownEngine();
  } else {
    own_engine_.reset();
  }
  engine_ = nullptr;
}

template <class Apply>
void TTarnSession::ChangeSetting(Apply&& apply) {
  if (!Active()) {
    apply(false);
    return;
  }
  const std::lock_guard<std::recursive_mutex> lock(TarnSessions().EngineLock());
  apply(true);
}

void TTarnSession::SetForceBufferFlush(bool value) {
  ChangeSetting([&](bool active) {
    settings_.ForceBufferFlush = value;
    if (active) engine_->SetForceBufferFlush(value);
  });
}

void TTarnSession::SetLockRetryCount(std::uint8_t value) {
  ChangeSetting([&](bool active) {
    settings_.LockRetryCount = value;
    if (active) engine_->SetLockRetryCount(value);
  });
}

void TTarnSession::SetLockWaitTime(std::uint16_t value) {
  ChangeSetting([&](bool active) {
    settings_.LockWaitTime = value;
    if (active) engine_->SetLockWaitTime(value);
  });
}

void TTarnSession::SetLockProtocol(TLockProtocol value) {
  ChangeSetting([&](bool active) {
    settings_.LockProtocol = value;
    if (active) engine_->SetLockProtocol(value);
  });
}

void TTarnSession::SetPrivateDir(std::string_view value) {
  ChangeSetting([&](bool active) {
    private_dir_ = std::string(value);
    if (active) engine_->SetPrivateDirectory(private_dir_);
  });
}

void TTarnSession::SetProgressSteps(std::uint16_t value) {
  // A value above 100 is dropped and the old one kept. For example, 150 leaves ProgressSteps
  // unchanged.
  if (value > 100) return;
  ChangeSetting([&](bool active) {
    settings_.ProgressSteps = value;
    if (active) engine_->SetProgressSteps(value);
  });
}

void TTarnSession::SetStrictChangeDetection(bool value) {
  ChangeSetting([&](bool active) {
    settings_.StrictChangeDetection = value;
    if (active) engine_->SetStrictChangeDetection(value);
  });
}

void TTarnSession::SetSessionType(TSessionType value) {
  // Activate reads the remote settings only once, so they may change only while the session is
  // inactive.
  CheckInactive();
  session_type_ = value;
}
void TTarnSession::SetRemoteType(TRemoteType value) {
  CheckInactive();
  remote_type_ = value;
}
void TTarnSession::SetRemoteHost(std::string_view value) {
  CheckInactive();
  remote_host_ = std::string(value);
}
void TTarnSession::SetRemoteAddress(std::string_view value) {
  CheckInactive();
  remote_address_ = std::string(value);
}
void TTarnSession::SetRemotePort(std::int32_t value) {
  CheckInactive();
  remote_port_ = value;
}

void TTarnSession::SetSessionName(std::string_view name) {
  // An auto name must be turned off first. FindSession makes the duplicate check case-insensitive,
  // so renaming to this session's own name in another case is accepted. An empty name passes here,
  // but Activate refuses it.
  if (AutoSessionName()) DatabaseError(messages::kAutoSessionActive);
  CheckInactive();
  if (!name.empty()) {
    TTarnSession* other = TarnSessions().FindSession(name);
    if (other != nullptr && other != this) DatabaseError(messages::kDuplicateSessionName, name);
  }
  session_name_ = std::string(name);
}

void TTarnSession::SetAutoSessionName(bool value, std::string_view base_name) {
  if (value == AutoSessionName()) return;
  if (value) {
    CheckInactive();
    auto_session_number_ = TarnSessions().TakeAutoSessionNumber();
    // For example, base "Session" and number 0 give "Session_1".
    session_name_ = std::string(base_name) + "_" + std::to_string(auto_session_number_ + 1);
  } else {
    // Turning the auto name off keeps the generated name and releases only the number.
    TarnSessions().ReleaseAutoSessionNumber(auto_session_number_);
    auto_session_number_ = -1;
  }
}

void TTarnSession::LockEngine() {
  // Nested entries on one session just count up, so only the outermost entry takes the mutex and
  // activates. If activation fails, the count and the mutex are both undone before the rethrow.
  if (lock_depth_ > 0) {
    ++lock_depth_;
    return;
  }
  std::recursive_mutex& lock = TarnSessions().EngineLock();
  lock.lock();
  ++lock_depth_;
  if (!Active()) {
    try {
      Activate();
    } catch (...) {
      --lock_depth_;
      lock.unlock();
      throw;
    }
  }
}

void TTarnSession::UnlockEngine() noexcept {
  if (lock_depth_ <= 0) return;
  // The mutex is released only when the outermost holder leaves. An unlock at depth 0 is ignored.
  if (--lock_depth_ == 0) TarnSessions().EngineLock().unlock();
}

void TTarnSession::AddPassword(std::string_view password) {
  const TEngineLockGuard guard(*this);
  // The guard activates an inactive session, so engine_ is set here.
  engine_->AddPassword(password);
}

void TTarnSession::RemovePassword(std::string_view password) {
  const TEngineLockGuard guard(*this);
  engine_->RemovePassword(password);
}

void TTarnSession::RemoveAllPasswords() {
  const TEngineLockGuard guard(*this);
  engine_->RemoveAllPasswords();
}

void TTarnSession::SetPasswordDialog(TPasswordDialog dialog) {
  PasswordDialog() = std::move(dialog);
}

bool TTarnSession::PasswordCallback() {
  // OnPassword takes precedence, and its continue_open, false unless the handler sets it, is the
  // answer. Otherwise the shared dialog answers, or the result is false when no dialog is set.
  bool continue_open = false;
  if (OnPassword) {
    OnPassword(*this, continue_open);
    return continue_open;
  }
  // Without a program dialog (the tool, tests) there is nobody to ask.
  return PasswordDialog() ? PasswordDialog()(*this) : false;
}

void TTarnSession::AddDatabase(TTarnDatabase* database) { databases_.push_back(database); }

void TTarnSession::RemoveDatabase(TTarnDatabase* database) {
  // Removes every copy of the pointer, since AddDatabase does not check for duplicates.
  databases_.erase(std::remove(databases_.begin(), databases_.end(), database), databases_.end());
}

TTarnDatabase* TTarnSession::FindDatabase(std::string_view name) const {
  // Normalizing lets "a/b" find a database stored as "a\\b". The comparison ignores case.
  const std::string wanted = BackslashName(name);
  for (TTarnDatabase* database : databases_) {
    if (SameText(database->DatabaseName(), wanted)) return database;
  }
  return nullptr;
}

TTarnDatabase& TTarnSession::OpenDatabase(std::string_view name) {
  // The guard activates the session if needed. An unknown name creates a temporary database owned
  // by temporary_, named after the given text, with KeepConnection taken from the session.
  const TEngineLockGuard guard(*this);
  TTarnDatabase* database = FindDatabase(name);
  if (database == nullptr) {
    auto created =
        std::unique_ptr<TTarnDatabase>(new TTarnDatabase(*this, TTarnDatabase::TTemporaryTag{}));
    created->database_name_ = BackslashName(name);
    // Only the memory database keeps an empty directory path.
    if (!SameText(name, kMemoryDatabaseName)) created->directory_path_ = BackslashName(name);
    created->keep_connection_ = keep_connections_;
    database = created.get();
    temporary_.push_back(std::move(created));
    try {
      database->SetConnected(true);
    } catch (...) {
      const auto it =
          std::find_if(temporary_.begin(), temporary_.end(),
                       [database](const auto& owned) { return owned.get() == database; });
      if (it != temporary_.end()) temporary_.erase(it);
      throw;
    }
  } else if (!database->Connected()) {
    database->SetConnected(true);
  }
  // Each successful call adds one use, to be matched by CloseDatabase. Two calls give 2, and the
  // first close leaves the database open.
  ++database->use_count_;
  return *database;
}

void TTarnSession::CloseDatabase(TTarnDatabase& database) {
  // The count stops at zero. The database stays open while it is still used, kept, or being
  // destroyed, since its destructor closes it. Erasing a temporary database runs its destructor,
  // which closes and unregisters it.
  if (database.use_count_ > 0) --database.use_count_;
  if (database.use_count_ > 0 || database.keep_connection_ || database.destroying_) return;
  if (!database.temporary_) {
    database.DoClose();
    return;
  }
  const auto it = std::find_if(temporary_.begin(), temporary_.end(),
                               [&database](const auto& owned) { return owned.get() == &database; });
  if (it != temporary_.end()) temporary_.erase(it);
}

// ---- database -------------------------------------------------------------------------

TTarnDatabase::TTarnDatabase(TTarnSession* session)
    : session_(session != nullptr ? session : &DefaultTarnSession()) {
  // The session's current name is recorded, and BindSession looks the session up again by this
  // name at open time.
  session_name_ = session_->SessionName();
  session_->AddDatabase(this);
}

TTarnDatabase::TTarnDatabase(TTarnSession& session, TTemporaryTag)
    : session_(&session), session_name_(session.SessionName()), temporary_(true) {
  session_->AddDatabase(this);
}

TTarnDatabase::~TTarnDatabase() {
  // destroying_ is set first, so datasets released during DoClose do not try to free this database
  // again.
  destroying_ = true;
  DoClose();
  if (session_ != nullptr) session_->RemoveDatabase(this);
}

void TTarnDatabase::CheckClosed() const {
  if (Connected()) DatabaseError(messages::kDatabaseOpen);
}

void TTarnDatabase::CheckOpen() const {
  if (!Connected()) DatabaseError(messages::kDatabaseClosed);
}

void TTarnDatabase::SetDatabaseName(std::string_view name) {
  CheckClosed();
  const std::string stored = BackslashName(name);
  // Named databases must not be paths. Temporary ones take their path as their name.
  if (!temporary_ && IsDatabasePath(stored)) DatabaseError(messages::kInvalidDatabaseName, stored);
  database_name_ = stored;
}

void TTarnDatabase::SetDirectory(std::string_view path) {
  CheckClosed();
  directory_path_ = BackslashName(path);
}

void TTarnDatabase::SetHandleShared(bool value) {
  CheckClosed();
  handle_shared_ = value;
}

void TTarnDatabase::SetKeepConnection(bool value) {
  keep_connection_ = value;
  // The database closes only when nothing uses it: no open count and no datasets.
  if (!value && Connected() && use_count_ == 0 && datasets_.empty()) DoClose();
}

void TTarnDatabase::SetSessionName(std::string_view name) {
  CheckClosed();
  session_name_ = std::string(name);
}

void TTarnDatabase::SetConnected(bool value) {
  if (value == Connected()) return;
  if (value) {
    DoOpen();
  } else {
    DoClose();
  }
}

void TTarnDatabase::BindSession() {
  // A temporary database stays with its creating session. A named one resolves session_name_, with
  // empty meaning the default and unknown raising, and re-registers if that differs. Same-named
  // databases are allowed only when both share handles; an idle temporary duplicate is freed
  // instead.
  TTarnSession& wanted = temporary_ ? *session_ : TarnSessions().GetSession(session_name_);
  if (&wanted != session_) {
    if (session_ != nullptr) session_->RemoveDatabase(this);
    session_ = &wanted;
    session_->AddDatabase(this);
  }
  for (TTarnDatabase* other : std::vector<TTarnDatabase*>(session_->databases_)) {
    if (other == this || !SameText(other->database_name_, database_name_)) continue;
    if (other->handle_shared_ && handle_shared_) continue;
    if (other->temporary_ && other->use_count_ == 0 && other->datasets_.empty()) {
      const auto it = std::find_if(session_->temporary_.begin(), session_->temporary_.end(),
                                   [other](const auto& owned) { return owned.get() == other; });
      if (it != session_->temporary_.end()) session_->temporary_.erase(it);
      continue;
    }
    const std::string name = database_name_;
    // The name is cleared before raising, so this database no longer matches by name.
    database_name_.clear();
    DatabaseError(messages::kDuplicateDatabaseName, name);
  }
}

void TTarnDatabase::DoOpen() {
  // BeforeConnect runs first, so its handler can still set the name. Binding happens before the
  // guard, so the lock and activation apply to the bound session.
  if (BeforeConnect) BeforeConnect(*this);
  if (database_name_.empty() && !temporary_) DatabaseError(messages::kDatabaseNameMissing);
  BindSession();
  const TEngineLockGuard guard(*session_);
  if (handle_shared_) {
    for (TTarnDatabase* other : session_->databases_) {
      if (other != this && other->handle_shared_ && other->directory_ != nullptr &&
          SameText(other->database_name_, database_name_)) {
        // The borrowed directory belongs to the other database; this one never closes it through
        // the engine.
        directory_ = other->directory_;
        borrowed_ = true;
        return;
      }
    }
  }
  // A path-like name goes to the engine as an empty name, leaving the directory path to locate it.
  // For example, a temporary "C:\\data" opens as ("", "C:\\data").
  const std::string name = IsDatabasePath(database_name_) ? std::string() : database_name_;
  directory_ = &session_->Engine()->OpenDirectory(name, directory_path_);
}

void TTarnDatabase::DoClose() noexcept {
  if (directory_ == nullptr) return;
  const bool was_destroying = destroying_;
  destroying_ = true;  // datasets closing below must not free this database
  // The loop ends only once datasets_ is empty, so each ReleaseDatabase call is expected to take
  // its dataset out of the list.
  while (!datasets_.empty()) {
    TTarnDBDataSet* dataset = datasets_.back();
    dataset->ReleaseDatabase();
  }
  destroying_ = was_destroying;
  // A borrower only drops its pointer. The owner closes its borrowers first, then closes the
  // directory through the engine if the session still has one.
  if (borrowed_) {
    borrowed_ = false;
  } else if (session_ != nullptr && session_->Engine() != nullptr) {
    // Another database may still borrow this directory; it closes with us.
    for (TTarnDatabase* other : session_->databases_) {
      if (other != this && other->borrowed_ && other->directory_ == directory_) other->DoClose();
    }
    session_->Engine()->CloseDirectory(*directory_);
  }
  directory_ = nullptr;
  // The use count resets, so a reopened database starts from zero uses.
  use_count_ = 0;
}

bool TTarnDatabase::InTransaction() const noexcept {
  // A closed database reports false rather than raising.
  return directory_ != nullptr && directory_->InTransaction();
}

void TTarnDatabase::StartTransaction() {
  CheckOpen();
  // Nested transactions are refused, and Commit and Rollback need an open one.
  if (directory_->InTransaction()) DatabaseError(messages::kTransactionActive, database_name_);
  directory_->StartTransaction();
}

void TTarnDatabase::Commit(bool force_flush) {
  CheckOpen();
  if (!directory_->InTransaction()) DatabaseError(messages::kNoTransaction, database_name_);
  directory_->Commit(force_flush);
}

void TTarnDatabase::Rollback() {
  CheckOpen();
  if (!directory_->InTransaction()) DatabaseError(messages::kNoTransaction, database_name_);
  directory_->Rollback();
}

}  // namespace tarn
