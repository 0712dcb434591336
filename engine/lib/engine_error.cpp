/*
 * Maps engine error codes to symbolic names and message patterns, fills the patterns from context
 * texts, and raises ETarnEngineError. FindMessage scans the static kMessages table, and
 * EngineErrorText walks the matching pattern, replacing each "%s" in turn with the context item
 * that the row names for it. RaiseEngineError writes the code, the calling thread's last OS and
 * socket errors and the cut texts into one process-wide ErrorContext under its mutex. It then
 * throws an exception that copies them, and RaiseLastEngineError throws again from that stored
 * context. The message is built lazily: EDatabaseError::Message runs
 * ETarnEngineError::BuildMessage once, through std::call_once.
 */
#include "engine/lib/engine_error.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace tarn {
namespace {

// The context item that fills one "%s" of a message pattern.
enum class Item : std::uint8_t { Server, User, Database, Table, Field, Index, Text, OsError };

// One row of the code table. items[k] names the context text that replaces the k-th "%s" of
// pattern, and item_count limits how many entries of items are read. A placeholder beyond
// item_count is left out of the result.
struct CodeMessage {
  TErrorCode code;
  std::string_view name;
  std::string_view pattern;
  std::array<Item, 3> items;  // in placeholder order; only the first n are used
  std::uint8_t item_count;
};

using enum Item;

// Searched from the front, so for a repeated code the first row wins. TARN_NONE and
// TARN_REMOTECALLBACK have no row: EngineErrorText gives them kUnknownErrorText, and
// EngineErrorName names them directly.
constexpr CodeMessage kMessages[] = {
    {TARN_BOF, "TARN_BOF", "Beginning of table '%s' unexpectedly encountered", {Table}, 1},
    {TARN_EOF, "TARN_EOF", "End of table '%s' unexpectedly encountered", {Table}, 1},
    {TARN_KEYORRECDELETED,
     "TARN_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table "
     "'%s'",
     {Table},
     1},
    {TARN_NOCURRREC, "TARN_NOCURRREC", "No current record in the table '%s'", {Table}, 1},
    {TARN_RECNOTFOUND, "TARN_RECNOTFOUND", "Record not found in the table '%s'", {Table}, 1},
    {TARN_ENDOFBLOB,
     "TARN_ENDOFBLOB",
     "End of blob data in the table '%s' reached prematurely",
     {Table},
     1},
    {TARN_HEADERCORRUPT,
     "TARN_HEADERCORRUPT",
     "Header information corrupt in the table '%s'",
     {Table},
     1},
    {TARN_FILECORRUPT,
     "TARN_FILECORRUPT",
     "Data record buffers corrupt in the table '%s'",
     {Table},
     1},
    {TARN_MEMOCORRUPT,
     "TARN_MEMOCORRUPT",
     "BLOB block buffers corrupt in the table '%s'",
     {Table},
     1},
    {TARN_INDEXCORRUPT,
     "TARN_INDEXCORRUPT",
     "Index page buffers corrupt in the table '%s'",
     {Table},
     1},
    {TARN_READERR, "TARN_READERR", "Error reading from the table '%s'", {Table}, 1},
    {TARN_WRITEERR, "TARN_WRITEERR", "Error writing to the table '%s'", {Table}, 1},
    {TARN_FILEDELETEFAIL, "TARN_FILEDELETEFAIL", "Cannot delete the table '%s'", {Table}, 1},
    {TARN_FILENOACCESS,
     "TARN_FILENOACCESS",
     "Error accessing header information for the table '%s'",
     {Table},
     1},
    {TARN_RECTOOBIG,
     "TARN_RECTOOBIG",
     "Maximum record size exceeded in the table '%s'",
     {Table},
     1},
    {TARN_TABLEFULL,
     "TARN_TABLEFULL",
     "The table '%s' is full and cannot contain any more data",
     {Table},
     1},
    {TARN_INTERNALLIMIT,
     "TARN_INTERNALLIMIT",
     "Too many filters defined for the table '%s'",
     {Table},
     1},
    {TARN_INDEXLIMIT,
     "TARN_INDEXLIMIT",
     "Maximum or minimum limits on number of indexes or fields in an index exceeded in the table "
     "'%s'",
     {Table},
     1},
    {TARN_FLDLIMIT,
     "TARN_FLDLIMIT",
     "Maximum or minimum limits on number of fields, auto-increment field value, or field size "
     "exceeded in the table '%s'",
     {Table},
     1},
    {TARN_OPENBLOBLIMIT,
     "TARN_OPENBLOBLIMIT",
     "Too many blobs opened in the table '%s'",
     {Table},
     1},
    {TARN_BLOBLIMIT,
     "TARN_BLOBLIMIT",
     "Too many blob fields or invalid blob block size specified for the table '%s'",
     {Table},
     1},
    {TARN_KEYVIOL,
     "TARN_KEYVIOL",
     "Duplicate key found in the index '%s' of the table '%s'",
     {Index, Table},
     2},
    {TARN_MINVALERR,
     "TARN_MINVALERR",
     "The value for the field '%s' in the table '%s' is below the minimum allowable value",
     {Field, Table},
     2},
    {TARN_MAXVALERR,
     "TARN_MAXVALERR",
     "The value for the field '%s' in the table '%s' is above the maximum allowable value",
     {Field, Table},
     2},
    {TARN_REQDERR,
     "TARN_REQDERR",
     "A value must be provided for the field '%s' in the table '%s'",
     {Field, Table},
     2},
    {TARN_OUTOFRANGE,
     "TARN_OUTOFRANGE",
     "Invalid field number or name '%s' specified for the table '%s'",
     {Field, Table},
     2},
    {TARN_PRIMARYKEYREDEFINE,
     "TARN_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table '%s' and cannot be added again",
     {Table},
     1},
    {TARN_INVALIDBLOBOFFSET,
     "TARN_INVALIDBLOBOFFSET",
     "Invalid blob offset into the table '%s' specified",
     {Table},
     1},
    {TARN_INVALIDFLDTYPE,
     "TARN_INVALIDFLDTYPE",
     "Invalid field definition specified for the field '%s' in the table '%s'",
     {Field, Table},
     2},
    {TARN_INVALIDVCHKSTRUCT,
     "TARN_INVALIDVCHKSTRUCT",
     "Invalid default, min or max validity check, or expression specified for the field '%s' in "
     "the "
     "table '%s'",
     {Field, Table},
     2},
    {TARN_INDEXNAMEREQUIRED,
     "TARN_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table '%s'",
     {Table},
     1},
    {TARN_INVALIDPASSWORD,
     "TARN_INVALIDPASSWORD",
     "Password provided for the table '%s' is invalid",
     {Table},
     1},
    {TARN_INVALIDINDEXNAME,
     "TARN_INVALIDINDEXNAME",
     "Invalid secondary index name '%s' specified for the table '%s'",
     {Index, Table},
     2},
    {TARN_INVALIDIDXDESC,
     "TARN_INVALIDIDXDESC",
     "Invalid field number '%s' specified in the index '%s' for the table '%s'",
     {Field, Index, Table},
     3},
    {TARN_INVALIDKEY,
     "TARN_INVALIDKEY",
     "Invalid key size specified in the index '%s' for the table '%s'",
     {Index, Table},
     2},
    {TARN_INDEXEXISTS,
     "TARN_INDEXEXISTS",
     "The secondary index '%s' already exists for the table '%s'",
     {Index, Table},
     2},
    {TARN_INVALIDBLOBLEN,
     "TARN_INVALIDBLOBLEN",
     "Invalid blob length in the table '%s'",
     {Table},
     1},
    {TARN_INVALIDBLOBHANDLE,
     "TARN_INVALIDBLOBHANDLE",
     "Invalid blob handle for the table '%s' specified",
     {Table},
     1},
    {TARN_TABLEOPEN, "TARN_TABLEOPEN", "The table '%s' is already in use", {Table}, 1},
    {TARN_INVALIDFIELDNAME,
     "TARN_INVALIDFIELDNAME",
     "Invalid or duplicate field name '%s' specified for the table '%s'",
     {Field, Table},
     2},
    {TARN_NOSUCHFILTER,
     "TARN_NOSUCHFILTER",
     "Invalid filter handle specified for the table '%s'",
     {Table},
     1},
    {TARN_INVALIDFILTER,
     "TARN_INVALIDFILTER",
     "Filter error for the table '%s' - %s",
     {Table, Text},
     2},
    {TARN_INVALIDINDEXDELETE,
     "TARN_INVALIDINDEXDELETE",
     "The primary index cannot be removed from the table '%s'",
     {Table},
     1},
    {TARN_LOCKED, "TARN_LOCKED", "The table '%s' is already locked by another user", {Table}, 1},
    {TARN_UNLOCKFAILED,
     "TARN_UNLOCKFAILED",
     "Cannot unlock table or record in the table '%s'",
     {Table},
     1},
    {TARN_LOCKTIMEOUT, "TARN_LOCKTIMEOUT", "General lock failure with the table '%s'", {Table}, 1},
    {TARN_NEEDEXCLACCESS,
     "TARN_NEEDEXCLACCESS",
     "The table '%s' must be opened exclusively",
     {Table},
     1},
    {TARN_RECLOCKFAILED,
     "TARN_RECLOCKFAILED",
     "Record in the table '%s' is in use by another user",
     {Table},
     1},
    {TARN_NOTSUFFTABLERIGHTS,
     "TARN_NOTSUFFTABLERIGHTS",
     "Insufficient rights to the table '%s', a password is required",
     {Table},
     1},
    {TARN_NOTABLOB,
     "TARN_NOTABLOB",
     "Invalid blob field '%s' specified for the table '%s'",
     {Field, Table},
     2},
    {TARN_NOTINITIALIZED, "TARN_NOTINITIALIZED", "The database engine is not initialized", {}, 0},
    {TARN_OSENOENT, "TARN_OSENOENT", "Table '%s' does not exist", {Table}, 1},
    {TARN_OSEMFILE,
     "TARN_OSEMFILE",
     "Too many operating system files open while attempting to open the table '%s'",
     {Table},
     1},
    {TARN_OSEACCES, "TARN_OSEACCES", "Access denied to table '%s'", {Table}, 1},
    {TARN_OSEBADF,
     "TARN_OSEBADF",
     "Invalid operating system file handle for the table '%s'",
     {Table},
     1},
    {TARN_OSENOMEM,
     "TARN_OSENOMEM",
     "There is insufficient operating system memory available for the current operation",
     {},
     0},
    {TARN_OSEINVMEM, "TARN_OSEINVMEM", "Invalid length for the in-memory table '%s'", {Table}, 1},
    {TARN_OSENODEV,
     "TARN_OSENODEV",
     "Access denied to logical operating system device for the table '%s'",
     {Table},
     1},
    {TARN_OSENOTSAM, "TARN_OSENOTSAM", "The table '%s' has been moved", {Table}, 1},
    {TARN_OSUNKNOWN,
     "TARN_OSUNKNOWN",
     "An unknown operating system error %s occurred with the table '%s'",
     {OsError, Table},
     2},
    {TARN_IMPORTERROR,
     "TARN_IMPORTERROR",
     "An error occurred during the import into the table '%s' - %s",
     {Table, Text},
     2},
    {TARN_EXPORTERROR,
     "TARN_EXPORTERROR",
     "An error occurred during the export from the table '%s' - %s",
     {Table, Text},
     2},
    {TARN_SQLPARSE, "TARN_SQLPARSE", "SQL error - %s", {Text}, 1},
    {TARN_OLDVERSION, "TARN_OLDVERSION", "The table '%s' is not the correct version", {Table}, 1},
    {TARN_SEARCHCOLREQD,
     "TARN_SEARCHCOLREQD",
     "Invalid field '%s' specified for the index '%s' in the table '%s'",
     {Field, Index, Table},
     3},
    {TARN_TABLEEXISTS, "TARN_TABLEEXISTS", "The table '%s' already exists", {Table}, 1},
    {TARN_COMPRESS, "TARN_COMPRESS", "Error compressing data", {}, 0},
    {TARN_UNCOMPRESS, "TARN_UNCOMPRESS", "Error uncompressing data", {}, 0},
    {TARN_CANNOTLOADLDDRV,
     "TARN_CANNOTLOADLDDRV",
     "The language driver for the table '%s' is not available or installed",
     {Table},
     1},

    {TARN_REMOTECOMMLOST,
     "TARN_REMOTECOMMLOST",
     "The connection to the database server at '%s' has been lost",
     {Server},
     1},
    {TARN_REMOTEUNKNOWN,
     "TARN_REMOTEUNKNOWN",
     "An unknown error ('%s') occurred with the connection to the database server at '%s', please "
     "check the server log",
     {Text, Server},
     2},
    {TARN_REMOTECONNECT,
     "TARN_REMOTECONNECT",
     "A connection to the database server at '%s' cannot be established",
     {Server},
     1},
    {TARN_REMOTENOLOGIN,
     "TARN_REMOTENOLOGIN",
     "A connection to the database server at '%s' cannot be established, the server is not "
     "accepting "
     "new logins",
     {Server},
     1},
    {TARN_REMOTEMAXCONNECT,
     "TARN_REMOTEMAXCONNECT",
     "A connection to the database server at '%s' cannot be established, the maximum number of "
     "connections has been reached",
     {Server},
     1},
    {TARN_REMOTEADDRESSBLOCK,
     "TARN_REMOTEADDRESSBLOCK",
     "A connection to the database server at '%s' cannot be established, the client address is "
     "blocked",
     {Server},
     1},
    // TARN_REMOTECALLBACK has no pattern of its own.
    {TARN_REMOTECALLBACKERR,
     "TARN_REMOTECALLBACKERR",
     "A server callback error occurred for the database server at '%s'",
     {Server},
     1},
    {TARN_REMOTEVERSION,
     "TARN_REMOTEVERSION",
     "A call to the database server at '%s' failed, the client engine version does not match the "
     "server",
     {Server},
     1},
    {TARN_REMOTEINVLOGIN,
     "TARN_REMOTEINVLOGIN",
     "A connection to the database server at '%s' cannot be established, the login information "
     "provided is invalid",
     {Server},
     1},
    {TARN_REMOTENOTAUTH,
     "TARN_REMOTENOTAUTH",
     "The user '%s' is not authorized to perform this operation with the database '%s' on the "
     "database server at '%s'",
     {User, Database, Server},
     3},
    {TARN_REMOTENOTADMIN,
     "TARN_REMOTENOTADMIN",
     "The user '%s' is not authorized to perform administration functions on the database server "
     "at "
     "'%s'",
     {User, Server},
     2},
    {TARN_REMOTEINVUSER,
     "TARN_REMOTEINVUSER",
     "The user name is either invalid or blank",
     {Server},
     1},
    {TARN_REMOTENOUSER,
     "TARN_REMOTENOUSER",
     "The user '%s' does not exist on the database server at '%s'",
     {User, Server},
     2},
    {TARN_REMOTEDUPUSER,
     "TARN_REMOTEDUPUSER",
     "The user '%s' already exists on the database server at '%s'",
     {User, Server},
     2},
    {TARN_REMOTEINVDB,
     "TARN_REMOTEINVDB",
     "The database name or directory is either invalid or blank",
     {Server},
     1},
    {TARN_REMOTENODB,
     "TARN_REMOTENODB",
     "The database '%s' does not exist on the database server at '%s'",
     {Database, Server},
     2},
    {TARN_REMOTEDUPDB,
     "TARN_REMOTEDUPDB",
     "The database '%s' already exists on the database server at '%s'",
     {Database, Server},
     2},
    {TARN_REMOTEINVDBUSER,
     "TARN_REMOTEINVDBUSER",
     "The database user name is either invalid or blank",
     {Server},
     1},
    {TARN_REMOTENODBUSER,
     "TARN_REMOTENODBUSER",
     "The database user '%s' does not exist for the database '%s' on the database server at '%s'",
     {User, Database, Server},
     3},
    {TARN_REMOTEDUPDBUSER,
     "TARN_REMOTEDUPDBUSER",
     "The database user '%s' already exists for the database '%s' on the database server at '%s'",
     {User, Database, Server},
     3},
    {TARN_REMOTEINVREQUEST,
     "TARN_REMOTEINVREQUEST",
     "An invalid or unknown request was made to the database server at '%s'",
     {Server},
     1},
};

// Returned whole, with no filled text, for any code that has no row in kMessages.
constexpr std::string_view kUnknownErrorText = "An unknown error occurred";
// BuildMessage places this before the decimal code and a space. For example, a code whose value is
// 5 with text T gives "Tarn Engine Error # 5 T".
constexpr std::string_view kMessagePrefix = "Tarn Engine Error # ";

// A linear scan of kMessages that costs one comparison per row, and only on the error path. It
// returns a pointer into the static table, which stays valid for the program's lifetime, or
// nullptr for an unlisted code.
const CodeMessage* FindMessage(TErrorCode code) noexcept {
  for (const CodeMessage& m : kMessages) {
    if (m.code == code) return &m;
  }
  return nullptr;
}

// Picks the text for one placeholder. OsError is not one of the seven context texts: it is the
// decimal OS error, formatted once by the caller and passed in as os_text. The returned view
// points into texts or os_text, so both must outlive its use.
std::string_view ItemText(Item item, const TErrorTexts& texts, const std::string& os_text) {
  switch (item) {
    case Server:
      return texts.server;
    case User:
      return texts.user;
    case Database:
      return texts.database;
    case Table:
      return texts.table;
    case Field:
      return texts.field;
    case Index:
      return texts.index;
    case Text:
      return texts.text;
    case OsError:
      return os_text;
  }
  // Reached only for a value outside the enumerators. The empty view makes such a placeholder
  // render as nothing.
  return {};
}

// Keeps at most max leading characters (bytes) and copies shorter text whole. For example, a
// 300-character table name with max 255 keeps its first 255 characters.
std::string Cut(std::string_view text, std::size_t max) {
  return std::string(text.substr(0, std::min(text.size(), max)));
}

// The process-wide error context: the most recent raised error's items.
struct ErrorContext {
  // Guards the four fields below. RaiseEngineError writes them and RaiseLastEngineError reads them
  // under this lock, so neither sees another thread's half-written texts.
  std::mutex lock;
  TErrorCode code = TARN_NONE;
  // Copied from the raising thread's thread-local value at raise time, so it belongs to whichever
  // thread raised last. The same holds for socket_error.
  std::int32_t os_error = 0;
  std::int32_t socket_error = 0;
  TErrorTexts texts;
};

// A function-local static: C++ builds it on the first call, even when several threads make that
// call at once, and every thread then shares it.
ErrorContext& Context() {
  static ErrorContext context;
  return context;
}

// Set only through SetLastOsError and SetLastSocketError and never reset in this file. A raise
// therefore records whatever value the thread stored last, even if that value came from an earlier
// failure.
thread_local std::int32_t t_last_os_error = 0;
thread_local std::int32_t t_last_socket_error = 0;

}  // namespace

