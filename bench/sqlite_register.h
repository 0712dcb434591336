// The register on SQLite, for comparison: the same two tables with the same
// columns and the same indexes (the request's "ID" is the INTEGER PRIMARY
// KEY, so the primary index is the table's own B-tree), one database file,
// the rollback journal (journal_mode=DELETE) and synchronous=OFF so that
// neither engine waits for the disk. Statements are prepared once per
// workload; empty texts are stored as NULL, as Tarnvik stores them.
#pragma once

#include <string>

#include "bench/register_engine.h"

namespace tarn::bench {

class TSqliteRegister final : public TRegisterEngine {
 public:
  TSqliteRegister(std::string label, std::string path);

  std::string Name() const override { return label_; }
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

  // The page cache of every connection the workloads open: `bytes` (as
  // cache_size = -KiB); 0 keeps SQLite's default (2,048,000 bytes).
  void SetCacheBytes(std::int64_t bytes) noexcept { cache_bytes_ = bytes; }
  std::int64_t CacheBytes() const noexcept;

 private:
  std::string label_;
  std::string path_;
  std::int64_t cache_bytes_ = 0;
};

}  // namespace tarn::bench
