// The register on Tarnvik's engine, driven through cursors the way the
// program's dataset layer drives them: record images filled field by field,
// memos through blob buffers, navigation by the cursor calls. Tables are
// created with the register's own schema (app/schema) as `tarn
// create-register` creates them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench/register_engine.h"
#include "engine/storage/session_settings.h"

namespace tarn::bench {

class TTarnRegister final : public TRegisterEngine {
 public:
  // `directory` ends with '/'; `settings` are copied into every session the
  // workloads start, as an installation would set them.
  TTarnRegister(std::string label, std::string directory, const TSessionSettings& settings);

  std::string Name() const override { return label_; }
  const std::string& Directory() const noexcept { return directory_; }
  const TSessionSettings& Settings() const noexcept { return settings_; }
  void Create() override;
  void CopyTo(TRegisterEngine& other) override;
  std::uint64_t BulkLoadRequests(const std::vector<TRequestRow>& rows) override;
  std::uint64_t BulkLoadEvents(const std::vector<TEventRow>& rows) override;
  std::uint64_t AppendEach(const std::vector<TRequestRow>& rows) override;
  std::uint64_t FindByID(const std::vector<std::int32_t>& ids) override;
  std::uint64_t WalkTimeOrder() override;
  std::uint64_t EventsOf(const std::vector<std::int32_t>& ids) override;
  std::uint64_t JumpToPositions(const std::vector<std::int32_t>& positions) override;
  std::uint64_t OpenNewest(int rows) override;

  // The bytes the caches of these tables may hold under this register's
  // settings: each data file's record limit times its record size, each
  // index's page limit times the page size for every index, each blob
  // file's block limit times its block size. The tables must exist.
  std::int64_t CacheBudgetBytes(const std::vector<std::string_view>& tables);

 private:
  std::string label_;
  std::string directory_;
  TSessionSettings settings_;
};

}  // namespace tarn::bench
