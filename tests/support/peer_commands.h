// The command table of the peer program. Each layer's multi-process tests
// add their commands in a peer_commands_<layer>.cpp file with a static
// PeerCommand object; the peer reads "name arg arg ..." lines and prints the
// handler's reply on one line.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarn::test {

using PeerArgs = std::vector<std::string>;
using PeerHandler = std::function<std::string(const PeerArgs&)>;

struct PeerCommand {
  PeerCommand(const char* name, PeerHandler handler);
};

// Looks up a registered command; null when unknown.
const PeerHandler* FindPeerCommand(const std::string& name);

}  // namespace tarn::test
