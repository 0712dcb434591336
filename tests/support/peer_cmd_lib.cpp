// Peer commands for the file-layer tests: the peer opens, creates, locks and
// closes table files through its own file handlers, as a second workstation
// would.
//
//   lib_open <slot> <path> <exclusive 0|1>  -> "ok <opener> <read-only> <ro-attribute>"
//   lib_create <slot> <path>                -> "ok <opener>"
//   lib_close <slot>                        -> "ok"
//   lib_lock <slot> <offset> <length>       -> "ok" | "fail"
//   lib_unlock <slot> <offset> <length>     -> "ok" | "fail"
//   lib_drop_privileges                     -> "ok" | "fail <errno>"  (become nobody)
//   lib_kill_at_write <n>                   -> "ok"; the peer kills itself (SIGKILL)
//                                              right before its n-th OS write call
// Engine errors are answered as "error <code>" by the peer program.
#include <grp.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>

#include "engine/lib/file_handler.h"
#include "engine/lib/os_file.h"
#include "tests/support/peer_commands.h"

namespace tarn::test {
namespace {

std::map<std::string, std::unique_ptr<TFileHandler>>& Slots() {
  static std::map<std::string, std::unique_ptr<TFileHandler>> slots;
  return slots;
}

TFileHandler& Slot(const std::string& name) {
  auto& handler = Slots()[name];
  if (!handler) handler = std::make_unique<TFileHandler>();
  return *handler;
}

std::string Flag(bool value) { return value ? "1" : "0"; }

std::string Usage(const char* text) { return std::string("usage: ") + text; }

const PeerCommand kOpen("lib_open", [](const PeerArgs& args) {
  if (args.size() != 3) return Usage("lib_open <slot> <path> <exclusive>");
  TFileHandler& handler = Slot(args[0]);
  handler.Close();
  handler.SetFileName(args[1]);
  handler.SetExclusive(args[2] == "1");
  handler.Open();
  return "ok " + std::to_string(handler.OpenerId()) + " " + Flag(handler.ReadOnly()) + " " +
         Flag(handler.ReadOnlyAttribute());
});

const PeerCommand kCreate("lib_create", [](const PeerArgs& args) {
  if (args.size() != 2) return Usage("lib_create <slot> <path>");
  TFileHandler& handler = Slot(args[0]);
  handler.Close();
  handler.SetFileName(args[1]);
  handler.CreateFile();
  return "ok " + std::to_string(handler.OpenerId());
});

const PeerCommand kClose("lib_close", [](const PeerArgs& args) {
  if (args.size() != 1) return Usage("lib_close <slot>");
  Slot(args[0]).Close();
  return std::string("ok");
});

const PeerCommand kLock("lib_lock", [](const PeerArgs& args) {
  if (args.size() != 3) return Usage("lib_lock <slot> <offset> <length>");
  const bool locked = Slot(args[0]).LockRange(std::stoll(args[1]), std::stoll(args[2]));
  return std::string(locked ? "ok" : "fail");
});

const PeerCommand kUnlock("lib_unlock", [](const PeerArgs& args) {
  if (args.size() != 3) return Usage("lib_unlock <slot> <offset> <length>");
  const bool unlocked = Slot(args[0]).UnlockRange(std::stoll(args[1]), std::stoll(args[2]));
  return std::string(unlocked ? "ok" : "fail");
});

// Lets a test running as root see what an ordinary user sees.
const PeerCommand kDropPrivileges("lib_drop_privileges", [](const PeerArgs&) {
  constexpr gid_t kNobodyGroup = 65534;
  constexpr uid_t kNobody = 65534;
  if (setgroups(0, nullptr) != 0 || setgid(kNobodyGroup) != 0 || setuid(kNobody) != 0) {
    return "fail " + std::to_string(errno);
  }
  return std::string("ok");
});

const PeerCommand kKillAtWrite("lib_kill_at_write", [](const PeerArgs& args) -> std::string {
  if (args.size() < 1) return Usage("lib_kill_at_write <n>");
  const long n = std::stol(args[0]);
  // The file layer calls a copy of the hook each time, so the count lives
  // outside the lambda.
  auto calls = std::make_shared<long>(0);
  SetOsFaultHook([n, calls](TOsCall call, std::string_view) {
    if (call == TOsCall::kWrite && ++*calls >= n) raise(SIGKILL);
    return 0;
  });
  return "ok";
});

}  // namespace
}  // namespace tarn::test
