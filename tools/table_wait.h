// How long the data commands wait for a table another program is using
// (`--wait SECONDS`), and what they say when it stays busy.
//
// The engine retries a refused read or write lock every few milliseconds;
// the tool bounds those retries by the wait (default kDefaultWaitSeconds)
// instead of the engine's 98 seconds, and turns the engine's lock timeout
// into a message that names the table and what holds it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/table/data_session.h"
#include "tools/arguments.h"

namespace tarn::tool {

inline constexpr int kDefaultWaitSeconds = 10;
inline constexpr int kMaxWaitSeconds = 3600;

// The --wait entry of a command's option list.
inline constexpr TOptionSpec kWaitOption{"wait", 1};

#define TARN_TOOL_WAIT_HELP                                               \
  "  --wait SECONDS   how long to wait while another program holds the\n" \
  "                   table's locks (default 10; then 'table is busy')\n\n"

// Reads --wait (a whole number of seconds from 0 to kMaxWaitSeconds;
// TUsageError otherwise) and keeps it for the tables opened afterwards.
void ReadWaitOption(const TArguments& arguments);
// The wait in force.
int TableWaitSeconds() noexcept;
// Sets the session's table-lock attempts for the wait in force.
void ApplyTableWait(TDataSession& session) noexcept;

// The message for a table lock that could not be had within the wait:
// which lock of `directory` + `table` another program holds (its write
// lock: a long import or change; or read locks), probed on the files.
std::string BusyTableMessage(const std::string& directory, const std::string& table);

}  // namespace tarn::tool
