/*
 * Runs a copy of the current program as a child, with pipes on its standard input and output. The
 * constructor creates both pipes close-on-exec, spawns /proc/self/exe with the given arguments,
 * and keeps only the parent's ends. Send writes whole lines, while ReadLines polls and splits what
 * arrives into lines, holding a partial line in pending_ across calls. Kill, Wait and the
 * destructor share reaped_ and status_, so the child is reaped once and Wait can be called again
 * afterwards.
 */
#include "tools/stress/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tarn::stress {
namespace {

// Sets fd to -1, so a second call does nothing.
void ClosePipe(int& fd) noexcept {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

TChildProcess::TChildProcess(const std::vector<std::string>& args) {
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + std::string(strerror(errno)));
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    throw std::runtime_error("pipe: " + std::string(strerror(errno)));
  }
  static const char kSelf[] = "/proc/self/exe";
  // argv[0] is the path itself. argv holds pointers into `words`, so `words` must stay alive
  // through posix_spawn.
  std::vector<std::string> words{kSelf};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the child's copies; every other pipe end
  // (also those of other children) closes at the exec.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int error = posix_spawn(&pid_, kSelf, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends at once, so that end-of-file on from_child_ can arrive when
  // the child exits.
  close(in[0]);
  close(out[1]);
  // posix_spawn returns an error number rather than setting errno, so strerror is given `error`.
  if (error != 0) {
    close(in[1]);
    close(out[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start a child process: " + std::string(strerror(error)));
  }
  to_child_ = in[1];
  from_child_ = out[0];
}

TChildProcess::~TChildProcess() {
  ClosePipe(to_child_);
  ClosePipe(from_child_);
  if (pid_ > 0 && !reaped_) {
    Kill();
    Wait();
  }
}

bool TChildProcess::Send(std::string_view line) {
  if (to_child_ < 0) return false;
  std::string text(line);
  text += '\n';
  // A child that has gone would raise SIGPIPE; the parent ignores it.
  signal(SIGPIPE, SIG_IGN);
  std::size_t done = 0;
  while (done < text.size()) {
    // Loops because write may accept only part of the line; EINTR retries the write.
    const ssize_t n = write(to_child_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool TChildProcess::ReadLines(int timeout_ms, std::vector<std::string>& lines) {
  if (output_ended_) return false;
  pollfd fd{from_child_, POLLIN, 0};
  const int ready = poll(&fd, 1, timeout_ms);
  // A timeout or a poll error counts as still open: true is returned with nothing added.
  if (ready <= 0) return true;
  char buffer[65536];
  const ssize_t n = read(from_child_, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  // At end of file, a trailing partial line is delivered, and later calls return false at once.
  if (n == 0) {
    output_ended_ = true;
    if (!pending_.empty()) lines.push_back(std::move(pending_));
    pending_.clear();
    return false;
  }
  pending_.append(buffer, static_cast<std::size_t>(n));
  // Each complete line is delivered without its newline, and the rest stays in pending_ for the
  // next read; for example, pending "a\nb" yields "a" and keeps "b".
  for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
    lines.push_back(pending_.substr(0, end));
    pending_.erase(0, end + 1);
  }
  return true;
}

void TChildProcess::ReadToEnd(std::vector<std::string>& lines) {
  while (ReadLines(1000, lines)) {
  }
}

void TChildProcess::Kill() noexcept {
  if (pid_ > 0 && !reaped_) kill(pid_, SIGKILL);
}

int TChildProcess::Wait() {
  // A second call returns the stored status without waiting again.
  if (pid_ <= 0 || reaped_) return status_;
  while (waitpid(pid_, &status_, 0) < 0) {
    if (errno != EINTR) break;
  }
  reaped_ = true;
  return status_;
}

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace tarn::stress
