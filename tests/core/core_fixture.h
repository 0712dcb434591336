// Shared fixture of the engine-core tests: an engine session with one
// directory on a scratch path, table creation, and counters of the OS lock
// calls and lock waits.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/lib/byte_order.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/os_file.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "engine/table/lock_wait.h"
#include "tests/support/core_test_tables.h"
#include "tests/support/scratch_dir.h"

namespace tarn::test {

// The engine error code `action` raises; 0 when it raises nothing.
template <class Action>
TErrorCode CodeOf(Action&& action) {
  try {
    action();
  } catch (const ETarnEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

// The engine error `action` raises (it must raise one).
template <class Action>
ETarnEngineError ErrorOf(Action&& action) {
  try {
    action();
  } catch (const ETarnEngineError& error) {
    return error;
  }
  ADD_FAILURE() << "no engine error was raised";
  return ETarnEngineError(TARN_NONE, {}, 0, 0);
}

inline bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Records every OS call (kind and path) while it lives, and makes the calls
// chosen by the faults fail with their errno.
class OsCallLog {
 public:
  struct Fault {
    TOsCall call = TOsCall::kLock;
    std::string extension;  // ".DAT", ".IDX", ".BLB"
    int error = EAGAIN;
  };
  struct Call {
    TOsCall call;
    std::string path;
  };

  explicit OsCallLog(std::vector<Fault> faults = {})
      : faults_(std::move(faults)),
        scope_([this](TOsCall call, std::string_view path) { return OnCall(call, path); }) {}

  // Calls of that kind on files with that extension ("" for all files).
  int Count(TOsCall call, std::string_view extension = {}) const {
    int n = 0;
    for (const Call& c : calls_) n += (c.call == call && EndsWith(c.path, extension)) ? 1 : 0;
    return n;
  }
  int Locks(std::string_view extension = {}) const { return Count(TOsCall::kLock, extension); }
  int Unlocks(std::string_view extension = {}) const { return Count(TOsCall::kUnlock, extension); }
  // "<ext> <letter>" for each call of the given kinds, repeats of the same
  // entry folded into one: e.g. {".DAT W", ".DAT F", ".IDX W"}.
  std::vector<std::string> Sequence(const std::vector<std::pair<TOsCall, char>>& kinds) const {
    std::vector<std::string> sequence;
    for (const Call& c : calls_) {
      for (const auto& [kind, letter] : kinds) {
        if (c.call != kind) continue;
        const std::size_t dot = c.path.rfind('.');
        std::string entry = (dot == std::string::npos ? c.path : c.path.substr(dot)) + " " + letter;
        if (sequence.empty() || sequence.back() != entry) sequence.push_back(std::move(entry));
      }
    }
    return sequence;
  }
  void Clear() { calls_.clear(); }
  void SetFaults(std::vector<Fault> faults) { faults_ = std::move(faults); }

 private:
  int OnCall(TOsCall call, std::string_view path) {
    calls_.push_back({call, std::string(path)});
    for (const Fault& fault : faults_) {
      if (fault.call == call && EndsWith(path, fault.extension)) return fault.error;
    }
    return 0;
  }

  std::vector<Fault> faults_;
  std::vector<Call> calls_;
  TOsFaultScope scope_;
};

// Records the lock waits instead of sleeping; `on_wait` runs at each one.
class LockWaitRecorder {
 public:
  explicit LockWaitRecorder(std::function<void(int wait_number)> on_wait = {})
      : on_wait_(std::move(on_wait)), scope_([this](std::uint32_t ms) {
          waits_.push_back(ms);
          if (on_wait_) on_wait_(static_cast<int>(waits_.size()));
        }) {}
  const std::vector<std::uint32_t>& Waits() const { return waits_; }

 private:
  std::function<void(int)> on_wait_;
  std::vector<std::uint32_t> waits_;
  TLockWaitScope scope_;
};

class CoreFixture : public ::testing::Test {
 protected:
  CoreFixture() : directory(session.OpenDirectory("", dir.Path())) {}

  // Creates table `name` and closes it again (its files are written then).
  void CreateTable(const std::string& name, bool with_blob = false) {
    TDataTable* table = nullptr;
    ASSERT_EQ(directory.CreateTable(name, table, SimpleDefinition(with_blob)), 0);
    ASSERT_EQ(directory.CloseTable(table, false), 0);
  }
  // Opens one more cursor on table `name` (asserting success).
  TDataTable& Open(const std::string& name, bool exclusive = false) {
    TDataTable* table = nullptr;
    const std::int32_t result = directory.OpenTable(name, table, exclusive, false, false, false);
    EXPECT_EQ(result, 0);
    if (table == nullptr) throw std::runtime_error("OpenTable failed");
    return *table;
  }
  void Close(TDataTable& table) { ASSERT_EQ(directory.CloseTable(&table, false), 0); }
  std::string FilePath(const std::string& file) const { return dir.File(file); }
  // The change counter stored in the first four bytes of a file's header.
  std::int32_t DiskCounter(const std::string& file) const {
    const std::string bytes = ReadFileBytes(dir.File(file));
    if (bytes.size() < 4) return -1;
    return static_cast<std::int32_t>(LoadU32(reinterpret_cast<const std::uint8_t*>(bytes.data())));
  }

  ScratchDir dir;
  TDataSession session;
  TDataDirectory& directory;
};

}  // namespace tarn::test
