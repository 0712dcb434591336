// Peer commands for the engine-core tests: the peer opens tables through its
// own engine session and directory, takes and releases their locks and
// changes them, as a second workstation would.
//
//   core_settings <retries> <wait ms>        -> "ok"   LockRetryCount, LockWaitTime
//   core_open <dir> <table> [exclusive]      -> "ok"   one more cursor on the table
//   core_close <table>                       -> "ok"   one cursor less
//   core_readlock / core_writelock <table>   -> "ok <changed 0|1>"
//   core_readunlock / core_writeunlock <table> -> "ok"
//   core_reclock <table> <n>                 -> "ok <changed 0|1>"
//   core_recunlock <table> <n>               -> "ok"
//   core_append <table> <byte>               -> "ok <record number>"
//   core_counters <table>                    -> "ok <data> <index> <blob>"
//   core_recordcount <table>                 -> "ok <slots>"
//   core_txn <dir> start|commit|rollback     -> "ok"
//   core_probe <dir> <table>                 -> "free" | "busy .DAT .IDX .BLB"
//   core_trylock <path> <offset> <length>    -> "free" | "busy"
// Engine errors, raised or answered as negated codes, give "error <code>".
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/lib/engine_error.h"
#include "engine/lib/file_list.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "tests/support/core_test_tables.h"
#include "tests/support/peer_commands.h"

namespace tarn::test {
namespace {

struct PeerCore {
  // The file registry must outlive the tables this object closes at exit.
  PeerCore() { FileList(); }

  TDataSession session;
  std::map<std::string, TDataTable*> tables;  // by table name
  std::map<std::string, TDataDirectory*> directories;

  TDataDirectory& Directory(const std::string& path) {
    TDataDirectory*& directory = directories[path];
    if (directory == nullptr) directory = &session.OpenDirectory("", path);
    return *directory;
  }
  TDataTable& Table(const std::string& name) {
    const auto it = tables.find(name);
    if (it == tables.end()) throw std::runtime_error("table not open: " + name);
    return *it->second;
  }
};

PeerCore& Core() {
  static PeerCore core;
  return core;
}

std::string Answer(std::int32_t result) {
  return result == 0 ? "ok" : "error " + std::to_string(-result);
}

std::string Flag(bool value) { return value ? "ok 1" : "ok 0"; }

#define TARN_PEER_ARGS(count, usage) \
  if (args.size() < (count)) return std::string("usage: ") + (usage)

const PeerCommand kSettings("core_settings", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(2, "core_settings <retries> <wait ms>");
  Core().session.SetLockRetryCount(static_cast<std::uint8_t>(std::stoi(args[0])));
  Core().session.SetLockWaitTime(static_cast<std::uint16_t>(std::stoi(args[1])));
  return "ok";
});

const PeerCommand kOpen("core_open", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(2, "core_open <dir> <table> [exclusive]");
  const bool exclusive = args.size() > 2 && args[2] == "exclusive";
  TDataTable* table = nullptr;
  const std::int32_t result =
      Core().Directory(args[0]).OpenTable(args[1], table, exclusive, false, false, false);
  if (result == 0) Core().tables[args[1]] = table;
  return Answer(result);
});

const PeerCommand kClose("core_close", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(1, "core_close <table>");
  TDataTable& table = Core().Table(args[0]);
  const bool last = table.CursorCount() == 1;
  const std::int32_t result = table.Directory().CloseTable(&table, false);
  if (last) Core().tables.erase(args[0]);
  return Answer(result);
});

const PeerCommand kReadLock("core_readlock", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(1, "core_readlock <table>");
  return Flag(Core().Table(args[0]).ReadLock());
});

const PeerCommand kReadUnlock("core_readunlock", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(1, "core_readunlock <table>");
  Core().Table(args[0]).ReadUnlock();
  return "ok";
});

const PeerCommand kWriteLock("core_writelock", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(1, "core_writelock <table>");
  return Flag(Core().Table(args[0]).WriteLock());
});

const PeerCommand kWriteUnlock("core_writeunlock", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(1, "core_writeunlock <table>");
  Core().Table(args[0]).WriteUnlock();
  return "ok";
});

const PeerCommand kRecLock("core_reclock", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(2, "core_reclock <table> <n>");
  TDataTable& table = Core().Table(args[0]);
  const bool changed = table.RecordLock(std::stoi(args[1]));
  // A record lock leaves the read lock to the caller's bracket.
  table.ReadUnlock();
  return Flag(changed);
});

const PeerCommand kRecUnlock("core_recunlock", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(2, "core_recunlock <table> <n>");
  Core().Table(args[0]).RecordUnlock(std::stoi(args[1]));
  return "ok";
});

const PeerCommand kAppend("core_append", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(2, "core_append <table> <byte>");
  const std::int32_t number =
      AppendThroughTable(Core().Table(args[0]), static_cast<std::uint8_t>(std::stoi(args[1])));
  return "ok " + std::to_string(number);
});

const PeerCommand kCounters("core_counters", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(1, "core_counters <table>");
  const TChangeCounters c = Core().Table(args[0]).ChangeCounters();
  return "ok " + std::to_string(c.data) + " " + std::to_string(c.index) + " " +
         std::to_string(c.blob);
});

const PeerCommand kRecordCount("core_recordcount", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(1, "core_recordcount <table>");
  return "ok " + std::to_string(Core().Table(args[0]).DataFile().RecordCount());
});

const PeerCommand kTransaction("core_txn", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(2, "core_txn <dir> start|commit|rollback");
  TDataDirectory& directory = Core().Directory(args[0]);
  if (args[1] == "start") {
    directory.StartTransaction();
  } else if (args[1] == "commit") {
    directory.Commit(false);
  } else if (args[1] == "rollback") {
    directory.Rollback();
  } else {
    return "usage: core_txn <dir> start|commit|rollback";
  }
  return "ok";
});

const PeerCommand kProbe("core_probe", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(2, "core_probe <dir> <table>");
  return ProbeTableLocks(args[0], args[1]);
});

const PeerCommand kTryLock("core_trylock", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(3, "core_trylock <path> <offset> <length>");
  return RangeIsFree(args[0], std::stoll(args[1]), std::stoll(args[2])) ? "free" : "busy";
});

#undef TARN_PEER_ARGS

}  // namespace
}  // namespace tarn::test
