/*
 * Owns one engine session's settings, working and private directories, password list and its open
 * directories. OpenDirectory resolves a name and path to a normalised directory path and shares
 * one TDataDirectory per path through a use count; CloseDirectory lowers the count and frees the
 * directory at zero. Remote access is refused with an engine error wherever it is checked.
 */
#include "engine/table/data_session.h"

#include <algorithm>

#include "engine/lib/engine_error.h"
#include "engine/lib/os_file.h"
#include "engine/lib/path_utils.h"
#include "engine/table/data_directory.h"

namespace tarn {
namespace {

constexpr std::string_view kRemoteRefusedText =
    "Remote database servers are not supported by this build";

// Trimmed, separators '/', one trailing '/'; empty stays empty.
std::string NormalizedDirectory(std::string_view path) {
  return IncludeTrailingSlash(TrimBlanks(path));
}

}  // namespace

TDataSession::TDataSession(bool server_side)
    : server_side_(server_side),
      working_directory_(NormalizedDirectory(OsCurrentDirectory())),
      private_directory_(OsTempDirectory()) {}

TDataSession::~TDataSession() {
  // Directories are popped last first; each destructor rolls back its transaction and frees its
  // tables.
  RemoveAllPasswords();
  while (!directories_.empty()) directories_.pop_back();
}

void TDataSession::SetCacheSettings(std::int32_t record_cache_bytes,
                                    std::int32_t record_cache_limit, std::int32_t index_cache_bytes,
                                    std::int32_t blob_cache_bytes,
                                    std::int32_t blob_cache_limit) noexcept {
  settings_.RecordCacheBytes = record_cache_bytes;
  settings_.RecordCacheLimit = record_cache_limit;
  settings_.IndexCacheBytes = index_cache_bytes;
  settings_.BlobCacheBytes = blob_cache_bytes;
  settings_.BlobCacheLimit = blob_cache_limit;
}

void TDataSession::SetPrivateDirectory(std::string_view path) {
  // An empty path clears the private directory, so ScratchDirectory falls back to the working
  // directory.
  private_directory_ = path.empty() ? std::string() : NormalizedDirectory(path);
}

std::string TDataSession::ScratchDirectory() const {
  return private_directory_.empty() ? working_directory_ : private_directory_;
}

void TDataSession::AddPassword(std::string_view password) {
  // Empty passwords and exact duplicates are ignored; comparison is case-sensitive.
  if (password.empty() || HasPassword(password)) return;
  passwords_.emplace_back(password);
}

void TDataSession::RemovePassword(std::string_view password) {
  const auto it = std::find(passwords_.begin(), passwords_.end(), password);
  if (it != passwords_.end()) passwords_.erase(it);
}

bool TDataSession::HasPassword(std::string_view password) const noexcept {
  return std::find(passwords_.begin(), passwords_.end(), password) != passwords_.end();
}

void TDataSession::RaiseRemoteRefused() const {
  // The host name is preferred in the error; the address is used when no host is set.
  const std::string& server =
      remote_settings_.host.empty() ? remote_settings_.address : remote_settings_.host;
  RaiseEngineError(TARN_REMOTECONNECT, server, remote_settings_.user, {}, {}, {}, {},
                   kRemoteRefusedText);
}

void TDataSession::Connect() const {
  // Without the remote flag this does nothing.
  if (remote_) RaiseRemoteRefused();
}

std::string TDataSession::DirectoryPathFor(std::string_view name, std::string_view path) const {
  const std::string trimmed = TrimBlanks(path);
  // An explicit path wins over the name; otherwise the memory database gets an empty path and any
  // other name the working directory.
  if (!trimmed.empty()) return NormalizedDirectory(trimmed);
  if (SameTextIgnoringCase(TrimBlanks(name), kMemoryDatabaseName)) return {};
  return working_directory_;
}

TDataDirectory& TDataSession::OpenDirectory(std::string_view name, std::string_view path,
                                            bool /*server_side_open*/) {
  if (remote_) RaiseRemoteRefused();
  std::string resolved = DirectoryPathFor(name, path);
  for (const auto& directory : directories_) {
    // Matching is by resolved path alone, so two names for one path share the first directory and
    // keep its name.
    if (directory->Path() == resolved) {
      directory->SetUseCount(directory->UseCount() + 1);
      return *directory;
    }
  }
  auto directory =
      std::make_unique<TDataDirectory>(*this, std::string(TrimBlanks(name)), std::move(resolved));
  directory->SetUseCount(1);
  directories_.push_back(std::move(directory));
  return *directories_.back();
}

void TDataSession::CloseDirectory(TDataDirectory& directory, bool /*skip_remote*/) {
  const auto it =
      std::find_if(directories_.begin(), directories_.end(),
                   [&directory](const auto& listed) { return listed.get() == &directory; });
  // A directory not in the list is ignored.
  if (it == directories_.end()) return;
  if (directory.UseCount() > 0) directory.SetUseCount(directory.UseCount() - 1);
  // A count that was already 0 also frees the directory.
  if (directory.UseCount() == 0) directories_.erase(it);
}

}  // namespace tarn
