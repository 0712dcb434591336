// Table passwords through the session: OnPassword, the program's password
// dialog seam, and the refusal when nobody supplies the password.
#include "engine/lib/error_codes.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "tests/components/components_fixture.h"
#include "tests/support/cursor_test_tables.h"

namespace tarn::test {
namespace {

// The fixture builds the encrypted table "Vault" in SetUp. It uses a local engine session that is
// destroyed when SetUp returns, and the first test shows the password is not known when a test
// begins.
class PasswordTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    TDataSession engine;
    TDataCursor creator(engine.OpenDirectory("", dir_.Path()));
    TCreateTableRequest request = PeopleRequest();
    request.encrypted = true;
    request.password = "Open Sesame";
    creator.SetTableName("Vault");
    // The table is created on an exclusive cursor, so no other user of the scratch directory sees
    // it half-written.
    creator.SetExclusive(true);
    creator.CreateTable(request);
  }
  void TearDown() override {
    // The dialog seam is static and outlives any one test. The test lambdas capture locals by
    // reference, so the seam is reset before they go out of scope.
    TTarnSession::SetPasswordDialog(nullptr);
    ComponentsTest::TearDown();
  }
  // Returns the table unopened, pointed at the scratch directory, so each test decides how and
  // when the open happens.
  std::unique_ptr<TTarnTable> Vault() {
    auto table = std::make_unique<TTarnTable>();
    table->SetDatabaseName(dir_.Path());
    table->SetTableName("Vault");
    return table;
  }
};

TEST_F(PasswordTest, WithoutAnswerTheOpenFailsWithInsufficientRights) {
  auto table = Vault();
  try {
    table->Open();
    FAIL() << "an encrypted table opened without its password";
  } catch (const ETarnEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TARN_NOTSUFFTABLERIGHTS);
    // The refusal's message must not carry any part of the password.
    EXPECT_EQ(error.Message().find("Sesame"), std::string::npos);
  }
  EXPECT_FALSE(table->Active());
}

TEST_F(PasswordTest, TheDialogSeamIsAskedWhenOnPasswordIsNotSet) {
  int shown = 0;
  // The first answer is wrong and the second is right. The count of 2 therefore shows that a
  // failed password makes the open ask the dialog again, rather than failing at once.
  TTarnSession::SetPasswordDialog([&](TTarnSession& session) {
    ++shown;
    session.AddPassword(shown == 1 ? "wrong" : "Open Sesame");
    return true;
  });
  auto table = Vault();
  table->Open();
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(table->Active());
  table->Close();
  // Known to the session now: no more questions.
  table->Open();
  EXPECT_EQ(shown, 2);
}

TEST_F(PasswordTest, OnPasswordTakesPrecedenceAndCancelRefuses) {
  int dialog = 0;
  TTarnSession::SetPasswordDialog([&](TTarnSession&) {
    ++dialog;
    return true;
  });
  int asked = 0;
  // OnPassword is set on the default session while the dialog seam is also set. The dialog count
  // staying at 0 is what shows that OnPassword is asked first.
  DefaultTarnSession().OnPassword = [&](TTarnSession&, bool& continue_open) {
    ++asked;
    continue_open = false;  // the operator cancelled
  };
  auto table = Vault();
  EXPECT_THROW(table->Open(), ETarnEngineError);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(dialog, 0);
  DefaultTarnSession().OnPassword = [&](TTarnSession& session, bool& continue_open) {
    session.AddPassword("Open Sesame");
    continue_open = true;
  };
  // The same table object can be opened again after a refused open, this time with a handler that
  // supplies the right password.
  table->Open();
  EXPECT_TRUE(table->Active());
  // The default session is shared by all tests, so the handler with its captured locals is removed
  // before the test ends.
  DefaultTarnSession().OnPassword = nullptr;
}

}  // namespace
}  // namespace tarn::test
