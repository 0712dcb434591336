// `tarnvik --report-pdf ID FILE` on a sample register: the one-request
// report's element positions read back from the PDF, the page total of the
// two runs, the footer on every page, wrapped event text and letters outside
// ASCII, a request without events, the logo's message, and the one-line
// errors for a request, register or file that cannot be used.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/data/ansi_text.h"
#include "tests/report/pdf_words.h"

using tarnvik::report::test::readPdfText;
using tarnvik::report::test::TPdfText;
using tarnvik::report::test::TPdfWord;

namespace {

// A word counts as sitting at a place when both its left and its top edge lie within 0.3 mm of it.
constexpr double kTolerance = 0.3;  // mm
// The page margins in mm; the offsets in the tests are added to this corner.
constexpr double kLeft = 25, kTop = 20;
// The A4 page's 297 mm less 20 and 10.6 mm gives 266.4 mm, the top that the footer offsets below
// are added to.
constexpr double kFooterTop = 297 - 20 - 10.6;

// exitCode stays -1 when the process did not finish in time, so a check for 0 fails while the
// checks for a nonzero code pass.
struct TRun {
  int exitCode = -1;
  QString err;
};

// Runs `program` in `dir`, waits at most 60 s and returns the exit code with standard error
// decoded in the local 8-bit encoding.
TRun Run(const QString& program, const QStringList& args, const QString& dir) {
  QProcess p;
  p.setWorkingDirectory(dir);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Gives the child a runtime folder inside the temporary folder, so it does not depend on the
  // runtime folder of the machine running the test.
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
  p.setProcessEnvironment(env);
  p.start(program, args);
  // A timeout yields the default TRun: exit code -1 and no error text.
  if (!p.waitForFinished(60000)) return {};
  return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
}

// The words of a page whose text is `text` at (x, y) mm.
bool WordAt(const TPdfText& pdf, int page, const QString& text, double x, double y) {
  // Text and position must both match; a word with the right text at another place does not count.
  for (const TPdfWord& w : pdf.onPage(page))
    if (w.text == text && std::abs(w.xMin - x) <= kTolerance && std::abs(w.yMin - y) <= kTolerance)
      return true;
  return false;
}

// The words of one line (top within tolerance of y) right of x, joined.
QString LineText(const TPdfText& pdf, int page, double y, double fromX) {
  // Words are joined with no separator in pdftotext's order, so the expected strings hold no
  // spaces, as in "Page1(1)".
  QString out;
  for (const TPdfWord& w : pdf.onPage(page))
    if (std::abs(w.yMin - y) <= kTolerance && w.xMin >= fromX) out += w.text;
  return out;
}

}  // namespace

