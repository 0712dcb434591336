// create-register --demo: sample content that verify finds sound, with the
// counts it reports, requests and events as the program records them, the
// same content for the same seed, and no existing table overwritten.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "engine/lib/value_text.h"
#include "tests/cli/cli_support.h"
#include "tests/support/scratch_dir.h"
#include "tools/base64.h"

namespace tarn::test {
namespace {

// Parses the summary line create-register prints by matching the seven numbers in a fixed order
// and mapping capture i+1 to tables[i]. For example, ": 200 requests, 350 events, ..." gives
// Request=200 and Event=350. If the line is missing or worded differently, it returns an empty
// map, which the size check in the test turns into a failure.
std::map<std::string, int> ReportedCounts(const std::string& out) {
  const std::regex pattern(
      R"(: (\d+) requests, (\d+) events, (\d+) areas, (\d+) problems, (\d+) priorities, )"
      R"((\d+) event types, (\d+) services\n)");
  std::smatch match;
  if (!std::regex_search(out, match, pattern)) return {};
  const char* tables[] = {"Request",    "Event",      "Areas",   "Problem",
                          "Priorities", "EventTypes", "Services"};
  std::map<std::string, int> counts;
  for (int i = 0; i < 7; ++i) counts[tables[i]] = std::stoi(match[i + 1].str());
  return counts;
}

// Dumps a table as JSON. The exit code is checked, but parse still runs on whatever came out, so
// output that is not JSON throws and ends the test.
nlohmann::json DumpJson(const std::string& table) {
  const ToolRun run = RunTarn({"dump", table, "--format", "json"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return nlohmann::json::parse(run.out);
}

// Cross-checks three sources: the counts create-register prints, the record_count that info
// reports for each table, and a single verify over all seven tables. --today pins the dates so
// they do not depend on the clock.
TEST(DemoRegisterTest, SoundTablesWithTheReportedCounts) {
  ScratchDir dir;
  const std::string db = dir.File("Databases");
  const ToolRun run =
      RunTarn({"create-register", db, "--demo", "--seed", "7", "--today", "2024-06-30"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::map<std::string, int> counts = ReportedCounts(run.out);
  ASSERT_EQ(counts.size(), 7u) << run.out;
  EXPECT_GE(counts.at("Request"), 200);
  EXPECT_GT(counts.at("Event"), counts.at("Request"));

  // The seven table paths gathered here are handed to one verify run.
  std::vector<std::string> verify{"verify"};
  for (const auto& [table, count] : counts) {
    verify.push_back(db + "/" + table);
    const ToolRun info = RunTarn({"info", db + "/" + table, "--json"});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    EXPECT_EQ(nlohmann::json::parse(info.out)["record_count"], count) << table;
  }
  const ToolRun check = RunTarn(verify);
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;

  // Requests lie in the 180 days up to the given day, oldest first; each
  // one's first event is the one the program writes, at its own time.
  std::int32_t last_day = 0;
  ASSERT_TRUE(ParseDateText("2024-06-30", last_day));
  const nlohmann::json requests = DumpJson(db + "/Request");
  const nlohmann::json events = DumpJson(db + "/Event");
  // The events are keyed by the request ID they carry. They are visited in dump order, so each map
  // entry holds the first event written for that request.
  std::map<int, nlohmann::json> first_event;
  for (const nlohmann::json& event : events) {
    first_event.emplace(event["ID"].get<int>(), event);  // the first one of each ID stays
  }
  // The empty start compares less than or equal to any text, so the first request always passes
  // the order check.
  std::string previous;
  for (const nlohmann::json& request : requests) {
    std::int32_t day = 0;
    ASSERT_TRUE(ParseDateText(request["Date"].get<std::string>(), day));
    EXPECT_LE(day, last_day);
    // Together with the check above, this admits exactly 180 days, from last_day - 179 through
    // last_day.
    EXPECT_GT(day, last_day - 180);
    const std::string when =
        request["Date"].get<std::string>() + request["Time"].get<std::string>();
    EXPECT_LE(previous, when);
    previous = when;
    const nlohmann::json& event = first_event.at(request["ID"].get<int>());
    // The Event field comes out of the JSON dump as base64, so it is decoded before being compared
    // with the fixed texts.
    EXPECT_EQ(*tool::DecodeBase64(event["Event"].get<std::string>()),
              request["Planned"].get<bool>() ? "---Planned event recorded---"
                                             : "---Service request recorded---");
    EXPECT_EQ(event["Date"], request["Date"]);
    EXPECT_EQ(event["Time"], request["Time"]);
    EXPECT_EQ(event["Person"], request["Person"]);
  }
  // Each lookup with at() above throws for a request that has no event. If the request IDs are
  // distinct, equal sizes also mean no event carries an ID that matches no request.
  EXPECT_EQ(first_event.size(), requests.size());
}

// Each run of make concatenates the dumps of Request, Event and Services for one seed. Seed 3 must
// give byte-identical text twice, and seed 4 must give different text.
TEST(DemoRegisterTest, SameSeedSameContentOtherSeedOther) {
  ScratchDir dir;
  const auto make = [&](const std::string& name, const std::string& seed) {
    const ToolRun run = RunTarn(
        {"create-register", dir.File(name), "--demo", "--seed", seed, "--today", "2024-06-30"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return RunTarn({"dump", dir.File(name) + "/Request"}).out +
           RunTarn({"dump", dir.File(name) + "/Event"}).out +
           RunTarn({"dump", dir.File(name) + "/Services"}).out;
  };
  const std::string first = make("a", "3");
  EXPECT_EQ(make("b", "3"), first);
  EXPECT_NE(make("c", "4"), first);
}

// The plain create-register first makes the tables. The --demo run then finds Request already
// there, exits with code 1 and the exact one-line message, and leaves every file as it was.
TEST(DemoRegisterTest, NeverOverwritesATable) {
  ScratchDir dir;
  const std::string db = dir.File("Databases");
  ASSERT_EQ(RunTarn({"create-register", db}).exit_code, 0);
  const auto before = DirectoryState(db);
  const ToolRun again = RunTarn({"create-register", db, "--demo"});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.err, "tarn create-register: the table 'Request' already exists in '" + db +
                           "/'; nothing was created\n");
  EXPECT_EQ(DirectoryState(db), before);
  // --seed without --demo ends with exit code 2 here, not the 1 that the existing tables produce
  // above.
  EXPECT_EQ(RunTarn({"create-register", db, "--seed", "2"}).exit_code, 2);
}

}  // namespace
}  // namespace tarn::test
