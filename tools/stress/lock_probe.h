// Checks that nobody holds a lock of the multi-user protocol on a table:
// takes, through descriptors of its own, every record byte of the data file
// and its data write byte, and the write range of the index and blob files
// (which covers every read slot), and releases them again. Open-file
// description locks of other processes - and of other descriptors of this
// one - conflict with these, so a lock left held anywhere is found.
#pragma once

#include <string>
#include <vector>

namespace tarn::stress {

// `table_path` is the directory and the table name without extension.
// Answers one line per lock that could not be taken (empty: none held).
std::vector<std::string> ProbeTableLocks(const std::string& table_path);

}  // namespace tarn::stress
