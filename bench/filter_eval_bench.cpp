// Evaluation cost of filter expressions per record: integer, string
// (case-sensitive and not), prefix and a mixed AND / OR / IN tree, over a
// small set of record images.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/filter/filter_expression.h"
#include "engine/storage/record_values.h"

namespace tarn {
namespace {

// Lays out four fields in one record image and fills 1024 records once, shared by every filter
// benchmark.
struct TBenchTable {
  std::vector<TFieldDesc> fields;
  std::size_t record_size = kRecordHeaderSize;
  std::vector<std::vector<std::uint8_t>> records;

  // Each field gets the next 1-based number and starts at the current end of the record; the
  // record then grows by the physical size plus one byte, so the first field sits at
  // kRecordHeaderSize.
  void Add(const char* name, std::uint8_t type, std::uint8_t size = 0) {
    TFieldDesc desc;
    desc.number = static_cast<std::uint16_t>(fields.size() + 1);
    desc.name = name;
    desc.type = type;
    desc.size = size;
    desc.phys_size = static_cast<std::uint8_t>(PhysicalFieldSize(type, size));
    desc.offset = static_cast<std::uint16_t>(record_size);
    record_size += desc.phys_size + 1u;
    fields.push_back(desc);
  }

  TBenchTable() {
    Add("Name", fld::kString, 40);
    Add("Qty", fld::kInteger);
    Add("Price", fld::kFloat);
    Add("Done", fld::kBoolean);
    // The names mix upper and lower case first letters, so case-sensitive and case-insensitive
    // comparisons pass different records.
    static const char* const kNames[] = {"Andersson", "berg", "Carlsson", "dahl", "Ek"};
    for (int i = 0; i < 1024; ++i) {
      std::vector<std::uint8_t> record(record_size);
      // Every seventh record leaves Name unset and every fifth leaves Qty unset, so the filters
      // also meet records without those values.
      if (i % 7 != 0) SetFieldString(record.data(), record_size, fields[0], kNames[i % 5], {});
      if (i % 5 != 0) SetFieldInt32(record.data(), record_size, fields[1], i % 100);
      SetFieldDouble(record.data(), record_size, fields[2], i * 0.5);
      SetFieldBool(record.data(), record_size, fields[3], i % 2 == 0);
      records.push_back(std::move(record));
    }
  }
};

void RunFilter(benchmark::State& state, const char* text, bool case_insensitive) {
  // Static, so the table is built only at the first benchmark and its cost is never timed.
  static const TBenchTable table;
  TFilterContext context;
  context.fields = table.fields;
  context.record_size = table.record_size;
  context.table = "Bench";
  // Parsed once, outside the timed loop, so only Passes is measured.
  const auto expression =
      TFilterExpression::Create(text, context, {.case_insensitive = case_insensitive});
  std::size_t passed = 0;
  for (auto _ : state) {
    // Each bool result adds 0 or 1, and DoNotOptimize on the total keeps the evaluations from
    // being dropped.
    for (const auto& record : table.records) passed += expression->Passes(record.data());
  }
  benchmark::DoNotOptimize(passed);
  // One item per record evaluated, so the reported rate is records per second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(table.records.size()));
}

void BM_Integer(benchmark::State& s) { RunFilter(s, "Qty > 50", false); }
void BM_String(benchmark::State& s) { RunFilter(s, "Name = 'Carlsson'", false); }
void BM_StringCaseInsensitive(benchmark::State& s) { RunFilter(s, "Name = 'CARLSSON'", true); }
void BM_Prefix(benchmark::State& s) { RunFilter(s, "Name = 'Ca*'", false); }
void BM_Mixed(benchmark::State& s) {
  RunFilter(s, "(Qty BETWEEN 10 AND 60 OR Name IN ('Ek', 'dahl')) AND NOT Done AND Price < 400",
            false);
}

BENCHMARK(BM_Integer);
BENCHMARK(BM_String);
BENCHMARK(BM_StringCaseInsensitive);
BENCHMARK(BM_Prefix);
BENCHMARK(BM_Mixed);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
