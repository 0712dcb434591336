// Texts of the dataset component layer's own errors (EDatabaseError without
// a code) for misuse that never reaches the engine. "%s" is filled with the
// session, database or field name.
#pragma once

#include <string_view>

namespace tarn::messages {

// Sessions and databases.
inline constexpr std::string_view kInvalidSessionName = "Session name %s is not valid.";
// Shares its wording with kAutoSessionActive, kDatabaseClosed and kDatabaseOpen. Only the texts
// that contain "%s" expect an argument, and each of those has exactly one.
inline constexpr std::string_view kSessionActive = "Cannot perform this operation on an active session.";
inline constexpr std::string_view kSessionNameMissing = "Session name is missing.";
inline constexpr std::string_view kAutoSessionActive =
    "Cannot perform this operation on the active auto-session.";
// The single "%s" is filled with the session name that is already in use.
inline constexpr std::string_view kDuplicateSessionName = "Session name %s already exists.";
// This is tighter than kDuplicateSessionName: an active auto-session forbids any other active
// session, whatever its name.
inline constexpr std::string_view kAutoSessionExclusive =
    "The active auto-session can be the only active session.";
inline constexpr std::string_view kAutoSessionExists = "This auto-session already exists.";
inline constexpr std::string_view kDatabaseClosed = "Cannot perform this operation on a closed database.";
inline constexpr std::string_view kDatabaseOpen = "Cannot perform this operation on an open database.";
inline constexpr std::string_view kDatabaseNameMissing = "Database name is missing.";
// The "%s" is the rejected database name. kDatabaseNameMissing covers the empty case and takes no
// argument.
inline constexpr std::string_view kInvalidDatabaseName = "Database name %s is not valid.";
inline constexpr std::string_view kDuplicateDatabaseName = "Database name %s already exists.";
// The "%s" is the database name. This text and kNoTransaction are the two sides of one check:
// starting a transaction twice, or ending one that never began.
inline constexpr std::string_view kTransactionActive = "Database %s already has an active transaction.";
inline constexpr std::string_view kNoTransaction = "Database %s has no active transaction.";

// Dataset core.
inline constexpr std::string_view kTableHandleError = "Error creating table handle.";
// This text takes no argument, and neither do the other texts in this group that lack "%s".
inline constexpr std::string_view kNotEditing = "Table is not in edit or insert mode.";
// The "%s" is the field name, as it is in kFieldReadOnly and kIndexFieldAccess.
inline constexpr std::string_view kFieldNotInIndex = "Field %s is not in the current index.";
inline constexpr std::string_view kFieldReadOnly = "Field %s cannot be modified.";

// Tables.
inline constexpr std::string_view kNoTableName = "Missing table name.";
inline constexpr std::string_view kCircularDataLink = "Circular data links are not allowed.";
inline constexpr std::string_view kFieldIndexOutOfRange = "Field index out of range.";
inline constexpr std::string_view kIndexFieldAccess = "Cannot access index field %s.";
// Unlike the other field texts, this one puts the name in single quotes and has no closing period.
inline constexpr std::string_view kFieldNotFound = "Field '%s' not found";
// This text takes no argument. It is the only text in the file that names design-time.
inline constexpr std::string_view kNoFieldsInMemoryTable =
    "You must define at least one field before you can open an in-memory table at design-time";

}  // namespace tarn::messages
