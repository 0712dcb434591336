// A table-object double for storage tests: settings, names and flags that
// tests set directly.
#pragma once

#include <string>

#include "engine/storage/table_host.h"

namespace tarn::test {

class TestTableHost : public TTableHost {
 public:
  TSessionSettings settings;
  std::string scratch_directory = "/tmp/";
  std::string table_name = "Test";
  std::string database_name = "/test/";
  bool in_transaction = false;
  bool written = false;
  bool encrypted = false;
  bool primary_index_absent = false;
  int mark_written_calls = 0;

  const TSessionSettings& Settings() const override { return settings; }
  std::string ScratchDirectory() const override { return scratch_directory; }
  const std::string& TableName() const override { return table_name; }
  const std::string& DatabaseName() const override { return database_name; }
  bool InTransaction() const override { return in_transaction; }
  bool Written() const override { return written; }
  void MarkWritten() override {
    written = true;
    ++mark_written_calls;
  }
  bool Encrypted() const override { return encrypted; }
  bool PrimaryIndexAbsent() const override { return primary_index_absent; }
};

// A cursor double: counts the calls and answers as told.
class TestCursorLink : public TCursorLink {
 public:
  bool report_change = false;    // EnsureTableCurrent answers this (once, then false)
  std::int32_t consecutive = 1;  // ConsecutiveRecordCount answers min(this, limit)
  int ensure_calls = 0;
  int count_calls = 0;

  bool EnsureTableCurrent() override {
    ++ensure_calls;
    const bool changed = report_change;
    report_change = false;
    return changed;
  }
  std::int32_t ConsecutiveRecordCount(std::int32_t, bool, std::int32_t limit) override {
    ++count_calls;
    return consecutive < limit ? consecutive : limit;
  }
};

}  // namespace tarn::test
