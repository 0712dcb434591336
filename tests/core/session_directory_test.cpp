// Engine state, engine sessions and database directories: defaults, paths,
// use counts, the in-memory database, passwords, the remote refusal, scratch
// table names and table existence.
#include <unistd.h>

#include <filesystem>

#include "engine/table/engine_state.h"
#include "tests/core/core_fixture.h"

namespace tarn::test {
namespace {

// The default session exists only between InitializeEngine and ShutdownEngine. Before
// initialisation, and again after shutdown, asking for it throws TARN_NOTINITIALIZED with a
// readable message, and there is no current session. Repeating either call has no further effect.
TEST(EngineState, DefaultSessionExistsOnlyWhileInitialised) {
  ASSERT_FALSE(EngineInitialized());
  EXPECT_EQ(CodeOf([] { DefaultEngineSession(); }), TARN_NOTINITIALIZED);
  EXPECT_EQ(CurrentEngineSession(), nullptr);

  InitializeEngine();
  TDataSession* first = &DefaultEngineSession();
  EXPECT_EQ(CurrentEngineSession(), first);
  EXPECT_FALSE(first->ServerSide());
  InitializeEngine();
  EXPECT_EQ(&DefaultEngineSession(), first) << "a second initialisation changes nothing";

  ShutdownEngine();
  EXPECT_FALSE(EngineInitialized());
  const ETarnEngineError error = ErrorOf([] { DefaultEngineSession(); });
  EXPECT_EQ(error.ErrorCode(), TARN_NOTINITIALIZED);
  EXPECT_NE(error.Message().find("The database engine is not initialized"), std::string::npos);
  ShutdownEngine();  // a second shutdown is harmless
}

TEST(DataSession, StartsWithTheDefaultSettings) {
  const TDataSession session;
  const TSessionSettings& s = session.Settings();
  EXPECT_EQ(s.LockRetryCount, 15);
  EXPECT_EQ(s.LockWaitTime, 100);
  EXPECT_EQ(s.LockProtocol, TLockProtocol::lpPessimistic);
  EXPECT_FALSE(s.StrictChangeDetection);
  EXPECT_FALSE(s.ForceBufferFlush);
  EXPECT_EQ(s.ProgressSteps, 20);
  EXPECT_EQ(s.RecordCacheBytes, 16384);
  EXPECT_EQ(s.RecordCacheLimit, 8192);
  EXPECT_EQ(s.IndexCacheBytes, 16384);
  EXPECT_EQ(s.BlobCacheBytes, 32768);
  EXPECT_EQ(s.BlobCacheLimit, 8192);
  // The private directory defaults to the OS temporary directory, and the working directory to the
  // process's current one.
  EXPECT_EQ(session.PrivateDirectory(), OsTempDirectory());
  EXPECT_EQ(session.WorkingDirectory(), OsCurrentDirectory());
  EXPECT_FALSE(session.Remote());
  EXPECT_TRUE(session.Passwords().empty());
}

// SetPrivateDirectory trims spaces, turns backslashes into slashes and appends a trailing slash;
// for example " /tmp/a " is stored as "/tmp/a/". An empty value stays empty, and the scratch
// directory then falls back to the working directory.
TEST(DataSession, PrivateAndScratchDirectories) {
  struct Case {
    const char* given;
    const char* stored;
  };
  const Case cases[] = {
      {"", ""},
      {" /tmp/a ", "/tmp/a/"},
      {"/tmp/b/", "/tmp/b/"},
      {"\\tmp\\c", "/tmp/c/"},
  };
  TDataSession session;
  for (const Case& c : cases) {
    session.SetPrivateDirectory(c.given);
    EXPECT_EQ(session.PrivateDirectory(), c.stored) << "given '" << c.given << "'";
    EXPECT_EQ(session.ScratchDirectory(),
              *c.stored == '\0' ? session.WorkingDirectory() : std::string(c.stored));
  }
}

// Adding a password ignores the empty string and exact duplicates, keeps insertion order and
// compares case-sensitively. Removing an absent password leaves the list unchanged.
TEST(DataSession, PasswordsAreExactAndCaseSensitive) {
  TDataSession session;
  for (const char* password : {"", "Secret", "Secret", "secret", "Other"}) {
    session.AddPassword(password);
  }
  EXPECT_EQ(session.Passwords(), (std::vector<std::string>{"Secret", "secret", "Other"}));
  EXPECT_TRUE(session.HasPassword("Secret"));
  EXPECT_FALSE(session.HasPassword("SECRET"));
  EXPECT_FALSE(session.HasPassword(""));

  session.RemovePassword("SECRET");
  EXPECT_EQ(session.Passwords().size(), 3u) << "an absent password removes nothing";
  session.RemovePassword("Secret");
  EXPECT_EQ(session.Passwords(), (std::vector<std::string>{"secret", "Other"}));
  session.RemoveAllPasswords();
  EXPECT_TRUE(session.Passwords().empty());
}

// Connect does nothing on a local session. Once the session is marked remote, both Connect and
// OpenDirectory throw TARN_REMOTECONNECT, naming the configured server in ErrorServer and in the
// message, and no directory is added.
TEST(DataSession, RemoteSessionIsRefusedWithAClearError) {
  TDataSession session;
  session.Connect();  // a local session has nothing to connect
  session.SetRemote(true);
  session.RemoteSettings().address = "10.1.2.3";
  for (int attempt = 0; attempt < 2; ++attempt) {
    const ETarnEngineError error = ErrorOf([&] {
      if (attempt == 0) {
        session.Connect();
      } else {
        session.OpenDirectory("Register", "");
      }
    });
    EXPECT_EQ(error.ErrorCode(), TARN_REMOTECONNECT);
    EXPECT_EQ(error.ErrorServer(), "10.1.2.3");
    EXPECT_NE(error.ErrorText().find("not supported by this build"), std::string::npos);
    EXPECT_NE(error.Message().find("10.1.2.3"), std::string::npos);
  }
  EXPECT_TRUE(session.Directories().empty());
}

// OpenDirectory twice: the same directory object (use count 2) or two.
TEST(DataSession, DirectoryPathsAreNormalisedAndComparedExactly) {
  // Paths are compared after trimming spaces, unifying slashes and appending a trailing slash, but
  // case-sensitively and without resolving "./". The directory name plays no part once a path is
  // given. The name "Memory" in either case with an empty path gives the in-memory database,
  // stored with an empty path. An empty name with an empty path gives the working directory, so it
  // does not match the in-memory database.
  ScratchDir scratch;
  const std::string base = scratch.Path();
  struct Case {
    const char* name1;
    std::string path1;
    const char* name2;
    std::string path2;
    bool same;
    std::string stored;
  };
  const Case cases[] = {
      {"", base + "Databases", "", base + "Databases/", true, base + "Databases/"},
      {"", base + "Databases", "", base + "Databases\\", true, base + "Databases/"},
      {"", " " + base + "Databases ", "Other", base + "Databases/", true, base + "Databases/"},
      {"", base + "Databases", "", base + "databases", false, base + "Databases/"},
      {"", "./Databases", "", "Databases", false, "./Databases/"},
      {"Memory", "", "memory", "", true, ""},
      {"Memory", base + "M", "", base + "M", true, base + "M/"},
      {"Memory", "", "", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path1 + " / " + c.path2);
    TDataSession session;
    TDataDirectory& first = session.OpenDirectory(c.name1, c.path1);
    TDataDirectory& second = session.OpenDirectory(c.name2, c.path2);
    EXPECT_EQ(first.Path(), c.stored);
    EXPECT_EQ(first.DatabaseName(), c.stored);
    EXPECT_EQ(&first == &second, c.same);
    EXPECT_EQ(session.Directories().size(), c.same ? 1u : 2u);
    EXPECT_EQ(first.UseCount(), c.same ? 2 : 1);
    // Closing the second handle first either drops the shared use count from 2 to 1 or removes the
    // second directory object; either way one directory with a use count of 1 must remain.
    session.CloseDirectory(second);
    ASSERT_EQ(session.Directories().size(), 1u);
    EXPECT_EQ(session.Directories().front()->UseCount(), 1);
    session.CloseDirectory(first);
    EXPECT_TRUE(session.Directories().empty());
  }
}

// An empty path resolves to the current directory at the moment the session was constructed, not
// when OpenDirectory runs; a session created afterwards sees the new current directory. The
// original directory is restored before any check, so a failure cannot leave the process inside a
// scratch directory.
TEST(DataSession, EmptyPathIsTheWorkingDirectoryCapturedAtCreation) {
  ScratchDir first;
  ScratchDir later;
  const std::filesystem::path original = std::filesystem::current_path();
  std::filesystem::current_path(first.Path());
  TDataSession session;
  std::filesystem::current_path(later.Path());
  const std::string captured = session.OpenDirectory("", "").Path();
  const std::string now_current = TDataSession().WorkingDirectory();
  std::filesystem::current_path(original);
  // Compared in canonical form with a trailing slash, matching how the session stores directory
  // paths.
  EXPECT_EQ(captured, std::filesystem::canonical(first.Path()).string() + "/");
  EXPECT_EQ(now_current, std::filesystem::canonical(later.Path()).string() + "/");
}

// A session ignores a directory it did not open: neither its use count nor its owner's list
// changes.
TEST(DataSession, ClosingADirectoryOfAnotherSessionChangesNothing) {
  TDataSession a;
  TDataSession b;
  TDataDirectory& directory = a.OpenDirectory("", "/tmp/x");
  b.CloseDirectory(directory);
  EXPECT_EQ(directory.UseCount(), 1);
  EXPECT_EQ(a.Directories().size(), 1u);
}

class DirectoryNames : public CoreFixture {};

// The table name matches the data file case-insensitively, with or without a .DAT extension in any
// case, and surrounding spaces are ignored. With the memory flag set, only memory files are
// searched, so the disk table is not found there.
TEST_F(DirectoryNames, TableExistsMatchesTheDataFileInAnyCase) {
  CreateTable("EventTypes");
  for (const char* name : {"EventTypes", "eventtypes", "EVENTTYPES.DAT", " EventTypes.dat "}) {
    EXPECT_TRUE(directory.TableExists(name, false)) << name;
  }
  EXPECT_FALSE(directory.TableExists("Events", false));
  EXPECT_FALSE(directory.TableExists("EventTypes", true)) << "no memory file of that name";
}

// A temporary name is the first five digits of the thread id followed by a counter starting at 0.
// The counter skips every number whose data file already exists in any letter case: with "…0.DAT"
// and "…1.dat" present, the next name ends in 2. Memory lookups ignore disk files and still start
// at 0.
TEST_F(DirectoryNames, MakeTempTableNameCountsPastExistingTables) {
  const std::string prefix = std::to_string(gettid()).substr(0, 5);
  EXPECT_EQ(directory.MakeTempTableName(false), prefix + "0.DAT");
  WriteFileBytes(dir.File(prefix + "0.DAT"), "x");
  WriteFileBytes(dir.File(prefix + "1.dat"), "x");
  EXPECT_EQ(directory.MakeTempTableName(false), prefix + "2.DAT");
  EXPECT_EQ(directory.MakeTempTableName(true), prefix + "0.DAT")
      << "memory tables are looked up among memory files";
}

}  // namespace
}  // namespace tarn::test
