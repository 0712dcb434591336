// Index throughput for one million random 8-byte keys: inserts (ending with
// the write-back of pages and header) and exact look-ups, on a unique
// uncompressed index in an index file on disk. The page cache runs once
// with the default session settings (2 pages per index) and once large
// enough for the whole tree. SQLite runs the same work on a table keyed by
// the same bytes (WITHOUT ROWID, one transaction, no fsync) side by side.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/lib/byte_order.h"
#include "engine/storage/btree.h"
#include "engine/storage/index_file.h"

namespace tarn {
namespace {

constexpr std::size_t kKeyCount = 1000000;
constexpr int kKeyLength = 8;

// Answers the index file's questions about its table with fixed values: no transaction, not
// encrypted, already written, and the one directory serves as both database name and scratch
// directory.
class TBenchHost : public TTableHost {
 public:
  TSessionSettings settings;
  std::string directory;
  std::string name = "Bench";
  const TSessionSettings& Settings() const override { return settings; }
  std::string ScratchDirectory() const override { return directory; }
  const std::string& TableName() const override { return name; }
  const std::string& DatabaseName() const override { return directory; }
  bool InTransaction() const override { return false; }
  bool Written() const override { return true; }
  void MarkWritten() override {}
  bool Encrypted() const override { return false; }
  bool PrimaryIndexAbsent() const override { return false; }
};

// A directory under the temporary path, removed at exit.
const std::string& BenchDirectory() {
  // Runs once; mkdtemp replaces the XXXXXX in place, so pattern then names the new directory, and
  // without it nothing could be written, hence the abort.
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarn-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    // Removes the directory and all the index and SQLite files in it at normal exit.
    std::atexit([] { std::filesystem::remove_all(BenchDirectory()); });
    // The trailing slash lets callers append a file name directly.
    return pattern + "/";
  }();
  return dir;
}

// One million distinct random keys, and the same keys in another random
// order for the look-ups.
struct TKeys {
  std::vector<std::uint8_t> insert_order;
  std::vector<std::uint8_t> lookup_order;
  const std::uint8_t* Insert(std::size_t i) const { return insert_order.data() + i * kKeyLength; }
  const std::uint8_t* Lookup(std::size_t i) const { return lookup_order.data() + i * kKeyLength; }
};

const TKeys& Keys() {
  // A fixed seed gives the same keys in every run, so the Tarn and SQLite benchmarks work on
  // identical data.
  static const TKeys keys = [] {
    std::mt19937_64 rng(20240601);
    std::vector<std::uint64_t> values(kKeyCount);
    for (auto& v : values) v = rng();
    std::vector<std::uint64_t> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // The index is declared unique, so any repeated value among the million stops the program
    // before any benchmark runs.
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) std::abort();
    TKeys k;
    k.insert_order.resize(kKeyCount * kKeyLength);
    // Each key takes kKeyLength bytes at offset i * kKeyLength, which is what Insert and Lookup
    // compute.
    for (std::size_t i = 0; i < kKeyCount; ++i)
      StoreBE(k.insert_order.data() + i * kKeyLength, values[i]);
    // The generator continues from where the values left it, so the look-up order differs from the
    // insert order.
    std::shuffle(values.begin(), values.end(), rng);
    k.lookup_order.resize(kKeyCount * kKeyLength);
    for (std::size_t i = 0; i < kKeyCount; ++i)
      StoreBE(k.lookup_order.data() + i * kKeyLength, values[i]);
    return k;
  }();
  return keys;
}

// An index file with one unique index of 8-byte keys.
struct TTarnIndex {
  TBenchHost host;
  std::unique_ptr<TIndexFile> file;
  int slot = 0;
  TBinaryKeyOrder order{kKeyLength, false};

  TTarnIndex(const std::string& name, std::int32_t cache_bytes) {
    host.directory = BenchDirectory();
    // The benchmark's argument becomes the session's RecordCacheBytes, which sizes the page cache
    // of this index file.
    host.settings.RecordCacheBytes = cache_bytes;
    file = std::make_unique<TIndexFile>(host, host.directory + name);
    file->CreateFile();
    TFieldDesc field;
    field.number = 1;
    field.name = "Key";
    field.type = fld::kBytes;
    field.size = kKeyLength - 1;
    TIndexDesc desc;
    desc.name = "ByKey";
    desc.unique = true;
    desc.key_length = kKeyLength;
    desc.fields[desc.field_count++] = 1;
    // The returned slot is what TIndexTree needs to find this index inside the file.
    slot = file->AddIndex(desc, {field});
  }

  void InsertAll() {
    TIndexTree tree(*file, slot, order);
    const TKeys& keys = Keys();
    for (std::size_t i = 0; i < kKeyCount; ++i) {
      // Record numbers start at 1: key i refers to record i + 1.
      tree.InsertKey(keys.Insert(i), static_cast<std::int32_t>(i + 1));
    }
    // Pages are written back first, then the header; both count in the time TarnInsert measures.
    file->FlushPages(false);
    file->WriteHeader(false);
  }
};

