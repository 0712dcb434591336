// Sessions and databases: the default session, temporary databases for
// directory paths in the forms the register's windows use, a directory that
// does not exist, the remote session refused, settings, transactions, and
// closing in any order.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/lib/error_codes.h"
#include "engine/table/data_session.h"
#include "tests/components/components_fixture.h"

namespace tarn::test {
namespace {

// Runs the test with the current directory set to a scratch directory that
// holds "Databases" with the Request table.
class DatabaseNameTest : public ComponentsTest {
 protected:
  // Saves the current directory so it can be restored, and creates "Databases" with the Request
  // table. Closing the default session starts every test with no temporary databases, and
  // switching into the scratch directory lets relative names such as ".\Databases" resolve there.
  void SetUp() override {
    ComponentsTest::SetUp();
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::create_directory(dir_.File("Databases"));
    CreateRegisterTable(dir_.File("Databases/"), "Request");
    DefaultTarnSession().Close();  // starts without databases
    std::filesystem::current_path(dir_.Path());
  }
  void TearDown() override {
    // The current directory is process-wide, so it is restored before the base teardown and before
    // the next test runs.
    std::filesystem::current_path(old_cwd_);
    ComponentsTest::TearDown();
  }
  std::unique_ptr<TTarnTable> TableAt(std::string_view database) {
    auto table = std::make_unique<TTarnTable>();
    table->SetDatabaseName(database);
    table->SetTableName("Request");
    table->Open();
    return table;
  }
  // Temporary() is a bool, so summing it counts the temporary databases of the default session.
  // For example, two temporary databases and one named database give 2.
  static int TemporaryDatabases() {
    int count = 0;
    for (TTarnDatabase* database : DefaultTarnSession().Databases()) count += database->Temporary();
    return count;
  }
  std::filesystem::path old_cwd_;
};

TEST_F(DatabaseNameTest, RelativeFormsShareOneDirectoryThroughTwoTemporaryDatabases) {
  auto first = TableAt(".\\Databases");
  EXPECT_TRUE(DefaultTarnSession().Active());
  EXPECT_TRUE(DefaultTarnSession().IsDefault());
  EXPECT_EQ(DefaultTarnSession().SessionName(), "Default");
  EXPECT_EQ(TemporaryDatabases(), 1);
  // A trailing backslash gives a second temporary database, but a difference only in letter case
  // reuses the first one. Both temporary databases share one directory handle.
  auto second = TableAt(".\\Databases\\");
  auto third = TableAt(".\\databases");
  EXPECT_EQ(TemporaryDatabases(), 2);
  EXPECT_EQ(first->Database(), third->Database());
  EXPECT_NE(first->Database(), second->Database());
  EXPECT_EQ(first->Database()->Handle(), second->Database()->Handle());
  // One table's change is the others' too.
  AddRequest(*first, "shared");
  third->Refresh();
  EXPECT_EQ(third->RecordCount(), 1);
}

TEST_F(DatabaseNameTest, AbsoluteAndSlashFormsOpenAndKeepTheConnection) {
  // Tests an absolute path, the same path with a trailing slash, and the backslash spelling.
  // DatabaseName always reports the backslash form of what was given.
  for (const std::string& name :
       {dir_.File("Databases"), dir_.File("Databases/"), BackslashName(dir_.File("Databases\\"))}) {
    SCOPED_TRACE(name);
    auto table = TableAt(name);
    EXPECT_EQ(table->DatabaseName(), BackslashName(name));
    TTarnDatabase* database = table->Database();
    TDataDirectory* directory = database->Handle();
    // After Close, the database stays connected. The reopen must come back on the very same
    // directory handle.
    table->Close();
    // KeepConnections: the database and its directory stay open.
    EXPECT_TRUE(database->Connected());
    table->Open();
    EXPECT_EQ(table->Database()->Handle(), directory);
  }
}

TEST_F(DatabaseNameTest, ATableNameWithAPathSetsTheDatabaseName) {
  TTarnTable table;
  // A path in the table name is split. The table name keeps only "Request", and the directory
  // becomes the database name in backslash form with its trailing separator.
  table.SetTableName(dir_.File("Databases/Request"));
  EXPECT_EQ(table.TableName(), "Request");
  EXPECT_EQ(table.DatabaseName(), BackslashName(dir_.File("Databases/")));
  table.Open();
  EXPECT_TRUE(table.Active());
}

TEST_F(DatabaseNameTest, ADirectoryThatDoesNotExistGivesTheEngineError) {
  TTarnTable table;
  // The missing directory is nested two levels deep. The open fails with the OS "no such entry"
  // code and leaves the table with no database.
  table.SetDatabaseName(dir_.File("Nowhere/Deeper"));
  table.SetTableName("Request");
  try {
    table.Open();
    FAIL() << "a table in a missing directory opened";
  } catch (const ETarnEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TARN_OSENOENT);
  }
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.Database(), nullptr);
  // The session goes on working.
  auto good = TableAt(".\\Databases");
  EXPECT_TRUE(good->Active());
}

