// The start from the desktop menu: the saved register folder, the check for
// a register in it, and an empty register made by the real `tarn` tool.
#include "app/register_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/menu_start.h"
#include "app_test_support.h"

namespace tarn::app {
namespace {

// The real tool from the build; the menu-start tests run it to make registers, and the "table
// exists" row expects its refusal.
const QString kTarn = QStringLiteral(TARNVIK_TEST_TARN);

// Makes an empty file; a failed open fails the calling test, but QVERIFY only returns from this
// helper, so the caller goes on.
void Touch(const QString& path) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
}

}  // namespace

class RegisterFolderTest : public QObject {
  Q_OBJECT

 private slots:
  // The choice lives under the user's XDG config directory, never beside the
  // program.
  void settingsFileIsUnderTheXdgConfigDirectory() {
    QTemporaryDir config;
    // The variable is put back before the comparison, because a failing QCOMPARE returns at once
    // and would leave the temporary directory set for the later slots.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString path = RegisterFolderSettingsPath();
    if (wasSet) {
      qputenv("XDG_CONFIG_HOME", previous);
    } else {
      qunsetenv("XDG_CONFIG_HOME");
    }
    QCOMPARE(path, config.path() + "/tarnvik/tarnvik.conf");
  }

  void savedFolderRoundTrips() {
    QTemporaryDir config;
    const QString settings = config.filePath("tarnvik/tarnvik.conf");
    // Neither the file nor its tarnvik directory exists yet, so the read gives an empty string,
    // and the save must make the directory itself. The folder has a space in its name, which must
    // survive the round trip.
    QCOMPARE(SavedRegisterFolder(settings), QString());
    QVERIFY(SaveRegisterFolder(settings, "/srv/register one"));
    QCOMPARE(SavedRegisterFolder(settings), QString("/srv/register one"));
    QVERIFY(QFile::exists(settings));
  }

