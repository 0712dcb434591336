// The crash run: a writer process appends, edits and deletes requests (with
// memos) in the register's Request table in shared mode and is killed with
// SIGKILL at random moments - every other round by a timer in the parent,
// in the others by itself right before its n-th write call (through the OS
// fault hook), so kills also land between any two writes of one change.
//
// The writer reports on its standard output, before it goes on, each change
// it starts ("B ...") and each that returned ("A ..."). After each kill the
// parent:
//   1. runs `tarn verify` on the table; when it finds damage, walks the
//      table with the engine (which must answer with engine errors, not
//      crash), runs `tarn repair` and requires `tarn verify` to pass after it;
//   2. requires the table to hold every change that returned before the
//      kill, with its content, and nothing else but the one change in
//      flight, which may or may not be there (table_check.h);
//   3. requires that no lock is left held.
// A table that verify calls sound yet lacks a returned change fails the run:
// damage the engine leaves behind must be found by verify.
#pragma once

#include <cstdint>
#include <string>

namespace tarn::stress {

struct TCrashOptions {
  int kills = 100;
  std::uint64_t seed = 1;
  std::string directory;  // empty: a scratch directory, removed after a pass
  bool keep = false;
};

int RunCrash(const TCrashOptions& options);

struct TCrashWriterOptions {
  std::string directory;
  int round = 1;
  std::uint64_t seed = 1;
  // Kill itself right before this write call (1-based); 0: wait for the parent.
  std::int64_t kill_at_write = 0;
};

// Writes until killed; answers 3 after an engine error (reported as "E ...").
int RunCrashWriter(const TCrashWriterOptions& options);

}  // namespace tarn::stress