// A remote session type is refused only when the session is activated, not when it is set, and the
// session stays inactive.
TEST_F(ComponentsTest, TheRemoteSessionIsRefusedAtActivation) {
  TTarnSession session;
  session.SetSessionName("Remote");
  session.SetSessionType(TSessionType::stRemote);
  try {
    session.Open();
    FAIL() << "a remote session became active";
  } catch (const ETarnEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TARN_REMOTECONNECT);
  }
  EXPECT_FALSE(session.Active());
}

TEST_F(ComponentsTest, SessionSettingsAndTheirRules) {
  TTarnSession session;
  try {
    // A session must have a name before it can open.
    session.Open();
    FAIL() << "a session without a name became active";
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "Session name is missing.");
  }
  session.SetSessionName("Second");
  // Session names are found without regard to case, and an empty name finds the default session.
  EXPECT_EQ(TarnSessions().FindSession("SECOND"), &session);
  EXPECT_EQ(TarnSessions().FindSession(""), &DefaultTarnSession());
  try {
    TarnSessions().GetSession("Missing");
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "Session name Missing is not valid.");
  }
  // A value above 100 is not kept: 101 reads back as 20, while 100 is kept as given.
  session.SetProgressSteps(101);
  EXPECT_EQ(session.ProgressSteps(), 20);
  session.SetProgressSteps(100);
  EXPECT_EQ(session.ProgressSteps(), 100);
  // Opening a second session also activates the default one. The second session gets its own
  // engine, as the next check shows.
  session.Open();
  EXPECT_TRUE(DefaultTarnSession().Active());
  EXPECT_NE(session.Engine(), DefaultTarnSession().Engine());
  // The session type cannot change while the session is active.
  EXPECT_THROW(session.SetSessionType(TSessionType::stRemote), EDatabaseError);
  // Session settings are passed through to the engine's settings, and the progress steps set
  // before Open are there too.
  session.SetLockRetryCount(3);
  EXPECT_EQ(session.Engine()->Settings().LockRetryCount, 3);
  EXPECT_EQ(session.Engine()->Settings().ProgressSteps, 100);
  TTarnSession other;
  try {
    // The duplicate-name check ignores case, and the message echoes the spelling the caller gave.
    other.SetSessionName("second");
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "Session name second already exists.");
  }
}

TEST_F(ComponentsTest, NamedDatabasesTransactionsAndNames) {
  CreateRegisterTable(dir_.Path(), "Request");
  TTarnDatabase database;
  try {
    // A path is not a valid database name, and the message reports it with the slash turned into a
    // backslash.
    database.SetDatabaseName("C:/Data");
    FAIL() << "a path was accepted as a database name";
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "Database name C:\\Data is not valid.");
  }
  try {
    database.Open();
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "Database name is missing.");
  }
  database.SetDatabaseName("Register");
  database.SetDirectory(dir_.Path());
  try {
    // Commit is refused on a closed database, and then on an open database that has no
    // transaction.
    database.Commit();
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "Cannot perform this operation on a closed database.");
  }
  database.Open();
  try {
    database.Commit();
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "Database Register has no active transaction.");
  }
  TTarnTable table;
  // The table finds the named database by name regardless of case and attaches to that object.
  table.SetDatabaseName("register");
  table.SetTableName("Request");
  table.Open();
  EXPECT_EQ(table.Database(), &database);
  database.StartTransaction();
  // A second StartTransaction while one is active is refused.
  EXPECT_THROW(database.StartTransaction(), EDatabaseError);
  // The row added inside the transaction is gone after Rollback and Refresh.
  AddRequest(table, "rolled back");
  database.Rollback();
  table.Refresh();
  EXPECT_TRUE(table.IsEmpty());
  // Closing the database closes its datasets first.
  database.Close();
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.Database(), nullptr);
}

