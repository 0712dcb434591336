// The small tables the tool tests work on.
#pragma once

#include <string>

#include "tests/cli/cli_support.h"

namespace tarn::test {

// "Jobs": an auto-increment primary key, a non-unique index "Name" on a
// string of 200 (19 keys per leaf, so 40 records fill three leaves), a
// case-insensitive, fully compressed index "Area", and a memo.
inline constexpr const char* kJobsSchema = R"({
  "description": "jobs",
  "fields": [
    {"name": "ID", "type": "autoinc"},
    {"name": "Name", "type": "string", "size": 200},
    {"name": "Area", "type": "string", "size": 20},
    {"name": "Memo", "type": "memo"}
  ],
  "indexes": [
    {"primary": true, "fields": ["ID"]},
    {"name": "Name", "fields": ["Name"]},
    {"name": "Area", "fields": ["Area"], "case_insensitive": true, "compression": "FULL"}
  ]
})";

// The Jobs table as every test finds it: records 1..40 appended (record 1
// with a memo of 1000 bytes in blocks 1, 2 and 3, record 2 with one of 100
// bytes in block 4), records 5 and 9 deleted, then one more appended, which
// reuses slot 9 (ID 41). 39 live records; the free chain holds slot 5.
inline constexpr int kJobsLive = 39;
inline constexpr int kJobsReusedSlot = 9;
inline constexpr int kJobsFreeSlot = 5;

inline void MakeJobs(const std::string& directory, const std::string& password = {},
                     const std::string& schema = kJobsSchema) {
  TestTable table(directory, "Jobs", DefinitionFromJson(schema, "Jobs", password));
  for (int i = 1; i <= 40; ++i) {
    std::vector<std::pair<std::string, std::string>> values{
        {"Name", "name " + std::to_string(100 - i)}, {"Area", i % 2 == 0 ? "North" : "south"}};
    if (i == 1) values.emplace_back("Memo", std::string(1000, 'm'));
    if (i == 2) values.emplace_back("Memo", std::string(100, 'n'));
    table.Append(values);
  }
  table.Delete(kJobsFreeSlot);
  table.Delete(kJobsReusedSlot);
  table.Append({{"Name", "late"}, {"Area", "East"}});
  table.Close();
}

}  // namespace tarn::test
