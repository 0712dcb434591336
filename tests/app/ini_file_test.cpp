/*
 * Tests TIniFile, which holds an INI file's text and reads and writes values by section and key.
 * Reads ignore letter case and blanks around names and values, take the first of duplicate keys
 * and skip comment lines. Writes change only the affected line, add a key at the end of its
 * section and a section at the end of the text, and keep every other byte. Load clears old content
 * and reports missing or unreadable files. Save leaves no file behind when it fails and no extra
 * file when it succeeds.
 */
#include "app/ini_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace tarn::app {
namespace {

// Returns an empty string when the file cannot be opened, so the comparison that follows fails
// instead of aborting.
std::string ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

// QVERIFY here returns only from this helper. A failed open is recorded, but the calling test goes
// on.
void WriteAll(const QString& path, const std::string& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// TIniFile takes paths as std::string, so names go through the local file-system encoding.
std::string Std(const QString& text) { return QFile::encodeName(text).toStdString(); }

}  // namespace

class IniFileTest : public QObject {
  Q_OBJECT

 private slots:
  void readsValuesIgnoringCaseAndBlanks_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Company"
                           << "Name"
                           << "Lornby AB";
    QTest::newRow("letter case") << "COMPANY"
                                 << "name"
                                 << "Lornby AB";
    QTest::newRow("blanks around") << "Company"
                                   << "City"
                                   << "Lornby";
    // Phone is listed as 111 and then 222; the first one wins.
    QTest::newRow("first duplicate") << "Company"
                                     << "Phone"
                                     << "111";
    // The value is split at the first "=" only.
    QTest::newRow("equals in value") << "Company"
                                     << "Email"
                                     << "a=b@example.org";
    QTest::newRow("empty value") << "Company"
                                 << "Fax"
                                 << "";
    QTest::newRow("missing key") << "Company"
                                 << "Zip"
                                 << "<none>";
    // ";State" begins a comment line, so it is not a key even when asked for literally.
    QTest::newRow("comment is no key") << "Company"
                                       << ";State"
                                       << "<none>";
    QTest::newRow("other section") << "Other"
                                   << "Name"
                                   << "Other name";
    QTest::newRow("missing section") << "Nowhere"
                                     << "Name"
                                     << "<none>";
    // Loose=1 comes before any section header and cannot be reached, even with an empty section
    // name.
    QTest::newRow("before any section") << ""
                                        << "Loose"
                                        << "<none>";
  }
  void readsValuesIgnoringCaseAndBlanks() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    TIniFile ini;
    // The text uses CRLF endings. The "no equals sign" line is neither a key nor an error.
    ini.SetText(
        "Loose=1\r\n[Company]\r\nName=Lornby AB\r\n  City =  Lornby  \r\n"
        ";State=commented\r\nPhone=111\r\nPhone=222\r\nEmail=a=b@example.org\r\n"
        "Fax=\r\nno equals sign\r\n\r\n[Other]\r\nName=Other name\r\n");
    QCOMPARE(QString::fromStdString(ini.ReadString(Std(section), Std(key), "<none>")), expected);
  }

  void keepsEveryOtherLineWhenAValueChanges() {
    const std::string before =
        "\xEF\xBB\xBF; letterhead\r\n[Company]\r\nName=Old\r\nCity=Lornby\r\n\r\n"
        "[Printer]\r\nLast=PDF\r\n; end";
    TIniFile ini;
    ini.SetText(before);
    QCOMPARE(ini.Text(), before);  // unchanged content writes back byte for byte
    // A case-insensitive match rewrites only the value and keeps the stored spelling "Name".
    ini.WriteString("company", "NAME", "New");
    // A new key goes after the section's last key and before the blank line that separates
    // sections, using the file's CRLF ending.
    ini.WriteString("Company", "Fax", "123");
    QCOMPARE(ini.Text(), std::string("\xEF\xBB\xBF; letterhead\r\n[Company]\r\nName=New\r\n"
                                     "City=Lornby\r\nFax=123\r\n\r\n[Printer]\r\nLast=PDF\r\n"
                                     "; end"));
  }

  void addsAMissingSectionAtTheEnd() {
    TIniFile ini;
    ini.SetText("[Printer]\nLast=PDF\n");
    ini.WriteString("Company", "Name", "Lornby");
    // A new section is added after a blank line and uses the file's LF ending.
    QCOMPARE(ini.Text(), std::string("[Printer]\nLast=PDF\n\n[Company]\nName=Lornby\n"));
    QCOMPARE(ini.Sections(), (std::vector<std::string>{"Printer", "Company"}));
    TIniFile empty;
    empty.WriteString("Company", "Name", "Lornby");
    // Empty text gets no leading blank line.
    QCOMPARE(empty.Text(), std::string("[Company]\nName=Lornby\n"));
  }

  void loadsMissingAndUnreadableFilesAsEmpty() {
    QTemporaryDir dir;
    TIniFile ini;
    ini.SetText("[Company]\nName=stale\n");
    std::string error;
    // The missing file is reported as kMissing and also drops the text set before, so stale values
    // cannot be read.
    QCOMPARE(ini.Load(Std(dir.filePath("absent.ini")), &error), TIniFile::TLoadResult::kMissing);
    QVERIFY(!ini.SectionExists("Company"));

    // A directory where the file should be cannot be read as one.
    QVERIFY(QDir(dir.path()).mkdir("Tarnvik.ini"));
    ini.SetText("[Company]\nName=stale\n");
    QCOMPARE(ini.Load(Std(dir.filePath("Tarnvik.ini")), &error),
             TIniFile::TLoadResult::kUnreadable);
    QVERIFY(!error.empty());
    QVERIFY(!ini.SectionExists("Company"));
  }

  void savedFileReadsBackAndKeepsOtherSections() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Tarnvik.ini");
    WriteAll(path, "[Other]\r\nKey=Value\r\n[Company]\r\nName=Old\r\n");
    TIniFile ini;
    QCOMPARE(ini.Load(Std(path)), TIniFile::TLoadResult::kLoaded);
    ini.WriteString("Company", "Name", "Lornby");
    std::string error;
    QVERIFY(ini.Save(Std(path), &error));
    QCOMPARE(ReadAll(path), std::string("[Other]\r\nKey=Value\r\n[Company]\r\nName=Lornby\r\n"));
    // Only the INI file is left, so Save leaves no temporary or backup file in the directory.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Tarnvik.ini"});

    TIniFile again;
    QCOMPARE(again.Load(Std(path)), TIniFile::TLoadResult::kLoaded);
    QCOMPARE(again.ReadString("Other", "Key"), std::string("Value"));
    QCOMPARE(again.ReadString("Company", "Name"), std::string("Lornby"));
  }

  void failedSaveLeavesNoFile() {
    QTemporaryDir dir;
    // The parent directory does not exist, so the save must fail.
    const QString path = dir.filePath("missing/Tarnvik.ini");
    TIniFile ini;
    ini.WriteString("Company", "Name", "Lornby");
    std::string error;
    QVERIFY(!ini.Save(Std(path), &error));
    QVERIFY(!error.empty());
    // A failed save must not leave a partial file at the target path.
    QVERIFY(!QFile::exists(path));
  }
};

}  // namespace tarn::app

QTEST_GUILESS_MAIN(tarn::app::IniFileTest)
#include "ini_file_test.moc"
