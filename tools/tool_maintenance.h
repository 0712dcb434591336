// The tool's table checker and repair as the dataset layer's table
// maintenance (engine/components/table_maintenance.h): TTarnTable's
// VerifyTable and RepairTable run the same code as `tarn verify` and
// `tarn repair`. Tool errors arrive as EDatabaseError with the tool's text.
#pragma once

#include "engine/components/table_maintenance.h"

namespace tarn::tool {

class TToolMaintenance final : public TTableMaintenance {
 public:
  std::vector<std::string> Verify(const std::string& directory, const std::string& table) override;
  std::vector<std::string> Repair(const std::string& directory, const std::string& table) override;
};

// Installs one process-wide TToolMaintenance.
void InstallToolMaintenance();

}  // namespace tarn::tool
