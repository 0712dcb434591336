/*
 * Keeps the table objects of one database directory, each shared by every cursor opened on that
 * table, and runs the directory's transaction across all of them. OpenTable and CreateTable reuse
 * a listed object or append a new one; CloseTable and FreeIdleTables erase objects that have no
 * cursors and no transaction state, which destroys them. StartTransaction, Commit and Rollback
 * call each listed object in turn and set in_transaction_, which OpenTable reads so that a newly
 * opened table joins the running transaction. DeleteTable and RenameTable refuse listed names and
 * work through a stack-local table object that is never listed.
 */
#include "engine/table/data_directory.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "engine/lib/engine_error.h"
#include "engine/lib/file_list.h"
#include "engine/lib/path_utils.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"

namespace tarn {
namespace {

// Results are negated engine codes, so callers tell them from success by comparing with 0.
constexpr std::int32_t kInUse = -static_cast<std::int32_t>(TARN_OSEACCES);
constexpr std::int32_t kNotListed = -static_cast<std::int32_t>(TARN_OSENOENT);

// Equal flags make a cursor ordinary: with the defaults (false, false) every cursor counts as
// ordinary; (true, false) does not.
bool Ordinary(bool sql_flag1, bool sql_flag2) noexcept { return sql_flag1 == sql_flag2; }

// Runs `step` on every table object, last first; every step runs, and the
// first error is raised at the end.
template <class Step>
void ForEachLastFirst(const std::vector<std::unique_ptr<TDataTable>>& tables, Step&& step) {
  std::exception_ptr first_error;
  // `i-- > 0` visits size 3 as 2, 1, 0 and never enters the body for an empty list.
  for (std::size_t i = tables.size(); i-- > 0;) {
    try {
      step(*tables[i]);
    } catch (...) {
      // Only the first exception is kept; later ones are dropped so that the remaining tables
      // still get their step.
      if (!first_error) first_error = std::current_exception();
    }
  }
  if (first_error) std::rethrow_exception(first_error);
}

}  // namespace

TDataDirectory::TDataDirectory(TDataSession& session, std::string name, std::string path)
    : session_(session), name_(std::move(name)), path_(std::move(path)) {}

// If Rollback throws, its error is swallowed and the objects are destroyed anyway; pop_back frees
// them last first, the same order commit and rollback use.
TDataDirectory::~TDataDirectory() {
  try {
    Rollback();
  } catch (const std::exception&) {
    // Freeing must go on; the table objects release their locks as they go.
  }
  while (!tables_.empty()) tables_.pop_back();
}

TDataTable* TDataDirectory::FindTable(std::string_view table_name, bool in_memory) const noexcept {
  // The name is trimmed and compared ignoring case, and the in-memory flag must match too, so
  // "Cust " and "CUST" find the same object while a memory table and a disk table of one name stay
  // separate.
  const std::string name = TrimBlanks(table_name);
  for (const auto& table : tables_) {
    if (table->InMemory() == in_memory && SameTextIgnoringCase(table->Name(), name)) {
      return table.get();
    }
  }
  return nullptr;
}

std::ptrdiff_t TDataDirectory::IndexOf(const TDataTable* table) const noexcept {
  for (std::size_t i = 0; i < tables_.size(); ++i) {
    if (tables_[i].get() == table) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

void TDataDirectory::Free(const TDataTable* table) noexcept {
  const std::ptrdiff_t index = IndexOf(table);
  // Erasing destroys the owned object, so any pointer handed out for it is dangling afterwards.
  if (index >= 0) tables_.erase(tables_.begin() + index);
}

void TDataDirectory::FreeIdleTables() noexcept {
  // Walking backwards keeps the indices still to be visited valid after an erase.
  for (std::size_t i = tables_.size(); i-- > 0;) {
    TDataTable& table = *tables_[i];
    // Tables that still have cursors or transaction state stay listed.
    if (table.CursorCount() > 0 || table.InTransactionState()) continue;
    try {
      table.CloseForCursor(false);
    } catch (const std::exception&) {
      // The table object closed its files and released its locks regardless.
    }
    // The object is erased even when closing it threw.
    tables_.erase(tables_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

std::int32_t TDataDirectory::OpenTable(std::string_view table_name, TDataTable*& table,
                                       bool exclusive, bool shares_exclusive, bool in_memory,
                                       bool temporary, bool sql_flag1, bool sql_flag2) {
  table = nullptr;
  TDataTable* found = FindTable(table_name, in_memory);
  // Only a busy object is shared here; a listed object with no cursors and no transaction state
  // falls through and is reconfigured with the new settings.
  if (found != nullptr && (found->CursorCount() > 0 || found->InTransactionState())) {
    // A conflict needs exclusivity on either side and either open cursors or no transaction state;
    // e.g. an object held only by a transaction (0 cursors, in transaction) may be reopened
    // exclusively. A clone passes `shares_exclusive` and never conflicts.
    if ((found->Exclusive() || exclusive) &&
        (found->CursorCount() > 0 || !found->InTransactionState()) && !shares_exclusive) {
      return kInUse;
    }
    // A shared object keeps the settings it was first opened with; SetOpenSettings is not called
    // on this path.
    found->OpenForCursor();
    if (Ordinary(sql_flag1, sql_flag2)) found->AddOrdinaryCursor();
    table = found;
    return 0;
  }
  const bool is_new = found == nullptr;
  if (is_new) {
    tables_.push_back(std::make_unique<TDataTable>(*this, table_name));
    found = tables_.back().get();
  }
  found->SetOpenSettings(exclusive, in_memory, temporary);
  try {
    found->OpenForCursor();
    if (Ordinary(sql_flag1, sql_flag2)) found->AddOrdinaryCursor();
    // Makes the new table join the directory's running transaction.
    if (in_transaction_) found->StartTransaction();
  } catch (...) {
    // Undo is attempted only once the open has counted a cursor; its own errors are ignored.
    if (found->CursorCount() > 0) {
      try {
        found->RollbackTransaction();
        found->CloseForCursor(true);
      } catch (const std::exception&) {
        // The original error is the one to report.
      }
    }
    // Frees the object even if it was listed before this call, then rethrows the original error.
    Free(found);
    throw;
  }
  table = found;
  return 0;
}

std::int32_t TDataDirectory::CreateTable(std::string_view table_name, TDataTable*& table,
                                         const TTableDefinition& definition, bool in_memory,
                                         bool temporary) {
  table = nullptr;
  TDataTable* found = FindTable(table_name, in_memory);
  // Unlike OpenTable, creation refuses any busy object and has no sharing exception.
  if (found != nullptr && (found->CursorCount() > 0 || found->InTransactionState())) {
    return kInUse;
  }
  if (found == nullptr) {
    tables_.push_back(std::make_unique<TDataTable>(*this, table_name));
    found = tables_.back().get();
  }
  // Creation always marks the object exclusive.
  found->SetOpenSettings(true, in_memory, temporary);
  try {
    found->CreateFiles(definition);
  } catch (...) {
    // A failed create leaves no listed object behind.
    Free(found);
    throw;
  }
  table = found;
  return 0;
}

std::int32_t TDataDirectory::CloseTable(const TDataTable* table, bool discard, bool sql_flag1,
                                        bool sql_flag2) {
  const std::ptrdiff_t index = IndexOf(table);
  // Only a pointer found by identity in the list is used; anything else is answered with
  // kNotListed.
  if (index < 0) return kNotListed;
  TDataTable& listed = *tables_[static_cast<std::size_t>(index)];
  const auto free_if_idle = [&] {
    if (listed.CursorCount() == 0 && !listed.InTransactionState()) {
      Free(&listed);
      return true;
    }
    return false;
  };
  try {
    // The cursor close runs only while a cursor is still counted; on failure the object is still
    // freed if nothing holds it.
    if (listed.CursorCount() > 0) listed.CloseForCursor(discard);
  } catch (...) {
    free_if_idle();
    throw;
  }
  // Short-circuit order matters: once free_if_idle erases the object, `listed` is dangling, so the
  // ordinary count is lowered only on a surviving object.
  if (!free_if_idle() && Ordinary(sql_flag1, sql_flag2)) listed.RemoveOrdinaryCursor();
  return 0;
}

std::int32_t TDataDirectory::DeleteTable(std::string_view table_name, bool in_memory) {
  // Any listed object of that name blocks deletion, even one with no cursors.
  if (TDataTable* found = FindTable(table_name, in_memory); found != nullptr) {
    // An object without cursors is open only for a transaction that holds it.
    return kInUse;
  }
  // The stack-local object is never listed and is destroyed on return.
  TDataTable temporary_object(*this, table_name);
  temporary_object.SetOpenSettings(false, in_memory, false);
  try {
    temporary_object.DeleteFiles();
  } catch (const ETarnEngineError& error) {
    // A file access error is reported as the table being in use; every other error propagates.
    if (error.ErrorCode() == TARN_OSEACCES) return kInUse;
    throw;
  }
  return 0;
}

std::int32_t TDataDirectory::RenameTable(std::string_view table_name, std::string_view new_name,
                                         bool backup, bool in_memory) {
  if (FindTable(table_name, in_memory) != nullptr) return kInUse;
  // With `backup`, the new name is not checked against the list.
  if (!backup && FindTable(new_name, in_memory) != nullptr) return kInUse;
  TDataTable temporary_object(*this, table_name);
  temporary_object.SetOpenSettings(false, in_memory, false);
  try {
    temporary_object.RenameFiles(new_name, backup);
  } catch (const ETarnEngineError& error) {
    if (error.ErrorCode() == TARN_OSEACCES) return kInUse;
    throw;
  }
  return 0;
}

bool TDataDirectory::TableExists(std::string_view table_name, bool in_memory) const {
  // The path is prefixed directly, so for the in-memory database (empty path) the name stands
  // alone.
  return FileList().Exists(path_ + ChangeTableExt(table_name, ".DAT", ".DAT"), in_memory);
}

std::string TDataDirectory::MakeTempTableName(bool in_memory) const {
  // E.g. thread id 1234567 gives prefix "12345" and candidates "123450.DAT", "123451.DAT", … until
  // one does not exist; the loop has no other exit.
  const std::string prefix = std::to_string(std::labs(static_cast<long>(gettid()))).substr(0, 5);
  for (std::uint64_t counter = 0;; ++counter) {
    std::string name = prefix + std::to_string(counter) + ".DAT";
    if (!TableExists(name, in_memory)) return name;
  }
}

void TDataDirectory::StartTransaction() {
  // Calling it while a transaction is active does nothing.
  if (in_transaction_) return;
  try {
    for (const auto& table : tables_) table->StartTransaction();
  } catch (...) {
    // Every object is rolled back, including those whose start never ran.
    for (const auto& table : tables_) {
      try {
        table->RollbackTransaction();
      } catch (const std::exception&) {
        // The start's error is the one to report.
      }
    }
    throw;
  }
  // Set only after every object started.
  in_transaction_ = true;
}

void TDataDirectory::Commit(bool force_flush) {
  std::size_t locked = 0;
  try {
    // `locked` counts successful locks. With 3 tables, if 2 and 1 lock and 0 throws, locked is 2
    // and the undo loop below unlocks indices 2 and 1 only.
    for (std::size_t i = tables_.size(); i-- > 0; ++locked) tables_[i]->CommitWriteLock();
  } catch (...) {
    for (std::size_t i = tables_.size(); locked-- > 0;) {
      --i;
      try {
        tables_[i]->WriteUnlock();
      } catch (const std::exception&) {
        // The lock error is the one to report.
      }
    }
    // in_transaction_ is left set, so the caller may still roll back.
    throw;
  }
  std::exception_ptr write_error;
  try {
    // Write-back and end both run over every table whatever fails; errors are only saved.
    ForEachLastFirst(
        tables_, [force_flush](TDataTable& table) { table.CommitWriteBack(true, force_flush); });
  } catch (...) {
    write_error = std::current_exception();
  }
  std::exception_ptr end_error;
  try {
    ForEachLastFirst(tables_, [](TDataTable& table) { table.EndTransaction(); });
  } catch (...) {
    end_error = std::current_exception();
  }
  // Cleared even when write-back or end failed.
  in_transaction_ = false;
  FreeIdleTables();
  // A write-back error is reported ahead of an end error; the end error is then dropped.
  if (write_error) std::rethrow_exception(write_error);
  if (end_error) std::rethrow_exception(end_error);
}

void TDataDirectory::Rollback() {
  std::exception_ptr error;
  try {
    ForEachLastFirst(tables_, [](TDataTable& table) { table.RollbackTransaction(); });
  } catch (...) {
    error = std::current_exception();
  }
  // The directory leaves the transaction even if some rollback failed.
  in_transaction_ = false;
  FreeIdleTables();
  if (error) std::rethrow_exception(error);
}

}  // namespace tarn
