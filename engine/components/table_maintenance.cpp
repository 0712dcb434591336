/*
 * Keeps one process-wide TTableMaintenance pointer in an atomic: null until SetTableMaintenance
 * stores it, then returned by TableMaintenance.
 */
#include "engine/components/table_maintenance.h"

#include <atomic>

namespace tarn {
namespace {

std::atomic<TTableMaintenance*> installed{nullptr};

}  // namespace

void SetTableMaintenance(TTableMaintenance* implementation) noexcept { installed = implementation; }

TTableMaintenance* TableMaintenance() noexcept { return installed; }

}  // namespace tarn