std::string EngineErrorText(TErrorCode code, const TErrorTexts& texts, std::int32_t os_error) {
  const CodeMessage* message = FindMessage(code);
  if (message == nullptr) return std::string(kUnknownErrorText);
  // Formatted once up front, even for patterns that have no OsError item.
  const std::string os_text = std::to_string(os_error);
  std::string result;
  std::size_t next_item = 0;
  const std::string_view pattern = message->pattern;
  // A '%' directly followed by 's' consumes both characters and is replaced. Any other character,
  // including a lone '%' or a trailing '%', is copied unchanged. For example, TARN_KEYVIOL with
  // index "ByName" and table "Customers" gives "Duplicate key found in the index 'ByName' of the
  // table 'Customers'".
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      // A placeholder beyond item_count contributes nothing, so the text around it closes up. For
      // example, with an item_count of 1, the second "%s" of a pattern becomes empty.
      if (next_item < message->item_count) {
        result += ItemText(message->items[next_item], texts, os_text);
      }
      // Advances for every placeholder, filled or not, so the k-th "%s" always pairs with
      // items[k].
      ++next_item;
      ++i;
    } else {
      result += pattern[i];
    }
  }
  // The limit of 254 applies after filling. With long context texts, a message that has two or
  // three items can therefore lose its end.
  return Cut(result, kErrorMessageTextMax);
}

