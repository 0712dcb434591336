// Peer commands for the cursor tests: the peer works on People tables
// through cursors of its own engine session, as another workstation would.
//
//   cursor_open <dir> <table> [optimistic] [strict] -> "ok"
//   cursor_close <table>                     -> "ok"
//   cursor_goto <table> <recno>              -> "ok <code>"   SetToRecNo, the record read
//   cursor_edit <table>                      -> "ok"          GetCurRecord with the lock flag
//   cursor_setname <table> <name>            -> "ok"          Name in the edit image
//   cursor_post <table>                      -> "ok"          ModifyRecord
//   cursor_cancel <table>                    -> "ok"
//   cursor_append <table> <code> <name>      -> "ok <record number>"
//   cursor_delete <table>                    -> "ok"          DeleteRecord of the record read
//   cursor_count <table>                     -> "ok <count>"
//   cursor_images <table>                    -> "ok <hex>,<hex>,..."  every record image
//                                                              in cursor order
//   cursor_lockrec <table> <recno>           -> "ok"          SetToRecNo, then GetCurRecord
//                                                              with the lock flag (any table)
// Engine errors give "error <code>".
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/lib/file_list.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "tests/support/cursor_test_tables.h"
#include "tests/support/peer_commands.h"

namespace tarn::test {
namespace {

struct PeerCursor {
  std::unique_ptr<TDataCursor> cursor;
  std::vector<std::uint8_t> image;  // the record as last read, edited in place
};

struct PeerCursors {
  PeerCursors() { FileList(); }
  ~PeerCursors() { cursors.clear(); }

  TDataSession session;
  std::map<std::string, PeerCursor> cursors;

  PeerCursor& Get(const std::string& table) {
    const auto it = cursors.find(table);
    if (it == cursors.end()) throw std::runtime_error("no cursor on " + table);
    return it->second;
  }
};

PeerCursors& Peer() {
  static PeerCursors peer;
  return peer;
}

#define TARN_PEER_ARGS(count, usage) \
  if (args.size() < (count)) return std::string("usage: ") + (usage)

bool HasWord(const PeerArgs& args, const char* word) {
  for (const std::string& arg : args) {
    if (arg == word) return true;
  }
  return false;
}

const PeerCommand kOpen("cursor_open", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(2, "cursor_open <dir> <table> [optimistic] [strict]");
  TDataSession& session = Peer().session;
  session.SetLockRetryCount(0);
  session.SetLockProtocol(HasWord(args, "optimistic") ? TLockProtocol::lpOptimistic
                                                      : TLockProtocol::lpPessimistic);
  session.SetStrictChangeDetection(HasWord(args, "strict"));
  PeerCursor entry;
  entry.cursor = std::make_unique<TDataCursor>(session.OpenDirectory("", args[0]));
  entry.cursor->SetTableName(args[1]);
  entry.cursor->OpenCursor();
  entry.image.assign(entry.cursor->RecordSize(), 0);
  Peer().cursors[args[1]] = std::move(entry);
  return "ok";
});

const PeerCommand kClose("cursor_close", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(1, "cursor_close <table>");
  Peer().Get(args[0]).cursor->CloseCursor();
  Peer().cursors.erase(args[0]);
  return "ok";
});

const PeerCommand kGoto("cursor_goto", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(2, "cursor_goto <table> <recno>");
  PeerCursor& entry = Peer().Get(args[0]);
  entry.cursor->SetToRecNo(std::stoi(args[1]));
  const TErrorCode status = entry.cursor->GetCurRecord(entry.image.data());
  if (status != 0) return "error " + std::to_string(status);
  return "ok " + std::to_string(*GetInt(*entry.cursor, entry.image, "Code"));
});

const PeerCommand kEdit("cursor_edit", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(1, "cursor_edit <table>");
  PeerCursor& entry = Peer().Get(args[0]);
  const TErrorCode status = entry.cursor->GetCurRecord(entry.image.data(), true);
  return status == 0 ? "ok" : "error " + std::to_string(status);
});

const PeerCommand kSetName("cursor_setname", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(2, "cursor_setname <table> <name>");
  PeerCursor& entry = Peer().Get(args[0]);
  SetText(*entry.cursor, entry.image, "Name", args[1]);
  return "ok";
});

const PeerCommand kPost("cursor_post", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(1, "cursor_post <table>");
  PeerCursor& entry = Peer().Get(args[0]);
  entry.cursor->ModifyRecord(entry.image.data());
  return "ok";
});

const PeerCommand kCancel("cursor_cancel", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(1, "cursor_cancel <table>");
  Peer().Get(args[0]).cursor->CancelRecord();
  return "ok";
});

const PeerCommand kAppend("cursor_append", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(3, "cursor_append <table> <code> <name>");
  PeerCursor& entry = Peer().Get(args[0]);
  std::vector<std::uint8_t> image = Person(*entry.cursor, std::stoi(args[1]), args[2]);
  entry.cursor->AppendRecord(image.data());
  return "ok " + std::to_string(entry.cursor->CurrentRecordNumber());
});

const PeerCommand kDelete("cursor_delete", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(1, "cursor_delete <table>");
  PeerCursor& entry = Peer().Get(args[0]);
  entry.cursor->DeleteRecord(entry.image.data());
  return "ok";
});

const PeerCommand kCount("cursor_count", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(1, "cursor_count <table>");
  return "ok " + std::to_string(Peer().Get(args[0]).cursor->GetRecordCount());
});

const PeerCommand kImages("cursor_images", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(1, "cursor_images <table>");
  return RecordImagesReply(*Peer().Get(args[0]).cursor);
});

const PeerCommand kLockRec("cursor_lockrec", [](const PeerArgs& args) -> std::string {
  TARN_PEER_ARGS(2, "cursor_lockrec <table> <recno>");
  PeerCursor& entry = Peer().Get(args[0]);
  entry.cursor->SetToRecNo(std::stoi(args[1]));
  TErrorCode status = entry.cursor->GetCurRecord(entry.image.data());
  if (status == 0) status = entry.cursor->GetCurRecord(entry.image.data(), true);
  return status == 0 ? "ok" : "error " + std::to_string(status);
});

}  // namespace
}  // namespace tarn::test
