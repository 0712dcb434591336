// The peer program of the multi-process tests: one command per input line,
// one reply line per command. Engine errors are answered as "error <code>".
#include <iostream>
#include <map>
#include <sstream>

#include "engine/lib/engine_error.h"
#include "engine/lib/file_list.h"
#include "tests/support/peer_commands.h"

namespace tarn::test {
namespace {
std::map<std::string, PeerHandler>& Commands() {
  static std::map<std::string, PeerHandler> commands;
  return commands;
}
}  // namespace

PeerCommand::PeerCommand(const char* name, PeerHandler handler) {
  Commands().emplace(name, std::move(handler));
}

const PeerHandler* FindPeerCommand(const std::string& name) {
  const auto it = Commands().find(name);
  return it == Commands().end() ? nullptr : &it->second;
}

static const PeerCommand kPing("ping", [](const PeerArgs&) { return std::string("pong"); });

}  // namespace tarn::test

int main() {
  using namespace tarn::test;
  // The file registry must outlive the handlers that commands keep in their
  // own function-local statics: constructed first, it is destroyed last.
  tarn::FileList();
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    if (name.empty()) continue;
    if (name == "quit") break;
    PeerArgs args;
    for (std::string word; words >> word;) args.push_back(word);
    std::string reply;
    if (const PeerHandler* handler = FindPeerCommand(name)) {
      try {
        reply = (*handler)(args);
      } catch (const tarn::ETarnEngineError& e) {
        reply = "error " + std::to_string(e.ErrorCode());
      } catch (const std::exception& e) {
        reply = std::string("exception ") + e.what();
      }
    } else {
      reply = "unknown command " + name;
    }
    std::cout << reply << std::endl;
  }
  return 0;
}
