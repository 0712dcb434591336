// Writes the sample content of sample/demo_content.h into a register's newly
// created, empty tables (create-register --demo), each through an exclusive
// cursor, with the values converted as field_values.h converts them.
#pragma once

#include <cstdint>
#include <string>

namespace tarn::tool {

struct TDemoCounts {
  std::int64_t areas = 0;
  std::int64_t problems = 0;
  std::int64_t priorities = 0;
  std::int64_t event_types = 0;
  std::int64_t services = 0;
  std::int64_t requests = 0;
  std::int64_t events = 0;
};

// Fills the seven tables in `directory` (with a trailing '/'); answers the
// number of records written to each. Engine and conversion errors pass on.
TDemoCounts WriteDemoRegister(const std::string& directory, std::uint32_t seed,
                              std::int32_t last_day);

}  // namespace tarn::tool
