// Edit, post and delete against another process (the peer program) that
// holds a record locked, or changes or deletes it between our read and our
// write: the error events' fail, abort and retry, and the dataset's state
// and the stored data afterwards.
#include "engine/lib/error_codes.h"
#include "tests/components/components_fixture.h"
#include "tests/support/peer_process.h"

namespace tarn::test {
namespace {

// Fixture with three requests and a peer process whose cursor is opened on the same table before
// each test; the peer's replies are "ok" or "error " followed by a code.
class EditConflictTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    CreateRegisterTable(dir_.Path(), "Request");
    requests_ = OpenTable("Request");
    for (const char* name : {"alpha", "beta", "gamma"}) AddRequest(*requests_, name);
    requests_->First();
    // ASSERT in SetUp stops the test if the peer cannot open its cursor, since every test depends
    // on it.
    ASSERT_EQ(peer_.Call("cursor_open " + dir_.Path() + " Request"), "ok");
  }
  void TearDown() override {
    requests_.reset();
    ComponentsTest::TearDown();
  }

  // The stored names, read by a table of their own.
  std::vector<std::string> StoredNames() {
    // A separate table reads what is actually stored rather than this dataset's record buffer.
    auto fresh = OpenTable("Request");
    return Column(*fresh, "Name");
  }

  // Turns a caught exception into its engine error code through EngineErrorCode, so handlers can
  // check which conflict occurred.
  static TErrorCode CodeOf(const std::exception& error) { return EngineErrorCode(error); }

  // Declared before requests_, so members are destroyed requests_ first; TearDown releases
  // requests_ explicitly anyway.
  PeerProcess peer_;
  std::unique_ptr<TTarnTable> requests_;
};

TEST_F(EditConflictTest, RetrySucceedsOnceThePeerLetsGo) {
  // Record 1 is alpha, the current record after SetUp.
  ASSERT_EQ(peer_.Call("cursor_lockrec Request 1"), "ok");
  int calls = 0;
  // Both calls ask for a retry; on the second one the peer cancels and so releases its lock, which
  // lets the third attempt succeed and leaves calls at 2.
  requests_->OnEditError = [&](TDataSet& dataset, EDatabaseError& error, TDataAction& action) {
    ++calls;
    EXPECT_EQ(CodeOf(error), TARN_RECLOCKFAILED);
    // The handler runs while the dataset is still in dsBrowse; the edit has not begun.
    EXPECT_EQ(dataset.State(), TDataSetState::dsBrowse);
    if (calls == 2) {
      EXPECT_EQ(peer_.Call("cursor_cancel Request"), "ok");
    }
    action = TDataAction::daRetry;
  };
  requests_->Edit();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(requests_->State(), TDataSetState::dsEdit);
  // Now we hold it: the peer cannot lock it.
  EXPECT_EQ(peer_.Call("cursor_lockrec Request 1"), "error " + std::to_string(TARN_RECLOCKFAILED));
  requests_->FieldByName("Name").SetAsString("alpha2");
  requests_->Post();
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"alpha2", "beta", "gamma"}));
}

TEST_F(EditConflictTest, FailRaisesTheLockErrorAndAbortEndsSilently) {
  ASSERT_EQ(peer_.Call("cursor_lockrec Request 1"), "ok");
  try {
    // Without a handler the lock error is raised to the caller.
    requests_->Edit();
    FAIL() << "edit of a record locked by another process succeeded";
  } catch (const ETarnEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TARN_RECLOCKFAILED);
    EXPECT_EQ(error.Message(),
              "Tarn Engine Error # 10258 Record in the table 'Request' is in use by another user");
  }
  // After the failure the dataset stays in browse state on the same record.
  EXPECT_EQ(requests_->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(requests_->FieldByName("Name").AsString(), "alpha");

  // daAbort ends the edit with EAbort instead of the engine error.
  requests_->OnEditError = [](TDataSet&, EDatabaseError&, TDataAction& action) {
    action = TDataAction::daAbort;
  };
  EXPECT_THROW(requests_->Edit(), EAbort);
  EXPECT_EQ(requests_->State(), TDataSetState::dsBrowse);
  // Moving on works and nothing was written.
  requests_->Next();
  EXPECT_EQ(requests_->FieldByName("Name").AsString(), "beta");
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

TEST_F(EditConflictTest, RecordChangedByAnotherProcessBeforeEdit) {
  ASSERT_EQ(peer_.Call("cursor_lockrec Request 1"), "ok");
  // The peer changes and posts the record, so our buffer is stale and Edit reports
  // TARN_KEYORRECDELETED rather than a lock failure.
  ASSERT_EQ(peer_.Call("cursor_setname Request peer"), "ok");
  ASSERT_EQ(peer_.Call("cursor_post Request"), "ok");
  try {
    requests_->Edit();
    FAIL() << "edit of a stale record succeeded";
  } catch (const ETarnEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TARN_KEYORRECDELETED);
  }
  EXPECT_EQ(requests_->State(), TDataSetState::dsBrowse);
  // Refresh rereads the record, after which an edit goes through.
  requests_->Refresh();
  EXPECT_EQ(requests_->FieldByName("Name").AsString(), "peer");
  requests_->Edit();
  requests_->FieldByName("Name").SetAsString("mine");
  requests_->Post();
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"mine", "beta", "gamma"}));
}