TEST_F(ComponentsTest, ClosingInAnyOrderLeavesNothingDangling) {
  CreateRegisterTable(dir_.Path(), "Request");
  CreateRegisterTable(dir_.Path(), "Event");
  {
    // The session first, with tables open and a master-detail link.
    auto requests = OpenTable("Request");
    TDataSource source(requests.get());
    auto events = std::make_unique<TTarnTable>();
    events->SetDatabaseName(dir_.Path());
    events->SetTableName("Event");
    events->SetIndexName("ID");
    events->SetMasterFields("ID");
    events->SetMasterSource(&source);
    events->Open();
    // The session is closed while a table is in edit state and a detail table is linked to it.
    // Neither table may stay active.
    requests->Edit();
    DefaultTarnSession().Close();
    EXPECT_FALSE(requests->Active());
    EXPECT_FALSE(events->Active());
    // Opening a table reactivates the closed default session.
    requests->Open();  // reactivates the session
    EXPECT_TRUE(DefaultTarnSession().Active());
  }
  {
    // A named database destroyed before its table, and a source before its links.
    auto database = std::make_unique<TTarnDatabase>();
    database->SetDatabaseName("Db");
    database->SetDirectory(dir_.Path());
    auto table = std::make_unique<TTarnTable>();
    table->SetDatabaseName("Db");
    table->SetTableName("Request");
    table->Open();
    auto source = std::make_unique<TDataSource>(table.get());
    auto detail = std::make_unique<TTarnTable>();
    detail->SetMasterSource(source.get());
    // Destroying the named database deactivates its open table. Destroying the data source clears
    // the detail's MasterSource to null, so the later deletions touch nothing freed.
    database.reset();
    EXPECT_FALSE(table->Active());
    source.reset();
    EXPECT_EQ(detail->MasterSource(), nullptr);
    table.reset();
  }
  {
    // A second session destroyed with its tables open.
    auto session = std::make_unique<TTarnSession>();
    session->SetSessionName("Temporary");
    TTarnTable table;
    table.SetSessionName("Temporary");
    table.SetDatabaseName(dir_.Path());
    table.SetTableName("Request");
    table.Open();
    // Destroying a session with an open table deactivates the table. The table is destroyed
    // afterwards at the end of the scope.
    session.reset();
    EXPECT_FALSE(table.Active());
  }
}

}  // namespace
}  // namespace tarn::test

namespace tarn::test {
namespace {

TEST_F(ComponentsTest, WithoutKeepConnectionsTheTemporaryDatabaseGoesWithItsLastTable) {
  CreateRegisterTable(dir_.Path(), "Request");
  // The session is closed first, so the database list starts empty and the test can count it.
  DefaultTarnSession().Close();
  DefaultTarnSession().SetKeepConnections(false);
  {
    auto table = OpenTable("Request");
    EXPECT_EQ(DefaultTarnSession().Databases().size(), 1u);
    EXPECT_FALSE(DefaultTarnSession().Databases()[0]->KeepConnection());
    // With KeepConnections off, closing the last table removes the temporary database from the
    // session.
    table->Close();
    EXPECT_TRUE(DefaultTarnSession().Databases().empty());
  }
  // The default session is shared by all tests, so KeepConnections is turned back on.
  DefaultTarnSession().SetKeepConnections(true);
}

// Two databases of the same name with HandleShared set: the first to open owns the directory
// handle, and the second borrows the same handle. Closing the borrower leaves the owner connected.
TEST_F(ComponentsTest, SharedHandlesAreBorrowedAndOnlyTheOwnerClosesTheDirectory) {
  CreateRegisterTable(dir_.Path(), "Request");
  TTarnDatabase first;
  TTarnDatabase second;
  for (TTarnDatabase* database : {&first, &second}) {
    database->SetDatabaseName("Shared");
    database->SetDirectory(dir_.Path());
    database->SetHandleShared(true);
  }
  first.Open();
  second.Open();
  EXPECT_FALSE(first.BorrowedHandle());
  EXPECT_TRUE(second.BorrowedHandle());
  EXPECT_EQ(first.Handle(), second.Handle());
  second.Close();
  EXPECT_TRUE(first.Connected());
  // Without HandleShared the name is taken.
  TTarnDatabase third;
  third.SetDatabaseName("Shared");
  third.SetDirectory(dir_.Path());
  // Without HandleShared, a third database of the same name is refused at Open while the owner is
  // still connected.
  try {
    third.Open();
    FAIL() << "a second database of the same name opened";
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), "Database name Shared already exists.");
  }
}

}  // namespace
}  // namespace tarn::test
