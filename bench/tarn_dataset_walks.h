// The register's reads through the dataset layer (TTarnTable), the way the
// program's windows make them: the request grid walked in "Time" order, and
// the events of requests through the master-detail link. Each answers the
// same digest as the cursor-level walk (B4) and events read (B5), so the
// comparison shows what the dataset layer costs on top of the cursors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/session_settings.h"

namespace tarn::bench {

// D4: every request in "Time" order, the grid's columns of each.
std::uint64_t DatasetWalkTimeOrder(const std::string& directory, const TSessionSettings& settings);

// D5: the master table walked through its first `count` requests (ID
// order, Next), the detail table's events of each (count, date, time, event
// text) read through the master-detail range; the digest of the cursor-level
// events read of IDs 1..count.
std::uint64_t DatasetEventsOfWalk(const std::string& directory, const TSessionSettings& settings,
                                  std::size_t count);

// D5r: for each request ID, the master table moved to it (FindKey) and the
// detail table's events read as in D5; the digest of B5 on the same IDs.
std::uint64_t DatasetEventsOf(const std::string& directory, const TSessionSettings& settings,
                              const std::vector<std::int32_t>& ids);

}  // namespace tarn::bench
