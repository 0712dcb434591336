// Where `tarn export` writes: a file named on the command line, or standard
// output for "-".
//
// A regular file (or a name that does not exist yet) is written to a
// temporary file beside it, flushed to disk and renamed onto the name only
// at Commit, so a failed export leaves it as it was; the replacement keeps
// the old file's mode and, where the process may set it, its owner and
// group. Anything else - a symbolic link, a FIFO, a device such as
// /dev/stdout, a regular file with more than one hard link - is opened and
// written straight, never replaced. Every write, flush and close is
// checked: a failure (a full device, a closed pipe) is a TToolError (exit 1)
// naming the file, at the write or at Commit.
#pragma once

#include <memory>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>
#include <vector>

namespace tarn::tool {

class TOutputFile {
 public:
  // Opens `path` ("-" standard output). `forbidden` are files the output
  // must not be (the table's own files): when `path` names one of them,
  // even through a link, TToolError (exit 2). TToolError (exit 2) too when
  // the file cannot be opened or created.
  TOutputFile(const std::string& path, std::span<const std::string> forbidden);
  // Without Commit, a temporary file is removed and the destination kept.
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  std::ostream& Stream() noexcept { return stream_; }
  // Writes what is buffered, closes, and renames a temporary file onto the
  // destination. TToolError (exit 1) when any write failed.
  void Commit();

 private:
  class TBuffer;

  [[noreturn]] void Fail(const std::string& what, int error_number, int exit_code = 1) const;

  std::string path_;
  std::string temporary_;  // empty when written straight
  int fd_ = -1;
  bool own_fd_ = true;  // false for standard output
  std::unique_ptr<TBuffer> buffer_;
  std::ostream stream_;
  bool committed_ = false;
};

}  // namespace tarn::tool