// All tests share one register built once by initTestCase in dir_; each report run writes its own
// PDF there and reads it back.
class OneRequestReportTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    db_ = dir_.path() + QStringLiteral("/Databases");
    // The demo register supplies request 1, whose field values the layout test checks.
    const TRun created = Run(QStringLiteral(TARNVIK_TEST_TARN),
                             // The demo's dates count back from --today: pinned, so the
                             // positions below do not move with the day the test runs.
                             {QStringLiteral("create-register"), db_, QStringLiteral("--demo"),
                              QStringLiteral("--today"), QStringLiteral("2026-12-15")},
                             dir_.path());
    QCOMPARE(created.exitCode, 0);
    // The company section is the source of the footer words checked later: name, street, city,
    // phone, fax and email.
    QFile ini(db_ + QStringLiteral("/Tarnvik.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(
        "[Company]\nName=Nordvik Fastighetsservice\nAddress=Storgatan 1\nCity=Örebro\n"
        "Phone=019-12 34 56\nFax=019-12 34 57\nEmail=info@nordvik.example\n");
    ini.close();
    // A 40 by 20 dark blue BMP serves as the logo; the broken-logo test overwrites it only in a
    // copy of the register.
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    QVERIFY(logo.save(db_ + QStringLiteral("/Logo.bmp"), "BMP"));

    // Request 301 with no events; 302 with enough long events for several pages;
    // 303 with short events for two pages.
    QVERIFY(Tarn({QStringLiteral("insert"), db_ + QStringLiteral("/Request"),
                  QStringLiteral("Name=Zoë Åström"), QStringLiteral("Service=Heating")}));
    QVERIFY(Tarn({QStringLiteral("insert"), db_ + QStringLiteral("/Request"),
                  QStringLiteral("Name=Many events"), QStringLiteral("Service=Heating")}));
    QVERIFY(Tarn({QStringLiteral("insert"), db_ + QStringLiteral("/Request"),
                  QStringLiteral("Name=Two pages"), QStringLiteral("Service=Heating")}));
    // Events are imported from CSV with the text Base64-encoded, so commas and letters outside
    // ASCII in the text cannot break a row.
    QFile csv(dir_.path() + QStringLiteral("/events.csv"));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write("ID,Date,Time,Event\n");
    // i % 60 keeps the minutes within 00..59; with i from 1 to 40 the times run 10:01 to 10:40,
    // padded to two digits.
    for (int i = 1; i <= 40; ++i) {
      const QString text = QStringLiteral(
                               "Händelse %1: byttes packning i köket, kontrollerade "
                               "värmen och larmet, väntar på reservdelar från "
                               "leverantören i Göteborg nästa vecka.")
                               .arg(i);
      // The text is first turned into ANSI bytes by QStringToAnsi, so ä, ö and the like are
      // encoded as the register stores them.
      csv.write(QStringLiteral("302,2026-12-01,10:%1,%2\n")
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .arg(QString::fromLatin1(
                        QByteArray::fromStdString(tarn::app::QStringToAnsi(text)).toBase64()))
                    .toUtf8());
    }
    // 25 one-line events for request 303, timed 09:01 to 09:25, encoded from Latin-1 bytes.
    for (int i = 1; i <= 25; ++i)
      csv.write(
          QStringLiteral("303,2026-12-02,09:%1,%2\n")
              .arg(i, 2, 10, QLatin1Char('0'))
              .arg(QString::fromLatin1(QStringLiteral("Kort %1").arg(i).toLatin1().toBase64()))
              .toUtf8());
    csv.close();
    QVERIFY(Tarn({QStringLiteral("import"), db_ + QStringLiteral("/Event"), csv.fileName()}));
  }

  // Request 1 is a demo request; its values come from the register created with the pinned date.
  void elementsSitWhereTheLayoutPutsThem() {
    const TPdfText pdf = Report(QStringLiteral("1"));
    QCOMPARE(pdf.pageCount, 1);
    // Offsets are mm from kLeft and kTop; "15.9 + n" puts n inside the detail band, which starts
    // 15.9 mm down, and the first event line adds 39.7 for the detail band and 2.4 within its own
    // band.
    struct Place {
      const char* text;
      double left, top;
    };
    // Title band, detail band captions and values of demo request 1, footer.
    const Place places[] = {
        {"Printed", 127.3, 4.0},
        {"Page1", 128.1, 9.3},
        {"Request", 0, 15.9 + 1.3},
        {"2026-06-19", 22.5, 15.9 + 1.3},
        {"Name", 2.6, 15.9 + 6.6},
        {"Helena", 2.6, 15.9 + 11.9},
        {"Address", 46.3, 15.9 + 6.6},
        {"Torggatan", 46.3, 15.9 + 11.9},
        {"Phone", 2.6, 15.9 + 17.2},
        {"Sub", 46.3, 15.9 + 17.2},
        {"Floor", 46.3, 15.9 + 22.5},
        {"Area", 2.6, 15.9 + 27.8},
        {"Cemetery", 2.6, 15.9 + 33.1},
        {"Problem", 71.4, 15.9 + 27.8},
        {"Fence", 71.4, 15.9 + 32.8},
        {"Priority", 124.4, 15.9 + 27.8},
        {"Normal", 124.4 + 0, 15.9 + 32.8},
        {"Notes", 101.9, 15.9 + 1.3},
        {"Checked", 101.9, 15.9 + 6.6},
        // first event line: the sub-detail band follows the detail band
        {"---Service", 47.6, 15.9 + 39.7 + 2.4},
    };
    for (const Place& p : places) {
      if (QByteArray(p.text) == "Normal") continue;  // "3 Normal": the first word is "3"
      // The place's text is the failure message, so a failure names the element that moved.
      QVERIFY2(WordAt(pdf, 1, QString::fromUtf8(p.text), kLeft + p.left, kTop + p.top), p.text);
    }
    QVERIFY(WordAt(pdf, 1, QStringLiteral("3"), kLeft + 124.4, kTop + 15.9 + 32.8));
    // Footer words: e.g. "Nordvik" must start at 25 + 4.2 = 29.2 mm across and 266.4 + 2.6 = 269.0
    // mm down.
    QVERIFY(WordAt(pdf, 1, QStringLiteral("Nordvik"), kLeft + 4.2, kFooterTop + 2.6));
    QVERIFY(WordAt(pdf, 1, QStringLiteral("Storgatan"), kLeft + 58.5, kFooterTop + 1.3));
    QVERIFY(WordAt(pdf, 1, QStringLiteral("Örebro"), kLeft + 58.5, kFooterTop + 5.3));
    QVERIFY(WordAt(pdf, 1, QStringLiteral("Phone"), kLeft + 86.0, kFooterTop + 1.3));
    QVERIFY(WordAt(pdf, 1, QStringLiteral("019-12"), kLeft + 96.6, kFooterTop + 1.3));
    QVERIFY(WordAt(pdf, 1, QStringLiteral("Fax"), kLeft + 88.6, kFooterTop + 5.3));
    QVERIFY(
        WordAt(pdf, 1, QStringLiteral("info@nordvik.example"), kLeft + 134.7, kFooterTop + 1.3));
    QCOMPARE(LineText(pdf, 1, kTop + 9.3, kLeft + 120), QStringLiteral("Page1(1)"));
    // The heading is centred on the band.
    const TPdfWord* summary = pdf.find(QStringLiteral("Summary"), 1);
    const TPdfWord* request = pdf.find(QStringLiteral("request"), 1);
    QVERIFY(summary && request);
    // The midpoint from the left of "Summary" to the right of "request" must lie within 1 mm of
    // the band's centre, 25 + 87.5 = 112.5 mm.
    QCOMPARE_LT(std::abs((summary->xMin + request->xMax) / 2 - (kLeft + 175.0 / 2)), 1.0);
    QCOMPARE_LT(std::abs(summary->yMin - (kTop + 2.6)), kTolerance);
  }

  // Request 302's 40 long events need several pages; the exact count is taken from the PDF, not
  // fixed.
  void manyEventsRunToSeveralPagesWithTheTotal() {
    const TPdfText pdf = Report(QStringLiteral("302"));
    QVERIFY(pdf.pageCount >= 2);
    const QString total = QString::number(pdf.pageCount);
    // The first page already shows the final page total, e.g. "Page1(3)" for three pages.
    QCOMPARE(LineText(pdf, 1, kTop + 9.3, kLeft + 120), QStringLiteral("Page1(%1)").arg(total));
    // The footer must be on every page, while the Summary heading appears on page 1 only.
    for (int page = 1; page <= pdf.pageCount; ++page) {
      QVERIFY2(WordAt(pdf, page, QStringLiteral("Nordvik"), kLeft + 4.2, kFooterTop + 2.6),
               qPrintable(QString::number(page)));
      QCOMPARE(pdf.find(QStringLiteral("Summary"), page) != nullptr, page == 1);
    }
    // Letters outside ASCII come through, and each event text wraps: its
    // second line starts at the event column too.
    QVERIFY(pdf.find(QStringLiteral("Händelse"), 2));
    QVERIFY(pdf.find(QStringLiteral("Göteborg"), 1));
    const TPdfWord* first = pdf.find(QStringLiteral("Händelse"), 1);
    QVERIFY(first);
    QCOMPARE_LT(std::abs(first->xMin - (kLeft + 47.6)), kTolerance);
    // The leftmost word 2 to 6 mm below the first event's top is the start of its wrapped second
    // line; words on both lines must end before 25 + 47.6 + 125.7 = 198.3 mm plus tolerance.
    const TPdfWord* lineStart = nullptr;
    for (const TPdfWord& w : pdf.onPage(1)) {
      if (w.yMin > first->yMin + 2 && w.yMin < first->yMin + 6 &&
          (!lineStart || w.xMin < lineStart->xMin))
        lineStart = &w;
      if (w.yMin > first->yMin - kTolerance && w.yMin < first->yMin + 6)
        QCOMPARE_LE(w.xMax, kLeft + 47.6 + 125.7 + kTolerance);
    }
    QVERIFY(lineStart);
    QCOMPARE_LT(std::abs(lineStart->xMin - (kLeft + 47.6)), kTolerance);
  }

  void twoPageReportReadsPageOneOfTwo() {
    // 25 one-line events: 18 fit under the title and detail bands, 7 go on page 2.
    const TPdfText pdf = Report(QStringLiteral("303"));
    QCOMPARE(pdf.pageCount, 2);
    QCOMPARE(LineText(pdf, 1, kTop + 9.3, kLeft + 120), QStringLiteral("Page1(2)"));
    // Page 2 starts with the event lines right at the top margin, 2.4 mm down, without the title
    // and detail bands.
    QVERIFY(WordAt(pdf, 2, QStringLiteral("Kort"), kLeft + 47.6, kTop + 2.4));
  }

  void requestWithoutEventsPrintsOneEmptyLine() {
    const TPdfText pdf = Report(QStringLiteral("301"));
    QCOMPARE(pdf.pageCount, 1);
    // The name value with letters outside ASCII sits where demo request 1's name sits.
    QVERIFY(WordAt(pdf, 1, QStringLiteral("Zoë"), kLeft + 2.6, kTop + 15.9 + 11.9));
    // Nothing between the detail band and the footer.
    for (const TPdfWord& w : pdf.onPage(1))
      QVERIFY2(w.yMin < kTop + 15.9 + 39.7 || w.yMin > kFooterTop, qPrintable(w.text));
  }

  void brokenLogoIsReportedAndTheReportStillPrints() {
    QTemporaryDir other;
    // The register is copied so the damaged logo does not affect the other tests that use dir_.
    const QString db = other.path() + QStringLiteral("/Databases");
    QVERIFY(QDir().mkpath(db));
    // Only plain files of the register folder are copied; subfolders are not.
    for (const QString& name : QDir(db_).entryList(QDir::Files))
      QVERIFY(QFile::copy(db_ + QLatin1Char('/') + name, db + QLatin1Char('/') + name));
    QFile logo(db + QStringLiteral("/Logo.bmp"));
    QVERIFY(logo.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file starts with the BMP signature but holds no picture.
    logo.write("BM not really a picture");
    logo.close();
    const QString pdf = other.path() + QStringLiteral("/r.pdf");
    // Running in other.path() makes the program use the copied register, just as the empty-folder
    // case below finds no register.
    const TRun run = Run(QStringLiteral(TARNVIK_TEST_BIN),
                         {QStringLiteral("--report-pdf"), QStringLiteral("1"), pdf}, other.path());
    // A logo that cannot be loaded is reported on standard error, yet the run exits with 0.
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.contains(QStringLiteral("Cannot load the picture")), qPrintable(run.err));
    const TPdfText text = readPdfText(pdf);
    QVERIFY(WordAt(text, 1, QStringLiteral("Nordvik"), kLeft + 4.2, kFooterTop + 2.6));
    QCOMPARE(LineText(text, 1, kTop + 9.3, kLeft + 120), QStringLiteral("Page1(1)"));
  }

  // Each row gives the request id, the output file, whether to run without a register, and a
  // fragment the error must contain.
  void unusableRequestRegisterOrFileGiveOneLine_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("noRegister");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown request") << "9999"
                                     << "r.pdf" << false << "There is no request 9999";
    QTest::newRow("not a number") << "abc"
                                  << "r.pdf" << false << "is not a request number";
    QTest::newRow("no register") << "1"
                                 << "r.pdf" << true << "Cannot open the register";
    // The folder no/such/dir does not exist under the working folder, so the PDF cannot be
    // created.
    QTest::newRow("file not writable")
        << "1"
        << "no/such/dir/r.pdf" << false << "Cannot write the PDF file";
  }
  void unusableRequestRegisterOrFileGiveOneLine() {
    QFETCH(QString, id);
    QFETCH(QString, file);
    QFETCH(bool, noRegister);
    QFETCH(QString, message);
    QTemporaryDir empty;
    // An empty temporary folder has no Databases, so the register cannot be opened.
    const QString cwd = noRegister ? empty.path() : dir_.path();
    const TRun run =
        Run(QStringLiteral(TARNVIK_TEST_BIN), {QStringLiteral("--report-pdf"), id, file}, cwd);
    QVERIFY(run.exitCode != 0);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // After trimming, standard error must hold no newline: the error is exactly one line.
    QCOMPARE(run.err.trimmed().count(QLatin1Char('\n')), 0);
    // No output file is left behind by a failed run.
    QVERIFY(!QFile::exists(cwd + QLatin1Char('/') + file));
  }

 private:
  // Runs the register tool in dir_ and logs its error output when it fails, so a failed QVERIFY
  // shows the reason.
  bool Tarn(const QStringList& args) {
    const TRun run = Run(QStringLiteral(TARNVIK_TEST_TARN), args, dir_.path());
    if (run.exitCode != 0) qWarning("%s", qPrintable(run.err));
    return run.exitCode == 0;
  }
  // A failed run only logs a warning; readPdfText then throws, since pdftotext fails when the PDF
  // is missing.
  TPdfText Report(const QString& id) {
    const QString pdf = dir_.path() + QStringLiteral("/report-%1.pdf").arg(id);
    const TRun run = Run(QStringLiteral(TARNVIK_TEST_BIN),
                         {QStringLiteral("--report-pdf"), id, pdf}, dir_.path());
    if (run.exitCode != 0) qWarning("%s", qPrintable(run.err));
    return readPdfText(pdf);
  }

  // Holds the shared register and the report PDFs; it is removed along with the test object.
  QTemporaryDir dir_;
  QString db_;
};

// The tests only start processes and read files back, so no GUI application is created.
QTEST_GUILESS_MAIN(OneRequestReportTest)
#include "one_request_report_test.moc"
