// What the data, index and blob file objects need from the table object that
// owns them, and what the data file asks of the cursor that reads through
// it. The table object (TDataTable) and the cursor (TDataCursor) implement
// these; storage tests use small doubles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/session_settings.h"

namespace tarn {

class TTableHost {
 public:
  virtual ~TTableHost() = default;

  // The owning session's settings (cache limits, ForceBufferFlush, ...).
  virtual const TSessionSettings& Settings() const = 0;
  // Where scratch files go: the session's private directory, or its working
  // directory when that is empty. Ends in '/'.
  virtual std::string ScratchDirectory() const = 0;
  // Names for error messages: the table name and the directory path.
  virtual const std::string& TableName() const = 0;
  virtual const std::string& DatabaseName() const = 0;

  // A transaction covers the table: dirty buffers stay in the caches until
  // commit, and caches grow instead of writing.
  virtual bool InTransaction() const = 0;
  // Some file header or buffer of the table was written or marked since open.
  virtual bool Written() const = 0;
  virtual void MarkWritten() = 0;

  // The table's encrypted flag (data file header).
  virtual bool Encrypted() const = 0;
  // The table has no primary key (index file header): it only ever appends.
  virtual bool PrimaryIndexAbsent() const = 0;
};

// The cursor on whose behalf a file object reads. Null where no cursor is
// involved (table creation, tools, tests).
class TCursorLink {
 public:
  virtual ~TCursorLink() = default;

  // Called before a cache miss reads from disk: makes sure the table is
  // current (takes the table's read lock when the cursor does not hold it,
  // which re-reads the headers). True when the table had changed and the
  // caches were dropped: the read must not go on, the caller restarts.
  virtual bool EnsureTableCurrent() = 0;

  // How many records, starting at `record` and going forward (or backward),
  // follow each other in the cursor's order with consecutive record numbers;
  // at most `limit`, at least 1.
  virtual std::int32_t ConsecutiveRecordCount(std::int32_t record, bool forward,
                                              std::int32_t limit) = 0;

  // Adds to `records` the records the cursor reads soon after `record` (the
  // next entries of its index leaf, say), which a miss on `record` that
  // reads no consecutive run may read with it. None by default.
  virtual void NearbyRecords(std::int32_t /*record*/, bool /*forward*/,
                             std::vector<std::int32_t>& /*records*/) {}
};

}  // namespace tarn
