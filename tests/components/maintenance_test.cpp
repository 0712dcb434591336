// TTarnTable's VerifyTable and RepairTable run the tool's checker and repair.
#include <fstream>

#include "tests/components/components_fixture.h"

namespace tarn::test {
namespace {

// Fixture that stores 300 requests with memos, so the Request index file spans several pages.
class MaintenanceTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    CreateRegisterTable(dir_.Path(), "Request");
    auto table = OpenTable("Request");
    for (int i = 0; i < 300; ++i) AddRequest(*table, "name " + std::to_string(i), "memo");
  }
  // Overwrites `count` bytes at `offset` of a table file.
  void Damage(const std::string& file, std::streamoff offset, std::size_t count) {
    // Opening with both in and out lets the file be overwritten in place; out alone would truncate
    // it.
    std::fstream out(dir_.File(file), std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(offset);
    // Every damaged byte gets the same fill value.
    const std::string junk(count, '\x5a');
    out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
};

// Checks a sound table both before and after opening it; the log stays empty because no problems
// are found.
TEST_F(MaintenanceTest, ASoundTableVerifiesOpenOrClosed) {
  TTarnTable table;
  table.SetDatabaseName(dir_.Path());
  table.SetTableName("Request");
  std::vector<std::string> lines;
  table.OnVerifyLog = [&](TDataSet&, const std::string& line) { lines.push_back(line); };
  EXPECT_TRUE(table.VerifyTable());
  table.Open();
  EXPECT_TRUE(table.VerifyTable());
  EXPECT_TRUE(lines.empty());
  try {
    table.RepairTable();
    FAIL() << "an open table was repaired";
  } catch (const EDatabaseError& error) {
    // Repair needs the table closed; verification does not.
    EXPECT_EQ(error.Message(), "Cannot perform this operation on an open dataset");
  }
}

TEST_F(MaintenanceTest, DamageIsReportedAndRepaired) {
  // The session is closed before the index file is overwritten.
  DefaultTarnSession().Close();
  // The head of every index page after the header page.
  const auto pages =
      static_cast<std::streamoff>(ReadFileBytes(dir_.File("Request.IDX")).size() / 4096);
  ASSERT_GT(pages, 2);
  for (std::streamoff page = 1; page < pages; ++page) Damage("Request.IDX", page * 4096, 24);
  TTarnTable table;
  table.SetDatabaseName(dir_.Path());
  table.SetTableName("Request");
  std::vector<std::string> problems;
  table.OnVerifyLog = [&](TDataSet&, const std::string& line) { problems.push_back(line); };
  EXPECT_FALSE(table.VerifyTable());
  EXPECT_FALSE(problems.empty());
  // The session is closed again after verification and before repair.
  DefaultTarnSession().Close();
  std::vector<std::string> actions;
  table.OnRepairLog = [&](TDataSet&, const std::string& line) { actions.push_back(line); };
  table.RepairTable();
  EXPECT_FALSE(actions.empty());
  problems.clear();
  // If verification still fails, the first problem it logged is printed with the failure.
  EXPECT_TRUE(table.VerifyTable()) << (problems.empty() ? "" : problems.front());
  table.Open();
  EXPECT_EQ(table.RecordCount(), 300);
  // All 300 records survive the repair, and a search on Name still finds one of them.
  EXPECT_TRUE(table.Locate("Name", {std::string("name 123")}, {}));
}

TEST_F(ComponentsTest, WithoutAnImplementationMaintenanceIsNotSupported) {
  // With the bare ComponentsTest fixture, which creates no Request table here, VerifyTable is
  // expected to throw EDatabaseError rather than return false.
  TTarnTable table;
  table.SetDatabaseName(dir_.Path());
  table.SetTableName("Request");
  EXPECT_THROW(table.VerifyTable(), EDatabaseError);
}

}  // namespace
}  // namespace tarn::test
