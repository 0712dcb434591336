// The seam behind TTarnTable's VerifyTable and RepairTable: one
// implementation of the table checker and the repair, shared with the `tarn`
// tool, which installs it (tools/tool_maintenance.h). This layer holds only
// the interface, so it does not depend on where that code lives.
//
// Thread rules: install once at start-up, before tables use it.
#pragma once

#include <string>
#include <vector>

namespace tarn {

class TTableMaintenance {
 public:
  virtual ~TTableMaintenance() = default;
  // The problems found in the table's files ("FILE: what is wrong"), none
  // when it is sound. Nothing is written. `directory` ends with '/'.
  virtual std::vector<std::string> Verify(const std::string& directory,
                                          const std::string& table) = 0;
  // Makes a damaged table sound again; one line per change made. Needs the
  // table to itself.
  virtual std::vector<std::string> Repair(const std::string& directory,
                                          const std::string& table) = 0;
};

// The installed implementation (not owned; it must outlive its use), or null.
void SetTableMaintenance(TTableMaintenance* implementation) noexcept;
TTableMaintenance* TableMaintenance() noexcept;

}  // namespace tarn
