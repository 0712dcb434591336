/*
 * Opens one table for the data commands. It checks that the data file exists, sets up a private
 * engine session with lock retries, pessimistic locking and shipped cache sizes, then opens the
 * table's directory and a cursor in the requested mode. Common opening failures become TToolErrors
 * with exit code 2. The text codec is made last, from the open cursor's locale.
 */
#include "tools/open_table.h"

#include "engine/lib/engine_error.h"
#include "engine/lib/engine_settings.h"
#include "engine/table/data_directory.h"
#include "tools/password.h"
#include "tools/table_wait.h"
#include "tools/tool_error.h"

namespace tarn::tool {

TOpenTable::TOpenTable(const TTableRef& table, TOpenMode mode) : table_(table) {
  RequireTableExists(table_);
  name_ = table_.StoredName();
  session_.SetLockRetryCount(kLockRetryCount);
  session_.SetLockWaitTime(kLockWaitTime);
  session_.SetLockProtocol(TLockProtocol::lpPessimistic);
  ApplyTableWait(session_);
  session_.SetCacheSizes(EngineSettings().shipped_cache);
  directory_ = &session_.OpenDirectory("", table_.directory);
  cursor_ = std::make_unique<TDataCursor>(*directory_);
  cursor_->SetTableName(name_);
  cursor_->SetReadOnly(mode == TOpenMode::kRead);
  cursor_->SetExclusive(mode == TOpenMode::kExclusive);
  // Asked once; a wrong password ends the open with TARN_NOTSUFFTABLERIGHTS.
  cursor_->SetPasswordCallback([this] {
    if (password_asked_) return false;
    password_asked_ = true;
    session_.AddPassword(ReadPassword("for table '" + name_ + "'"));
    session_.AddPassword(PasswordAsTyped());
    return true;
  });
  try {
    cursor_->OpenCursor();
  } catch (const ETarnEngineError& error) {
    // A sharing violation means another program's open conflicts with this mode. For kExclusive
    // the message names the table argument, so the user knows what to close.
    switch (error.ErrorCode()) {
      case TARN_OSEACCES:
        throw TToolError(kExitCannotRun,
                         mode == TOpenMode::kExclusive
                             ? "table '" + name_ + "' is in use by another program (" +
                                   std::string(table_.argument) + " must be closed elsewhere)"
                             : "table '" + name_ + "' is opened exclusively by another program");
      case TARN_OSENOENT:
        // The data file exists (checked above): the lost file is the index file.
        if (error.ErrorTable().ends_with(".IDX") || error.ErrorTable().ends_with(".idx")) {
          throw TToolError(kExitCannotRun,
                           "the index file '" + error.ErrorTable() + "' of table '" + name_ +
                               "' is missing, and with it the table's index definitions; "
                               "rebuild it with `tarn repair " +
                               std::string(table_.argument) + " --schema FILE.json`");
        }
        throw;
      case TARN_INVALIDPASSWORD:
      case TARN_NOTSUFFTABLERIGHTS:
        throw TToolError(kExitCannotRun, "wrong password for table '" + name_ + "'");
      default:
        throw;
    }
  }
  // The codec follows the cursor's locale language id, so it is built only after the cursor is
  // open.
  codec_ = std::make_unique<TTextCodec>(cursor_->Locale().language_id);
}

TOpenTable::~TOpenTable() {
  try {
    Close();
  } catch (const std::exception&) {
    // Reported by Close() when the caller wanted to know.
  }
}

void TOpenTable::Close() {
  // Does nothing when there is no cursor or it is already closed, so calling Close before the
  // destructor does not close twice.
  if (cursor_ && cursor_->IsOpen()) cursor_->CloseCursor(false);
}

}  // namespace tarn::tool
