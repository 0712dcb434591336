// The fuzz input placed where the engine finds a table: memory files of the
// in-memory database, named "<table>.DAT", "<table>.IDX" and "<table>.BLB",
// plus the small stand-ins the file objects need when they are driven
// without a table object (host, cursor link).
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/table_host.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "fuzz/table_bytes.h"

namespace tarn::fuzz {

// Session settings for a run: the defaults, or with kOptionSmallCaches the
// smallest caches (every read evicts), with kOptionStrict strict change
// detection.
TSessionSettings SettingsFor(const TTableBytes& bytes);

// Gives `session` the change detection and cache sizes of SettingsFor.
void ApplySettings(TDataSession& session, const TTableBytes& bytes);

// Creates the memory files of the non-empty parts and deletes all three
// again when it goes. Whoever opened them must have closed them by then: a
// file still open at that point is an opener the engine leaked, and the run
// stops with a report.
class TMemoryTable {
 public:
  TMemoryTable(std::string table_name, const TTableBytes& bytes);
  ~TMemoryTable();
  TMemoryTable(const TMemoryTable&) = delete;
  TMemoryTable& operator=(const TMemoryTable&) = delete;

  const std::string& TableName() const noexcept { return name_; }
  std::string Path(TTableFile file) const;
  // Writes the patch through an opener of its own, as another workstation
  // would, and raises the first byte of the file's change counter so that
  // the change is noticed. False when the file is absent or cannot be
  // opened (held exclusively).
  bool ApplyPatch(const TFilePatch& patch);

 private:
  std::string name_;
};

// A table-object stand-in for driving a file object alone.
class TFuzzHost : public TTableHost {
 public:
  TFuzzHost(const TTableBytes& bytes, std::string table_name);

  const TSessionSettings& Settings() const override { return settings_; }
  std::string ScratchDirectory() const override { return "/tmp/"; }
  const std::string& TableName() const override { return name_; }
  const std::string& DatabaseName() const override { return database_; }
  bool InTransaction() const override { return false; }
  bool Written() const override { return written_; }
  void MarkWritten() override { written_ = true; }
  bool Encrypted() const override { return encrypted_; }
  bool PrimaryIndexAbsent() const override { return primary_absent_; }

  void SetEncrypted(bool value) noexcept { encrypted_ = value; }

 private:
  TSessionSettings settings_;
  std::string name_;
  std::string database_;
  bool written_ = false;
  bool encrypted_ = false;
  bool primary_absent_ = false;
};

// The cursor's part for reads through a table object: a cache miss takes
// the table's read lock when it is not held, which re-reads the headers.
class TFuzzCursorLink : public TCursorLink {
 public:
  explicit TFuzzCursorLink(TDataTable& table) : table_(table) {}
  bool EnsureTableCurrent() override;
  std::int32_t ConsecutiveRecordCount(std::int32_t, bool, std::int32_t limit) override {
    return limit;
  }

 private:
  TDataTable& table_;
};

}  // namespace tarn::fuzz
