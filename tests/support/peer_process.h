// A second process for multi-user tests: the test starts the peer program
// (tarn_test_peer), sends it one command per line and reads one reply line
// per command. The peer stands for another workstation working on the same
// files; nothing but the files is shared.
#pragma once

#include <string>
#include <sys/types.h>

namespace tarn::test {

class PeerProcess {
 public:
  PeerProcess();   // starts the peer
  ~PeerProcess();  // asks it to quit, then kills it if it does not
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Sends one command line and returns the peer's reply line (without the
  // newline). A peer that died or closed its output gives "<eof>".
  std::string Call(const std::string& command);

  // Kills the peer at once (SIGKILL) and waits for it.
  void Kill();

  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int to_peer_ = -1;
  int from_peer_ = -1;
  std::string pending_;
};

}  // namespace tarn::test
