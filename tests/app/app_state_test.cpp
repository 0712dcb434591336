// Start-up values: the directories from the current directory, the logon
// name and the company data, through the main window's creation.
#include "app/app_state.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/start.h"
#include "app_test_support.h"

namespace tarn::app {
namespace {

// If the file cannot be opened, QVERIFY returns from this helper, not from the test; the failure
// is still recorded.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// Same order as the eight values of each companyData row: name, address, city, state, zip, phone,
// fax, email.
QStringList CompanyValues(const TAppState& state) {
  return {state.companyName, state.companyAddress, state.companyCity, state.companyState,
          state.companyZip,  state.companyPhone,   state.companyFax,  state.companyEmail};
}

// A working directory with Databases and Help, as an installation has.
struct TWorkDir {
  // Removed with all its contents when a TWorkDir goes out of scope.
  QTemporaryDir root;
  // Creates both directories, so a start in this directory finds them and reports nothing missing.
  TWorkDir() {
    QDir(root.path()).mkdir("Databases");
    QDir(root.path()).mkdir("Help");
  }
  // The company data file a started window reads, inside Databases.
  QString iniPath() const { return root.filePath("Databases/Tarnvik.ini"); }
};

}  // namespace

class AppStateTest : public QObject {
  Q_OBJECT

 private slots:
  // The rows cover a trailing separator, which is dropped, and the root, which keeps its single
  // "/" and gets no doubled separator.
  void directoriesFollowTheCurrentDirectory_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("databases");
    QTest::addColumn<QString>("help");
    QTest::newRow("plain") << "/srv/tarnvik"
                           << "/srv/tarnvik"
                           << "/srv/tarnvik/Databases"
                           << "/srv/tarnvik/Help";
    QTest::newRow("trailing separator") << "/srv/tarnvik/"
                                        << "/srv/tarnvik"
                                        << "/srv/tarnvik/Databases"
                                        << "/srv/tarnvik/Help";
    QTest::newRow("root") << "/"
                          << "/"
                          << "/Databases"
                          << "/Help";
  }
  void directoriesFollowTheCurrentDirectory() {
    QFETCH(QString, current);
    TAppState state;
    SetDirectories(state, current);
    QTEST(state.programDir, "program");
    QTEST(state.databaseDir, "databases");
    QTEST(state.helpDir, "help");
  }

  // A register folder without "Help" takes the help of the installation; its
  // own "Help" wins, and a missing installed help changes nothing.
  void helpFallsBackToTheInstalledHelp_data() {
    QTest::addColumn<bool>("ownHelp");
    QTest::addColumn<QString>("installed");  // "" none, "missing", "present"
    QTest::addColumn<bool>("expectInstalled");
    QTest::newRow("own help, installed help") << true << "present" << false;
    QTest::newRow("no own help, installed help") << false << "present" << true;
    // "missing" passes a path that is never created, so the register's own Help path stays.
    QTest::newRow("no own help, installed help missing") << false << "missing" << false;
    QTest::newRow("no own help, no installation") << false << "" << false;
  }
  void helpFallsBackToTheInstalledHelp() {
    QFETCH(bool, ownHelp);
    QFETCH(QString, installed);
    QFETCH(bool, expectInstalled);
    // Named with a trailing underscore because register is a C++ keyword.
    QTemporaryDir register_;
    QTemporaryDir prefix;
    if (ownHelp) QVERIFY(QDir(register_.path()).mkdir("Help"));
    QString installedHelp;
    // An installed path is passed only for "missing" and "present"; for "" SetDirectories gets an
    // empty one.
    if (!installed.isEmpty()) installedHelp = prefix.filePath("share/tarnvik/Help");
    if (installed == "present") QVERIFY(QDir().mkpath(installedHelp));
    TAppState state;
    SetDirectories(state, register_.path(), installedHelp);
    // The databases always come from the register folder, whichever help is chosen.
    QCOMPARE(state.databaseDir, register_.path() + "/Databases");
    QCOMPARE(state.helpDir, expectInstalled ? installedHelp : register_.path() + "/Help");
  }

  // Started from another directory, the program looks there, not beside its
  // executable.
  void startedFromAnotherDirectory() {
    // Both directories exist here, so no message is expected.
    TWorkDir work;
    test::TMessageRecorder messages;
    test::TCurrentDirectory current(work.root.path());
    TfmStart window;
    // canonicalPath resolves symbolic links, so the comparison holds even where the temporary
    // directory lies behind one.
    const QString root = QDir(work.root.path()).canonicalPath();
    QCOMPARE(AppState().programDir, root);
    QCOMPARE(AppState().databaseDir, root + "/Databases");
    QCOMPARE(AppState().helpDir, root + "/Help");
    QVERIFY(AppState().currentColour.isEmpty());
    QCOMPARE(messages.texts(), QStringList());
  }

  // From the root directory: one separator, and a clear message that the
  // directories are missing; the window is made all the same.
  void startedFromTheRootDirectory() {
    test::TMessageRecorder messages;
    test::TCurrentDirectory current("/");
    TfmStart window;
    QCOMPARE(AppState().programDir, QString("/"));
    QCOMPARE(AppState().databaseDir, QString("/Databases"));
    QCOMPARE(AppState().helpDir, QString("/Help"));
    // Exactly one warning names both missing directories at once.
    QCOMPARE(messages.messages().size(), std::size_t{1});
    QCOMPARE(messages.messages()[0].kind, TMessageKind::kWarning);
    QVERIFY(messages.texts()[0].startsWith(
        "The directories \"/Databases\" and \"/Help\" do not exist."));
    // The window is still built and titled, even though its directories are missing.
    QCOMPARE(window.windowTitle(), QString("Lornby - Tarnlog"));
  }