// A handler that refreshes before it retries edits the record as it now is.
TEST_F(EditConflictTest, RetryAfterARefreshInTheHandlerEditsTheNewRecord) {
  ASSERT_EQ(peer_.Call("cursor_lockrec Request 1"), "ok");
  ASSERT_EQ(peer_.Call("cursor_setname Request peer"), "ok");
  ASSERT_EQ(peer_.Call("cursor_post Request"), "ok");
  int calls = 0;
  // The first retry follows a refresh and succeeds, so calls ends at 1 and the daAbort branch is
  // not reached.
  requests_->OnEditError = [&](TDataSet& dataset, EDatabaseError& error, TDataAction& action) {
    ++calls;
    EXPECT_EQ(CodeOf(error), TARN_KEYORRECDELETED);
    dataset.Refresh();
    action = calls < 3 ? TDataAction::daRetry : TDataAction::daAbort;
  };
  requests_->Edit();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(requests_->State(), TDataSetState::dsEdit);
  EXPECT_EQ(requests_->FieldByName("Name").AsString(), "peer");
  requests_->FieldByName("Name").SetAsString("mine");
  requests_->Post();
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"mine", "beta", "gamma"}));
}

TEST_F(EditConflictTest, OptimisticPostOfARecordChangedMeanwhileKeepsTheOtherChange) {
  requests_->Close();
  // The protocol is changed while the table is closed and then reopened; under lpOptimistic, Edit
  // takes no record lock, so the peer can lock, change and post meanwhile.
  DefaultTarnSession().SetLockProtocol(TLockProtocol::lpOptimistic);
  requests_->Open();
  requests_->Edit();
  ASSERT_EQ(peer_.Call("cursor_lockrec Request 1"), "ok");
  ASSERT_EQ(peer_.Call("cursor_setname Request peer"), "ok");
  ASSERT_EQ(peer_.Call("cursor_post Request"), "ok");
  requests_->FieldByName("Name").SetAsString("mine");
  int calls = 0;
  // daFail rethrows the error from Post and leaves the dataset in dsEdit with our change still
  // pending.
  requests_->OnPostError = [&](TDataSet&, EDatabaseError& error, TDataAction& action) {
    ++calls;
    EXPECT_EQ(CodeOf(error), TARN_KEYORRECDELETED);
    action = TDataAction::daFail;
  };
  EXPECT_THROW(requests_->Post(), ETarnEngineError);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(requests_->State(), TDataSetState::dsEdit);
  // Cancel drops our change and Refresh shows the peer's value, which is also what is stored.
  requests_->Cancel();
  requests_->Refresh();
  EXPECT_EQ(requests_->FieldByName("Name").AsString(), "peer");
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"peer", "beta", "gamma"}));
}

TEST_F(EditConflictTest, RecordDeletedByAnotherProcess) {
  requests_->Next();
  ASSERT_EQ(requests_->FieldByName("Name").AsString(), "beta");
  // Record 2 is beta, the current record after the Next above.
  ASSERT_EQ(peer_.Call("cursor_lockrec Request 2"), "ok");
  ASSERT_EQ(peer_.Call("cursor_delete Request"), "ok");
  // Attempt 0 tries Edit and attempt 1 tries Delete; both see the deleted record, throw
  // TARN_KEYORRECDELETED and leave the dataset in dsBrowse.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (attempt == 0) {
        requests_->Edit();
      } else {
        requests_->Delete();
      }
      FAIL() << "change of a deleted record succeeded";
    } catch (const ETarnEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), TARN_KEYORRECDELETED);
    }
    EXPECT_EQ(requests_->State(), TDataSetState::dsBrowse);
  }
  requests_->Refresh();
  // Only after Refresh does the count reflect the peer's delete: two of the three records remain.
  EXPECT_EQ(requests_->RecordCount(), 2);
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"alpha", "gamma"}));
}

}  // namespace
}  // namespace tarn::test