  void registerIsFoundByItsRequestTable_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("holds");
    // Only a regular file called Request.DAT, in any letter case, counts; Event.DAT alone or a
    // directory with that name does not.
    QTest::newRow("no Databases") << QStringList() << false;
    QTest::newRow("empty Databases") << QStringList{"Databases/"} << false;
    QTest::newRow("other tables only") << QStringList{"Databases/Event.DAT"} << false;
    QTest::newRow("request table") << QStringList{"Databases/Request.DAT"} << true;
    QTest::newRow("any letter case") << QStringList{"Databases/REQUEST.dat"} << true;
    QTest::newRow("a directory of that name") << QStringList{"Databases/Request.DAT/"} << false;
  }
  void registerIsFoundByItsRequestTable() {
    QFETCH(QStringList, files);
    QFETCH(bool, holds);
    QTemporaryDir folder;
    for (const QString& file : files) {
      // A trailing slash marks a directory to make, such as an empty Databases. Otherwise the
      // parent is made first and the file is then touched inside it.
      if (file.endsWith('/')) {
        QVERIFY(QDir().mkpath(folder.filePath(file)));
      } else {
        QVERIFY(QDir().mkpath(QFileInfo(folder.filePath(file)).path()));
        Touch(folder.filePath(file));
      }
    }
    QCOMPARE(HoldsRegister(folder.path()), holds);
  }

  // Accepted, the menu start makes the register through the tool, keeps the
  // choice and works in that folder; declined, it makes and keeps nothing.
  void menuStartOffersAnEmptyRegister_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("declined") << false;
  }
  void menuStartOffersAnEmptyRegister() {
    QFETCH(bool, accept);
    QTemporaryDir config;
    QTemporaryDir folder;
    const QString settings = config.filePath("tarnvik/tarnvik.conf");
    QVERIFY(SaveRegisterFolder(settings, folder.path()));
    QTemporaryDir elsewhere;
    // The test starts in an unrelated directory, so the check below can tell whether the menu
    // start moved into the register folder.
    test::TCurrentDirectory current(elsewhere.path());
    // The recorder answers the one confirmation with Yes or No according to the row.
    test::TMessageRecorder messages(accept ? QMessageBox::Yes : QMessageBox::No);

    QCOMPARE(EnterRegisterFolderFromMenu(settings, kTarn), accept);
    // Exactly one message, a confirmation that names the folder, comes before any register is
    // made.
    QCOMPARE(messages.messages().size(), std::size_t{1});
    QCOMPARE(messages.messages()[0].kind, TMessageKind::kConfirmation);
    QVERIFY(messages.texts()[0].contains(folder.path()));
    QCOMPARE(HoldsRegister(folder.path()), accept);
    const QString expected = QDir(accept ? folder.path() : elsewhere.path()).canonicalPath();
    QCOMPARE(QDir::current().canonicalPath(), expected);
    if (accept) {
      // The tool's register has seven tables, each one a .DAT file.
      QCOMPARE(QDir(folder.filePath("Databases")).entryList(QStringList{"*.DAT"}).size(), 7);
    }
  }

  // A folder that already holds a register is entered without a question.
  void menuStartEntersAnExistingRegister() {
    QTemporaryDir config;
    QTemporaryDir folder;
    QString error;
    // The error text from the tool is printed if the creation fails.
    QVERIFY2(CreateEmptyRegister(kTarn, folder.path(), &error), qPrintable(error));
    const QString settings = config.filePath("tarnvik/tarnvik.conf");
    QVERIFY(SaveRegisterFolder(settings, folder.path()));
    test::TCurrentDirectory current(config.path());
    // A question would be answered No and the entry would fail, so the empty message list below
    // also proves that no question was asked.
    test::TMessageRecorder messages(QMessageBox::No);
    QVERIFY(EnterRegisterFolderFromMenu(settings, kTarn));
    QCOMPARE(messages.texts(), QStringList());
    QCOMPARE(QDir::current().canonicalPath(), QDir(folder.path()).canonicalPath());
  }

  // The tool's refusal (a table of the register is there already) and a
  // missing tool are shown, and nothing is entered.
  void failedCreationIsShown_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("reason");
    // With Event.DAT already there, the tool refuses and the error names that table; a program
    // path that does not exist gives a "could not be run" text instead.
    QTest::newRow("table exists") << kTarn << "Event";
    QTest::newRow("no tool") << "/nonexistent/tarn"
                             << "could not be run";
  }
  void failedCreationIsShown() {
    QFETCH(QString, program);
    QFETCH(QString, reason);
    QTemporaryDir config;
    QTemporaryDir folder;
    // A Databases folder holding Event.DAT but no Request.DAT is not a register, so the question
    // comes and the recorder's Yes sends it to the tool.
    QVERIFY(QDir(folder.path()).mkdir("Databases"));
    Touch(folder.filePath("Databases/Event.DAT"));
    const QString settings = config.filePath("tarnvik/tarnvik.conf");
    QVERIFY(SaveRegisterFolder(settings, folder.path()));
    test::TCurrentDirectory current(config.path());
    test::TMessageRecorder messages(QMessageBox::Yes);
    QVERIFY(!EnterRegisterFolderFromMenu(settings, program));
    // The confirmation comes first, then the error; the working directory stays where it was and
    // no request table is left behind.
    QCOMPARE(messages.messages().size(), std::size_t{2});
    QCOMPARE(messages.messages()[1].kind, TMessageKind::kError);
    QVERIFY2(messages.texts()[1].contains(reason), qPrintable(messages.texts()[1]));
    QCOMPARE(QDir::current().canonicalPath(), QDir(config.path()).canonicalPath());
    QVERIFY(!QFile::exists(folder.filePath("Databases/Request.DAT")));
  }
};

}  // namespace tarn::app

QTEST_MAIN(tarn::app::RegisterFolderTest)
#include "register_folder_test.moc"