std::string_view EngineErrorName(TErrorCode code) noexcept {
  // TARN_NONE and TARN_REMOTECALLBACK have no row, so their names are answered here. Any other
  // unlisted code gives an empty view. All the returned views refer to string literals.
  if (code == TARN_NONE) return "TARN_NONE";
  if (code == TARN_REMOTECALLBACK) return "TARN_REMOTECALLBACK";
  const CodeMessage* message = FindMessage(code);
  return message != nullptr ? message->name : std::string_view{};
}

EDatabaseError& EDatabaseError::operator=(const EDatabaseError& other) {
  if (this != &other) {
    std::exception::operator=(other);
    // other.Message() first builds the other object's text if it was still deferred, so this
    // object always receives a finished string. If this object's built_ has already run, the
    // call_once that follows does nothing and the copied text still stands.
    message_ = other.Message();
    // The copied message stands; BuildMessage of this object is not asked.
    std::call_once(built_, [] {});
  }
  return *this;
}

const std::string& EDatabaseError::Message() const noexcept {
  // For a deferred error, the first caller runs BuildMessage, concurrent callers wait for it, and
  // later callers read the stored text. A non-deferred error returns the constructor's message
  // unchanged.
  if (deferred_) {
    try {
      // std::call_once leaves the flag unset when its callable throws, which is what lets a failed
      // build be tried again.
      std::call_once(built_, [this] { message_ = BuildMessage(); });
    } catch (const std::exception&) {
      // Out of memory for the text: the message stays empty, and the next
      // request tries again.
    }
  }
  return message_;
}

