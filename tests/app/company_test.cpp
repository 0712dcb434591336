// The company window: the boxes show the values in memory, closing writes
// the eight keys into the INI file (letters outside ASCII included) and
// keeps its other sections, and a file that cannot be read or is read-only
// is not touched: the error box says why and the values in memory stay.
#include "app/company.h"

#include <sys/stat.h>

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "app/app_state.h"
#include "app/tarnvik_application.h"
#include "app_test_support.h"

using tarn::app::AppState;
using tarn::app::TfmCompany;
using tarn::app::test::TMessageRecorder;

class CompanyTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    AppState().databaseDir = dir_->path();
    AppState().helpDir = tarn::app::test::BuiltHelpDir();
    ini_ = tarn::app::CompanyIniPath(dir_->path());
    AppState().companyName = QStringLiteral("Old name");
    AppState().companyCity = QStringLiteral("Old city");
  }
  void cleanup() { dir_.reset(); }

  void valuesRoundTripThroughTheFile() {
    Write("[Printer]\r\nName=Front desk\r\n[Company]\r\nName=On disk\r\nFax=123\r\n");
    {
      TfmCompany form;
      form.show();
      // Shown from memory, not from the file.
      QCOMPARE(Edit(form, "edCompanyName")->text(), QString("Old name"));
      QCOMPARE(Edit(form, "edCompanyFax")->text(), QString());
      Type(form, "edCompanyName", QStringLiteral("Åkeri Øst & Söner"));
      Type(form, "edCompanyCity", QStringLiteral("Łódź"));
      Type(form, "edCompanyEmail", QStringLiteral("post@åkeri.se"));
      tarn::app::test::SaveScreenshot(&form, "TfmCompany");
      TMessageRecorder recorder;
      form.findChild<QAction*>("mnClose")->trigger();
      QVERIFY(recorder.texts().isEmpty());
      QVERIFY(!form.isVisible());
    }
    QCOMPARE(AppState().companyName, QStringLiteral("Åkeri Øst & Söner"));
    QCOMPARE(AppState().companyCity, QStringLiteral("Łódź"));

    tarn::app::TAppState read;
    QCOMPARE(tarn::app::LoadCompanyData(read, ini_).result,
             tarn::app::TCompanyLoad::TResult::kLoaded);
    QCOMPARE(read.companyName, QStringLiteral("Åkeri Øst & Söner"));
    QCOMPARE(read.companyCity, QStringLiteral("Łódź"));
    QCOMPARE(read.companyEmail, QStringLiteral("post@åkeri.se"));
    QCOMPARE(read.companyFax, QString());  // the empty box wrote an empty value
    // Keys already there keep their place, the others follow; empty boxes
    // write empty values; the other section and the line ends stay.
    QCOMPARE(Read(), QStringLiteral("[Printer]\r\nName=Front desk\r\n[Company]\r\n"
                                    "Name=Åkeri Øst & Söner\r\nFax=\r\nAddress=\r\nCity=Łódź\r\n"
                                    "State=\r\nZip=\r\nPhone=\r\nEmail=post@åkeri.se\r\n")
                         .toUtf8());
  }

  // A file that exists but cannot be read (here a directory) and a
  // read-only file are left as they are; the values in memory stay.
  void unwritableFileLeavesEverything_data() {
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unreadable") << false << "could not be read";
    QTest::newRow("read-only") << true << "is read-only";
  }
  void unwritableFileLeavesEverything() {
    QFETCH(bool, readOnly);
    QFETCH(QString, expected);
    const QByteArray before = "[Company]\nName=Kept\n[Other]\nx=1\n";
    if (readOnly) {
      Write(before);
      QCOMPARE(::chmod(QFile::encodeName(ini_).constData(), 0444), 0);
    } else {
      QVERIFY(QDir(dir_->path()).mkdir("Tarnvik.ini"));
    }
    {
      TfmCompany form;
      form.show();
      Type(form, "edCompanyName", QStringLiteral("New name"));
      TMessageRecorder recorder;
      form.findChild<QAction*>("mnClose")->trigger();
      QCOMPARE(recorder.messages().size(), std::size_t{1});
      QCOMPARE(recorder.messages().front().kind, tarn::app::TMessageKind::kError);
      QVERIFY2(recorder.texts().front().contains(expected), qPrintable(recorder.texts().front()));
      QVERIFY(recorder.texts().front().contains(ini_));
      QVERIFY(!form.isVisible());
    }
    QCOMPARE(AppState().companyName, QString("Old name"));
    if (readOnly) {
      QCOMPARE(Read(), before);
      QCOMPARE(QFileInfo(ini_).permissions() & QFile::WriteOwner, QFile::Permissions());
    } else {
      QVERIFY(QFileInfo(ini_).isDir());
    }
  }

 private:
  static QLineEdit* Edit(TfmCompany& form, const char* name) {
    auto* edit = form.findChild<QLineEdit*>(name);
    if (!edit) qFatal("no edit box %s", name);
    return edit;
  }
  static void Type(TfmCompany& form, const char* name, const QString& text) {
    QLineEdit* edit = Edit(form, name);
    edit->selectAll();
    // Key by key, as typed (keyClicks knows ASCII only).
    for (const QChar letter : text)
      QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(letter), Qt::NoModifier);
  }
  void Write(const QByteArray& bytes) {
    QFile file(ini_);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QByteArray Read() {
    QFile file(ini_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  std::unique_ptr<QTemporaryDir> dir_;
  QString ini_;
};

int main(int argc, char** argv) {
  tarn::app::TTarnvikApplication app(argc, argv);
  CompanyTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "company_test.moc"
