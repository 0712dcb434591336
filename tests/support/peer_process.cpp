/*
 * Starts the peer program TARN_TEST_PEER as a child process and talks to it through two pipes, one
 * feeding its standard input and one carrying its standard output. Call writes one
 * newline-terminated command, then reads until a full reply line is buffered in pending_; bytes
 * after that line stay buffered for the next call. Kill and the destructor both reap the child,
 * and Kill sets pid_ to -1, so a destructor run after Kill does nothing.
 */
#include "tests/support/peer_process.h"

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tarn::test {

PeerProcess::PeerProcess() {
  int in_pipe[2];
  int out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in_pipe[0], STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    close(in_pipe[0]);
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(out_pipe[1]);
    execl(TARN_TEST_PEER, TARN_TEST_PEER, static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit leaves the child without running the copied atexit
    // handlers or flushing the parent's copied stdio buffers.
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  to_peer_ = in_pipe[1];
  from_peer_ = out_pipe[0];
  // With SIGPIPE ignored, writing to a dead peer fails with an error instead of ending the test
  // process, so Call can answer "<eof>".
  signal(SIGPIPE, SIG_IGN);
}

PeerProcess::~PeerProcess() {
  if (pid_ > 0) {
    const std::string quit = "quit\n";
    (void)!write(to_peer_, quit.data(), quit.size());
    close(to_peer_);
    close(from_peer_);
    // Polls for about two seconds (200 tries, 10 ms apart) for the peer to exit on its own before
    // sending SIGKILL.
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string PeerProcess::Call(const std::string& command) {
  const std::string line = command + "\n";
  // A short write is treated the same as a peer that is gone.
  if (write(to_peer_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "<eof>";
  for (;;) {
    const auto newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string reply = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return reply;
    }
    char buffer[4096];
    const ssize_t n = read(from_peer_, buffer, sizeof buffer);
    if (n <= 0) return "<eof>";
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

void PeerProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  close(to_peer_);
  close(from_peer_);
  pid_ = -1;
}

}  // namespace tarn::test