// Copies the texts into the exception, so they stay valid after a later raise overwrites the
// shared context. The base default constructor is used, which marks the message as deferred.
ETarnEngineError::ETarnEngineError(TErrorCode code, const TErrorTexts& texts, std::int32_t os_error,
                                   std::int32_t socket_error)
    : error_code_(code),
      os_error_code_(os_error),
      socket_error_code_(socket_error),
      texts_(texts) {}

// Runs at most once per object, through Message(). It uses the code and texts copied at
// construction, not the current context.
std::string ETarnEngineError::BuildMessage() const {
  return std::string(kMessagePrefix) + std::to_string(error_code_) + " " +
         EngineErrorText(error_code_, texts_, os_error_code_);
}

void RaiseEngineError(TErrorCode code, std::string_view server, std::string_view user,
                      std::string_view database, std::string_view table, std::string_view field,
                      std::string_view index, std::string_view text) {
  ErrorContext& context = Context();
  // The lock is held through the context update and the construction of the exception object. The
  // guard is released while the throw unwinds this frame, before any handler runs.
  std::lock_guard guard(context.lock);
  context.code = code;
  // Takes the raising thread's own values, so the stored OS and socket errors never come from
  // another thread's failure.
  context.os_error = t_last_os_error;
  context.socket_error = t_last_socket_error;
  // Each text is cut to 255 characters. Items that were not passed arrive as empty views and
  // replace the previous raise's texts with empty strings.
  context.texts = TErrorTexts{Cut(server, kErrorContextTextMax),   Cut(user, kErrorContextTextMax),
                              Cut(database, kErrorContextTextMax), Cut(table, kErrorContextTextMax),
                              Cut(field, kErrorContextTextMax),    Cut(index, kErrorContextTextMax),
                              Cut(text, kErrorContextTextMax)};
  throw ETarnEngineError(code, context.texts, context.os_error, context.socket_error);
}

