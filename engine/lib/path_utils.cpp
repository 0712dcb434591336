/*
 * Implements the storage layer's file-name helpers: separator normalization, blank trimming, ASCII
 * case-insensitive comparison and extension lookup, which the slash, table-extension and
 * resolution functions build on. Each path-returning function first turns '\' into '/', so later
 * searches need only look for '/'. ResolveTablePath touches the disk, checking the exact path with
 * lstat and otherwise scanning its directory for a case-insensitive match. MakeScratchName asks
 * the file registry about each candidate name until one is free.
 */
#include "engine/lib/path_utils.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "engine/lib/file_list.h"

namespace tarn {
namespace {

// Only 'A'..'Z' are folded, by adding the 32 between upper and lower case; bytes above 127 are
// left as they are.
char AsciiLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The unsigned cast keeps bytes above 127, which are negative as plain char on many platforms,
// from counting as blank.
bool IsBlank(char c) noexcept { return static_cast<unsigned char>(c) <= ' '; }

// Deleter so the unique_ptr in ResolveTablePath closes the directory on every return path.
struct DirCloser {
  void operator()(DIR* dir) const noexcept { closedir(dir); }
};

}  // namespace

std::string NormalizeSeparators(std::string_view path) {
  std::string result(path);
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

std::string TrimBlanks(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string_view FileExtension(std::string_view path) noexcept {
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  const std::size_t separator = path.find_last_of("/\\");
  // A dot before the last separator belongs to a directory name, so "a.b/c" has no extension.
  if (separator != std::string_view::npos && separator > dot) return {};
  return path.substr(dot);
}

std::string IncludeTrailingSlash(std::string_view path) {
  std::string result = NormalizeSeparators(path);
  // The emptiness test uses the trimmed text so an all-blank path gets no slash, but the returned
  // text itself keeps its blanks.
  if (!TrimBlanks(result).empty() && result.back() != '/') result.push_back('/');
  return result;
}

std::string ExcludeTrailingSlash(std::string_view path) {
  std::string result = NormalizeSeparators(path);
  if (!result.empty() && result.back() == '/') result.pop_back();
  return result;
}

std::string ExcludeLeadingSlash(std::string_view path) {
  std::string result = NormalizeSeparators(path);
  if (!result.empty() && result.front() == '/') result.erase(0, 1);
  return result;
}

std::string ExcludeLeadingAndTrailingSlashes(std::string_view path) {
  const std::string normalized = NormalizeSeparators(path);
  const std::size_t first = normalized.find_first_not_of('/');
  if (first == std::string::npos) return {};
  const std::size_t last = normalized.find_last_not_of('/');
  // "//a/b//" gives first 2 and last 4, so the result is "a/b"; inner slashes stay.
  return normalized.substr(first, last - first + 1);
}

std::string ChangeTableExt(std::string_view name, std::string_view data_ext,
                           std::string_view new_ext) {
  std::string result = NormalizeSeparators(TrimBlanks(name));
  const std::string_view ext = FileExtension(result);
  // The extension is replaced only when it matches, so "Request.txt" with ".dat" and ".IDX"
  // becomes "Request.txt.IDX".
  if (!ext.empty() && SameTextIgnoringCase(ext, data_ext))
    result.resize(result.size() - ext.size());
  result.append(new_ext);
  return result;
}

std::string ResolveTablePath(std::string_view path) {
  std::string given = NormalizeSeparators(TrimBlanks(path));
  struct stat info {};
  // lstat does not follow links, so an existing symlink is returned as is even when its target is
  // missing.
  if (given.empty() || lstat(given.c_str(), &info) == 0) return given;
  const std::size_t separator = given.find_last_of('/');
  const std::string directory =
      separator == std::string::npos ? std::string(".") : given.substr(0, separator + 1);
  const std::string_view name = separator == std::string::npos
                                    ? std::string_view(given)
                                    : std::string_view(given).substr(separator + 1);
  // A path ending in '/' has no last component to match.
  if (name.empty()) return given;
  const std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
  if (!dir) return given;
  std::string best;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view candidate(entry->d_name);
    // Keeping the smallest matching name in byte order makes the result independent of the order
    // readdir returns entries in.
    if (SameTextIgnoringCase(candidate, name) && (best.empty() || candidate < best)) {
      best = candidate;
    }
  }
  if (best.empty()) return given;
  return (separator == std::string::npos ? std::string() : directory) + best;
}

std::string MakeScratchName(std::string_view directory, std::string_view extension,
                            bool in_memory) {
  // Only the first five digits of the thread id are used, so two threads can share a prefix and
  // then compete for the same counter values.
  const std::string prefix = IncludeTrailingSlash(directory) +
                             std::to_string(std::abs(static_cast<long>(gettid()))).substr(0, 5);
  for (std::uint64_t counter = 0;; ++counter) {
    std::string name = prefix + std::to_string(counter) + std::string(extension);
    // Each call restarts the counter at 0, so the name only has to be free in the registry at the
    // moment of the check.
    if (!FileList().Exists(name, in_memory)) return name;
  }
}

}  // namespace tarn
