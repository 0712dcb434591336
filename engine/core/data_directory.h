// TDataDirectory: one open database of an engine session: a directory on
// disk (or the in-memory database, whose path is empty), the table objects
// of the tables opened in it, and the database's transaction state.
//
// Table names are compared trimmed and ignoring case, together with the
// in-memory flag. All cursors of one table share one TDataTable; it is
// created by the first OpenTable or CreateTable and freed when its last
// cursor closes, unless a transaction still holds it (then at commit or
// rollback).
//
// Results: OpenTable, CreateTable, CloseTable, DeleteTable and RenameTable
// answer 0, or a negated engine code that the cursor raises with the table
// name and DatabaseName():
//   -TARN_OSEACCES  the table is in use (open cursors, exclusive access
//                   wanted or held, a transaction holding it, or - for
//                   delete and rename - its files open elsewhere);
//   -TARN_OSENOENT  CloseTable of an object that is not in the list.
// File errors while opening, creating, deleting or renaming files are raised
// as engine errors; a table object that failed to open is freed.
//
// Ownership: the session owns the directory; the directory owns its table
// objects. Pointers handed out by OpenTable / CreateTable stay valid until
// the matching CloseTable frees the object (or the directory is freed).
// Thread rules: those of the session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/table_definition.h"

namespace tarn {

class TDataSession;
class TDataTable;

class TDataDirectory {
 public:
  TDataDirectory(TDataSession& session, std::string name, std::string path);
  // Rolls back any transaction, then frees every table object.
  ~TDataDirectory();
  TDataDirectory(const TDataDirectory&) = delete;
  TDataDirectory& operator=(const TDataDirectory&) = delete;

  TDataSession& Session() const noexcept { return session_; }
  const std::string& Name() const noexcept { return name_; }
  // Normalised with one trailing '/'; empty for the in-memory database.
  const std::string& Path() const noexcept { return path_; }
  // The name used for the directory in error messages: its path.
  const std::string& DatabaseName() const noexcept { return path_; }
  std::int32_t UseCount() const noexcept { return use_count_; }
  void SetUseCount(std::int32_t count) noexcept { use_count_ = count; }
  bool InTransaction() const noexcept { return in_transaction_; }
  const std::vector<std::unique_ptr<TDataTable>>& Tables() const noexcept { return tables_; }
  // The listed table object of that name and kind, or null.
  TDataTable* FindTable(std::string_view table_name, bool in_memory) const noexcept;

  // Opens (or shares) the table object for one more cursor. Within one
  // directory an exclusive cursor and any other cursor exclude each other
  // (-TARN_OSEACCES) unless `shares_exclusive` is set (a clone). The two SQL
  // flags mark a cursor as ordinary when they are equal.
  std::int32_t OpenTable(std::string_view table_name, TDataTable*& table, bool exclusive,
                         bool shares_exclusive, bool in_memory, bool temporary,
                         bool sql_flag1 = false, bool sql_flag2 = false);
  // Creates the table's files (replacing existing ones) through an idle or
  // new table object marked exclusive, opened for the creating cursor.
  std::int32_t CreateTable(std::string_view table_name, TDataTable*& table,
                           const TTableDefinition& definition, bool in_memory = false,
                           bool temporary = false);
  // One cursor less on `table`; frees it when no cursor and no transaction
  // holds it. `table` is only compared, never used, until it is found.
  std::int32_t CloseTable(const TDataTable* table, bool discard, bool sql_flag1 = false,
                          bool sql_flag2 = false);
  std::int32_t DeleteTable(std::string_view table_name, bool in_memory);
  // `backup` moves the files to the backup names instead (".DBK", ".IBK",
  // ".BBK"); `new_name` is then ignored.
  std::int32_t RenameTable(std::string_view table_name, std::string_view new_name, bool backup,
                           bool in_memory);
  // Whether the table's data file exists (".DAT" appended unless present).
  bool TableExists(std::string_view table_name, bool in_memory) const;
  // A free scratch table name: the first five digits of the thread id, a
  // counter from 0, ".DAT".
  std::string MakeTempTableName(bool in_memory) const;

  // Starts the transaction on every table object (nothing when one is
  // active). When one fails, every table object rolls its transaction state
  // back and the error propagates; the directory stays outside a transaction.
  void StartTransaction();
  // Write lock on every table (last first), write back every table, then end
  // the transaction on every table, freeing those without cursors. When a
  // write lock fails, the write locks taken are released, the transaction
  // stays active and the error propagates. When writing fails, the
  // transaction is still ended and the first error propagates.
  void Commit(bool force_flush);
  // Rolls every table object back (last first), freeing those without
  // cursors, and leaves the transaction. The first error propagates after
  // all of them ran.
  void Rollback();

 private:
  // Index of the listed object, or -1.
  std::ptrdiff_t IndexOf(const TDataTable* table) const noexcept;
  void Free(const TDataTable* table) noexcept;
  // Frees, last first, the table objects that have no cursors left.
  void FreeIdleTables() noexcept;

  TDataSession& session_;
  std::string name_;
  std::string path_;
  std::vector<std::unique_ptr<TDataTable>> tables_;
  std::int32_t use_count_ = 0;
  bool in_transaction_ = false;
};

}  // namespace tarn