// The default settings give 2 pages per index; 64 MB gives 8192.
constexpr std::int32_t kDefaultCache = 16384;
// 64 << 20 is 67,108,864 bytes.
constexpr std::int32_t kLargeCache = 64 << 20;

void TarnInsert(benchmark::State& state) {
  // Builds the keys before the timed loop, so their generation and sorting are not measured.
  Keys();
  for (auto _ : state) {
    // A fresh file for each iteration; the cache size in its name keeps the two arguments from
    // sharing a file.
    TTarnIndex index("insert" + std::to_string(state.range(0)) + ".IDX",
                     static_cast<std::int32_t>(state.range(0)));
    index.InsertAll();
    index.file->Close();
  }
  // kIsRate divides the key count by the measured time, giving inserts per second for the single
  // iteration.
  state.counters["inserts/s"] =
      benchmark::Counter(static_cast<double>(kKeyCount), benchmark::Counter::kIsRate);
}

void TarnLookup(benchmark::State& state) {
  TTarnIndex index("lookup" + std::to_string(state.range(0)) + ".IDX",
                   static_cast<std::int32_t>(state.range(0)));
  index.InsertAll();
  // Drops the pages the inserts left cached, so the look-ups start with an empty cache.
  index.file->DropAllPages();
  TIndexTree tree(*index.file, index.slot, index.order);
  const TKeys& keys = Keys();
  std::size_t found = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kKeyCount; ++i) found += tree.KeyExists(keys.Lookup(i));
  }
  // Every key was inserted, so every look-up must hit; a miss marks the benchmark as failed
  // instead of reporting a rate.
  if (found != kKeyCount * state.iterations()) state.SkipWithError("a key was not found");
  state.counters["lookups/s"] =
      benchmark::Counter(static_cast<double>(kKeyCount), benchmark::Counter::kIsRate);
}

// --- SQLite ----------------------------------------------------------------------------

struct TSqlite {
  sqlite3* db = nullptr;
  explicit TSqlite(const std::string& path) {
    std::filesystem::remove(path);
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
    Exec("PRAGMA synchronous=OFF");
    Exec("CREATE TABLE t(k BLOB PRIMARY KEY, r INTEGER) WITHOUT ROWID");
  }
  ~TSqlite() { sqlite3_close(db); }
  void Exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  void InsertAll() {
    const TKeys& keys = Keys();
    sqlite3_stmt* insert = nullptr;
    // Prepared once and rebound for each row; SQLITE_STATIC is enough because the key bytes live
    // in Keys() for the whole program.
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
    Exec("BEGIN");
    for (std::size_t i = 0; i < kKeyCount; ++i) {
      sqlite3_bind_blob(insert, 1, keys.Insert(i), kKeyLength, SQLITE_STATIC);
      sqlite3_bind_int(insert, 2, static_cast<int>(i + 1));
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      // Reset lets the same statement run again for the next key.
      sqlite3_reset(insert);
    }
    Exec("COMMIT");
    sqlite3_finalize(insert);
  }
};

void SqliteInsert(benchmark::State& state) {
  Keys();
  for (auto _ : state) {
    // The constructor deletes any earlier file, so each iteration starts from an empty table.
    TSqlite sql(BenchDirectory() + "insert.db");
    sql.InsertAll();
  }
  state.counters["inserts/s"] =
      benchmark::Counter(static_cast<double>(kKeyCount), benchmark::Counter::kIsRate);
}

void SqliteLookup(benchmark::State& state) {
  TSqlite sql(BenchDirectory() + "lookup.db");
  sql.InsertAll();
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(sql.db, "SELECT r FROM t WHERE k = ?", -1, &select, nullptr);
  const TKeys& keys = Keys();
  std::size_t found = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kKeyCount; ++i) {
      sqlite3_bind_blob(select, 1, keys.Lookup(i), kKeyLength, SQLITE_STATIC);
      found += sqlite3_step(select) == SQLITE_ROW;
      sqlite3_reset(select);
    }
  }
  sqlite3_finalize(select);
  if (found != kKeyCount * state.iterations()) state.SkipWithError("a key was not found");
  state.counters["lookups/s"] =
      benchmark::Counter(static_cast<double>(kKeyCount), benchmark::Counter::kIsRate);
}

// One iteration already covers the million keys; real time is used so disk work counts, not only
// processor time.
BENCHMARK(TarnInsert)
    ->Arg(kDefaultCache)
    ->Arg(kLargeCache)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteInsert)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TarnLookup)
    ->Arg(kDefaultCache)
    ->Arg(kLargeCache)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteLookup)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