void RaiseEngineError(TErrorCode code, std::string_view table, std::string_view database) {
  // The parameters come as table then database, while the full form takes database then table.
  // Server, user, field, index and text stay empty.
  RaiseEngineError(code, {}, {}, database, table, {}, {}, {});
}

void RaiseFieldError(TErrorCode code, std::string_view field, std::string_view table,
                     std::string_view database) {
  // Also fills the field, so patterns that use the Field item name it. Index stays empty.
  RaiseEngineError(code, {}, {}, database, table, field, {}, {});
}

void RaiseIndexError(TErrorCode code, std::string_view index, std::string_view table,
                     std::string_view database) {
  // Also fills the index, for patterns that use the Index item. Field stays empty.
  RaiseEngineError(code, {}, {}, database, table, {}, index, {});
}

// Leaves the context untouched: the only new value is code. The texts and the OS and socket errors
// are those of the last RaiseEngineError in any thread, or empty and zero if none has run. A code
// other than the stored one fills its own pattern with those earlier texts.
void RaiseLastEngineError(TErrorCode code) {
  ErrorContext& context = Context();
  std::lock_guard guard(context.lock);
  throw ETarnEngineError(code, context.texts, context.os_error, context.socket_error);
}

TErrorCode EngineErrorCode(const std::exception& error) noexcept {
  // dynamic_cast also matches classes derived from ETarnEngineError. An EDatabaseError without a
  // code, and any other exception, maps to TARN_OSUNKNOWN.
  if (const auto* engine_error = dynamic_cast<const ETarnEngineError*>(&error)) {
    return engine_error->ErrorCode();
  }
  return TARN_OSUNKNOWN;
}

// These functions read and write only the calling thread's copy. Another thread sees a value only
// after a raise copies it into the shared context.
std::int32_t LastOsError() noexcept { return t_last_os_error; }
void SetLastOsError(std::int32_t value) noexcept { t_last_os_error = value; }
std::int32_t LastSocketError() noexcept { return t_last_socket_error; }
void SetLastSocketError(std::int32_t value) noexcept { t_last_socket_error = value; }

}  // namespace tarn
