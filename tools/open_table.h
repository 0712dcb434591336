// A table opened through the cursor layer for the data commands (dump,
// export, insert, update, delete, import): an engine session of its own, the
// table's directory, and one cursor on the table.
//
// Modes:
//   kRead       shared and read-only; other workstations go on working.
//   kWrite      shared; changes take the table's write lock and, for each
//               record changed, its record lock (pessimistic protocol).
//   kExclusive  the table to this process alone (import): no locks are
//               taken per change; changed buffers reach the files when the
//               caches need room and at close, and the table's journal keeps
//               everything since the open undoable until then.
//
// Every mode caches as the installation ships (EngineSettings().shipped_cache).
//
// Record locks held by another program are retried kLockRetryCount times,
// kLockWaitTime milliseconds apart (about half a second), and then reported
// as TARN_RECLOCKFAILED instead of being waited on any longer.
//
// Errors: the constructor raises TToolError (exit 2) for a missing table, a
// table another program has opened exclusively (or, for kExclusive, that
// another program has open at all) and a wrong password; other engine
// errors of opening pass on. An encrypted table's password comes from
// password.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/maintenance/text_codec.h"
#include "engine/table/data_session.h"
#include "tools/table_ref.h"

namespace tarn::tool {

using maintenance::TTextCodec;

enum class TOpenMode : std::uint8_t { kRead, kWrite, kExclusive };

inline constexpr std::uint8_t kLockRetryCount = 5;
inline constexpr std::uint16_t kLockWaitTime = 100;  // milliseconds

class TOpenTable {
 public:
  TOpenTable(const TTableRef& table, TOpenMode mode);
  // Closes the cursor (an exclusive table writes its files then); errors
  // while closing are swallowed here, so call Close() to see them.
  ~TOpenTable();
  TOpenTable(const TOpenTable&) = delete;
  TOpenTable& operator=(const TOpenTable&) = delete;

  TDataSession& Session() noexcept { return session_; }
  TDataDirectory& Directory() noexcept { return *directory_; }
  TDataCursor& Cursor() noexcept { return *cursor_; }
  const TTableRef& Table() const noexcept { return table_; }
  // The table's name as stored on disk, for messages.
  const std::string& Name() const noexcept { return name_; }
  // UTF-8 <-> the table's code page.
  const TTextCodec& Codec() const noexcept { return *codec_; }

  // Closes the cursor and so the table; engine errors of writing pass on.
  void Close();

 private:
  TTableRef table_;
  std::string name_;
  TDataSession session_;
  TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TDataCursor> cursor_;
  std::unique_ptr<TTextCodec> codec_;
  bool password_asked_ = false;
};

}  // namespace tarn::tool
