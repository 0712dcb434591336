// Preparing and checking the directory of a stress or crash run: a scratch
// directory, the register's Request and Event tables made exactly as
// `tarn create-register` makes them, and `tarn verify`'s checks on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::stress {

// `directory` as given (created when missing; the tables must not exist
// yet) or, when empty, a new directory under $TMPDIR (or /tmp). The result
// ends with '/'. Raises std::runtime_error.
std::string PrepareDirectory(const std::string& directory);
// Removes the run's files and the directory (only files the run made).
void RemoveRunDirectory(const std::string& directory) noexcept;

// Creates the register's tables `names` ("Request", "Event") in `directory`.
void CreateRegisterTables(const std::string& directory, const std::vector<std::string>& names);

// Appends `count` counter records (Person kCounterOwner, "Name"
// "counter-<k>", "Phone" "0") to Request and answers their IDs.
std::vector<std::int32_t> CreateCounters(const std::string& directory, int count);

// The problem lines of `tarn verify` for `directory` + `table`; a table that
// cannot be checked at all gives one line saying why.
std::vector<std::string> VerifyTableFiles(const std::string& directory, const std::string& table);

}  // namespace tarn::stress
