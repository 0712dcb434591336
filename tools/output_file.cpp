/*
 * Writes export output to standard output, straight to a path, or through a temporary file that
 * Commit renames over the path. The constructor refuses a path that is the same file as any
 * forbidden one, chooses between temporary and direct writing, and attaches a TBuffer to the
 * stream. TBuffer collects writes in 64 KiB and records the first write error. Commit must follow
 * the last write: it flushes, checks that error, syncs, closes and renames; without it, the
 * destructor closes the file and removes the temporary file.
 */
#include "tools/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// A stream buffer over a file descriptor that remembers the first failed
// write instead of losing it in the stream's state.
class TOutputFile::TBuffer final : public std::streambuf {
 public:
  explicit TBuffer(int fd) : fd_(fd), data_(1 << 16) {
    setp(data_.data(), data_.data() + data_.size());
  }

  int Error() const noexcept { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  // Writes the buffered bytes, looping over partial writes and retrying on EINTR; a write of zero
  // bytes counts as EIO. Once error_ is set, later drains write nothing but still reset the put
  // area, so data after a failure is dropped and each call returns false.
  bool Drain() {
    const char* from = pbase();
    std::size_t left = static_cast<std::size_t>(pptr() - pbase());
    while (left > 0 && error_ == 0) {
      const ssize_t wrote = write(fd_, from, left);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        error_ = wrote < 0 ? errno : EIO;
        break;
      }
      from += wrote;
      left -= static_cast<std::size_t>(wrote);
    }
    setp(data_.data(), data_.data() + data_.size());
    return error_ == 0;
  }

  int fd_;
  std::vector<char> data_;
  int error_ = 0;
};

TOutputFile::TOutputFile(const std::string& path, std::span<const std::string> forbidden)
    : path_(path), stream_(nullptr) {
  if (path_ == "-") {
    fd_ = STDOUT_FILENO;
    own_fd_ = false;
  } else {
    // The table's own files, however the name reaches them.
    struct stat target {};
    // stat follows links, so a link to one of the table's files is caught by its device and inode.
    // This check runs only when the path already exists.
    if (stat(path_.c_str(), &target) == 0) {
      for (const std::string& file : forbidden) {
        struct stat own {};
        if (stat(file.c_str(), &own) == 0 && SameFile(own, target)) {
          throw TToolError(kExitCannotRun, "'" + path_ + "' is the table's own file " + file +
                                               "; export into another file");
        }
      }
    }
    struct stat link {};
    const bool exists = lstat(path_.c_str(), &link) == 0;
    if (!exists && errno != ENOENT) Fail("cannot write", errno, kExitCannotRun);
    // Only a missing path or a regular file with a single link is replaced by renaming; every
    // other file is opened with O_TRUNC and written in place.
    if (!exists || (S_ISREG(link.st_mode) && link.st_nlink == 1)) {
      temporary_ = path_ + ".XXXXXX";
      fd_ = mkstemp(temporary_.data());
      if (fd_ < 0) {
        const int error = errno;
        temporary_.clear();
        Fail("cannot write", error, kExitCannotRun);
      }
      mode_t mode = 0;
      if (exists) {
        mode = link.st_mode & 07777;
        // Keep the owner and group where this process may; otherwise the
        // group alone, otherwise the file becomes this user's.
        if (fchown(fd_, link.st_uid, link.st_gid) != 0) (void)!fchown(fd_, -1, link.st_gid);
      } else {
        // The umask cannot be read without setting it, so it is set to 0 and then restored. With a
        // mask of 022, a new file gets mode 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
      }
      // mkstemp creates the file with mode 0600, so the chosen mode has to be applied explicitly.
      fchmod(fd_, mode);
    } else {
      fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd_ < 0) Fail("cannot write", errno, kExitCannotRun);
    }
  }
  buffer_ = std::make_unique<TBuffer>(fd_);
  // stream_ was built with no buffer and so is in a failed state; installing a buffer through
  // rdbuf also clears that state.
  stream_.rdbuf(buffer_.get());
}

TOutputFile::~TOutputFile() {
  if (own_fd_ && fd_ >= 0) close(fd_);
  if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

void TOutputFile::Fail(const std::string& what, int error_number, int exit_code) const {
  throw TToolError(exit_code, what + " '" + path_ +
                                  "': " + std::strerror(error_number != 0 ? error_number : EIO));
}

void TOutputFile::Commit() {
  stream_.flush();
  // The buffer's error is checked first because it carries the errno of the failed write; the
  // stream state covers a failure that left no errno.
  if (buffer_->Error() != 0) Fail("cannot write", buffer_->Error());
  if (!stream_) Fail("cannot write", EIO);
  if (!temporary_.empty() && fsync(fd_) != 0) Fail("cannot write", errno);
  if (own_fd_) {
    const int fd = fd_;
    // fd_ is cleared before close, so even when close fails the destructor does not close the
    // descriptor again.
    fd_ = -1;
    if (close(fd) != 0) Fail("cannot write", errno);
  }
  if (!temporary_.empty() && rename(temporary_.c_str(), path_.c_str()) != 0) {
    Fail("cannot replace", errno);
  }
  // Set only after the rename, so any failure above leaves the destructor to unlink the temporary
  // file.
  committed_ = true;
}

}  // namespace tarn::tool
