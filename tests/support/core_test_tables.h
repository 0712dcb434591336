// Helpers shared by the engine-core tests and the peer program: a small table
// definition, an append through a table object as a cursor's append does it,
// and a probe of every lock byte of a table's files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/lib/file_handler.h"
#include "engine/lib/file_list.h"
#include "engine/storage/field_definition_check.h"
#include "engine/table/data_table.h"
#include "engine/table/lock_layout.h"
#include "engine/table/table_brackets.h"

namespace tarn::test {

// Records whose lock bytes the probe covers (1..kProbedRecords).
inline constexpr std::int64_t kProbedRecords = 65535;

// Id (integer), Name (string 10) and, with `with_blob`, Memo (memo blob);
// no primary key, so appends go to the end of the file.
inline TTableDefinition SimpleDefinition(bool with_blob) {
  std::vector<TFieldDesc> fields(with_blob ? 3 : 2);
  fields[0].name = "Id";
  fields[0].type = fld::kInteger;
  fields[1].name = "Name";
  fields[1].type = fld::kString;
  fields[1].size = 10;
  if (with_blob) {
    fields[2].name = "Memo";
    fields[2].type = fld::kBlob;
    fields[2].subtype = fldst::kMemo;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i].number = static_cast<std::uint16_t>(i + 1);
  }
  PrepareFieldDefinitions(fields, "T", "");
  TTableDefinition definition;
  definition.fields = std::move(fields);
  return definition;
}

// Appends a record whose field bytes all hold `byte`: write bracket, new
// slot, record lock, write back (or mark, for an exclusive table), unlock.
// Answers the record number.
inline std::int32_t AppendThroughTable(TDataTable& table, std::uint8_t byte) {
  TWriteBracket bracket(table);
  std::int32_t number = 0;
  {
    TRecordPin record = table.DataFile().AllocateRecord(nullptr);
    number = record->Number();
    record->Clear(true);
    std::vector<std::uint8_t> fields(record->Size() - kRecordHeaderSize, byte);
    record->CopyFields(fields.data());
  }
  TRecordLockGuard lock(table, number);
  table.IndexFile().IncRecordCount();
  if (table.Exclusive()) {
    table.MarkChanged(true, true, false);
  } else {
    table.WriteBack(false, false, true, false, true);
  }
  lock.Unlock();
  bracket.Leave();
  return number;
}

// Tries to lock `length` bytes at `offset` of the file at `path` through a
// handler of its own, and releases them again. True when they were free.
inline bool RangeIsFree(const std::string& path, std::int64_t offset, std::int64_t length) {
  TFileHandler probe(path);
  probe.Open();
  const bool free = probe.LockRange(offset, length);
  if (free) probe.UnlockRange(offset, length);
  return free;
}

// "free" when no lock byte of the table's existing files is held (records
// 1..kProbedRecords, the data write byte, every read slot, the write
// ranges), else "busy" followed by the extensions of the busy files.
inline std::string ProbeTableLocks(const std::string& directory, const std::string& table) {
  struct TProbe {
    const char* extension;
    std::int64_t offset;
    std::int64_t length;
  };
  const TProbe probes[] = {
      {".DAT", lck::RecordLockOffset(static_cast<std::int32_t>(kProbedRecords)),
       lck::kDataWriteByte - lck::RecordLockOffset(static_cast<std::int32_t>(kProbedRecords)) + 1},
      {".IDX", lck::kWriteRangeOffset, lck::kWriteRangeLength},
      {".BLB", lck::kWriteRangeOffset, lck::kWriteRangeLength},
  };
  std::string busy;
  for (const TProbe& p : probes) {
    const std::string path = directory + table + p.extension;
    if (!FileList().Exists(path, false)) continue;
    if (!RangeIsFree(path, p.offset, p.length)) busy += std::string(" ") + p.extension;
  }
  return busy.empty() ? "free" : "busy" + busy;
}

}  // namespace tarn::test