  void logonNameOrItsMessage() {
    TWorkDir work;
    {
      test::TMessageRecorder messages;
      // The second constructor argument supplies the logon name; a fixed one keeps the test
      // independent of who runs it.
      TfmStart window({work.root.path(), [] { return std::optional<QString>("operator1"); }});
      QCOMPARE(AppState().currentUser, QString("operator1"));
      QCOMPARE(messages.texts(), QStringList());
    }
    {
      // Each block has a fresh recorder and window; the first window is destroyed at its closing
      // brace before this one starts.
      test::TMessageRecorder messages;
      // An empty optional stands for a failed lookup: it gives one information message, and the
      // user stays empty.
      TfmStart window({work.root.path(), [] { return std::optional<QString>(); }});
      QVERIFY(AppState().currentUser.isEmpty());
      QCOMPARE(messages.messages().size(), std::size_t{1});
      QCOMPARE(messages.messages()[0].kind, TMessageKind::kInformation);
      QCOMPARE(messages.texts()[0], QString("Can not find username."));
    }
  }

  // Uses the real process user, so it needs an environment where that user has a name.
  void systemLogonNameIsTheEffectiveUser() {
    const std::optional<QString> name = SystemLogonName();
    QVERIFY(name.has_value());
    QVERIFY(!name->isEmpty());
  }

  void companyData_data() {
    QTest::addColumn<QByteArray>("file");  // "<none>": no file at all
    QTest::addColumn<QStringList>("values");
    const QStringList empty(8, QString());
    // A missing file and an empty file both give eight empty values.
    QTest::newRow("missing file") << QByteArray("<none>") << empty;
    QTest::newRow("empty file") << QByteArray() << empty;
    QTest::newRow("all keys")
        << QByteArray(
               "[Company]\r\nName=Lornby Service\r\nAddress=Storgatan 1\r\nCity=Lornby\r\n"
               "State=Norrland\r\nZip=123 45\r\nPhone=0123-456\r\nFax=0123-457\r\n"
               "Email=service@example.org\r\n")
        << QStringList{"Lornby Service", "Storgatan 1", "Lornby",   "Norrland",
                       "123 45",         "0123-456",    "0123-457", "service@example.org"};
    // Keys may come in any order; keys that are not given stay empty.
    QTest::newRow("partial") << QByteArray("[Company]\nCity=Lornby\nName=Lornby Service\n")
                             << QStringList{"Lornby Service", "", "Lornby", "", "", "", "", ""};
    // Section and key names match regardless of case, and a key under another section (Phone in
    // [Other]) is not taken.
    QTest::newRow("extra sections and keys")
        << QByteArray(
               "[Printer]\nName=Laser\n[company]\nNAME=Lornby\nLogo=yes\n[Other]\n"
               "Phone=999\n")
        << QStringList{"Lornby", "", "", "", "", "", "", ""};
    // This row and the next hold the same city in two encodings and expect the same decoded text.
    QTest::newRow("windows-1252 text")
        << QByteArray("[Company]\nCity=V\xe4xj\xf6\n")
        << QStringList{"", "", "V\u00e4xj\u00f6", "", "", "", "", ""};
    QTest::newRow("utf-8 text") << QByteArray("[Company]\nCity=V\xc3\xa4xj\xc3\xb6\n")
                                << QStringList{"", "", "V\u00e4xj\u00f6", "", "", "", "", ""};
  }
  void companyData() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, values);
    TWorkDir work;
    if (file != "<none>") WriteAll(work.iniPath(), file);
    // A value set beforehand must be cleared by the start, not kept, even when the file lacks it.
    AppState().companyName = "left over";
    test::TMessageRecorder messages;
    TfmStart window({work.root.path(), &SystemLogonName});
    QCOMPARE(CompanyValues(AppState()), values);
    QCOMPARE(messages.texts(), QStringList());  // missing file or keys: no message
  }

  void unreadableCompanyFileIsReported() {
    TWorkDir work;
    QVERIFY(QDir().mkdir(work.iniPath()));  // a directory cannot be read as the file
    AppState().companyName = "left over";
    test::TMessageRecorder messages;
    TfmStart window({work.root.path(), &SystemLogonName});
    // A failed read clears all eight values, as a missing file does, but unlike a missing file it
    // gives one warning naming the path.
    QCOMPARE(CompanyValues(AppState()), QStringList(8, QString()));
    QCOMPARE(messages.messages().size(), std::size_t{1});
    QCOMPARE(messages.messages()[0].kind, TMessageKind::kWarning);
    QVERIFY(messages.texts()[0].startsWith("The company data file \"" + work.iniPath() +
                                           "\" cannot be read"));
    QVERIFY(window.findChild<QWidget*>("gdRequest"));  // and the window is there
  }
};

}  // namespace tarn::app

// The .moc include below is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tarn::app::AppStateTest)
#include "app_state_test.moc"
