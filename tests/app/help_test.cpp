// Help: the index, the pages for every topic and context the program uses,
// the help window, and the manual written from the same pages.
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "app/help_index.h"
#include "app/help_system.h"
#include "app/help_window.h"
#include "app/manual/manual_writer.h"
#include "app_test_support.h"

namespace tarn::app {
namespace {

// Path of the index that the build wrote into the built help directory. Every test that loads it
// depends on the build having produced the help first.
QString BuiltIndex() { return QDir(test::BuiltHelpDir()).filePath("Tarnvik-help.idx"); }

// Gives empty bytes when the file cannot be opened. A missing page then fails the later title and
// size checks and names that page, instead of stopping here.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Pages in a PDF: page objects, not the page tree.
int PdfPageCount(const QByteArray& pdf) {
  // The lookahead skips a "/Type /Page" that is followed by a letter, digit or underscore, so
  // "/Pages" tree nodes are not counted. The expression is static, so it is compiled only once.
  static const QRegularExpression kPage(QStringLiteral("/Type\\s*/Page(?![s\\w])"));
  // fromLatin1 maps each byte to one character, so binary stream data cannot break the decoding
  // before the match.
  return static_cast<int>(QString::fromLatin1(pdf).count(kPage));
}

}  // namespace

class HelpTest : public QObject {
  Q_OBJECT

 private slots:
  // Index lines are a name and a page. Lines starting with "#" and blank lines are skipped, and
  // blanks around words are trimmed. "page#anchor" splits into a page and an anchor, and numeric
  // names are contexts.
  void indexLookups() {
    THelpIndex index;
    QString error;
    QVERIFY2(index.Parse("# comment\n\nIDH_Contents contents.html\n"
                         "IDH_General general.html\n12 main.html\n  24   main.html#planned  \n",
                         "test.idx", &error),
             qPrintable(error));
    QCOMPARE(index.FindTopic("IDH_General")->page, QString("general.html"));
    // Topic lookup ignores letter case.
    QCOMPARE(index.FindTopic("idh_general")->page, QString("general.html"));
    QCOMPARE(index.FindContext(12)->page, QString("main.html"));
    QCOMPARE(index.FindContext(24)->anchor, QString("planned"));
    QVERIFY(!index.FindTopic("IDH_Missing"));
    QVERIFY(!index.FindContext(13));
    // Here the contents page is the page listed for IDH_Contents.
    QCOMPARE(index.contentsPage(), QString("contents.html"));
    // Each page is listed once, in order of first appearance: main.html is named by both 12 and 24
    // but appears only once.
    QCOMPARE(index.pages(), (QStringList{"contents.html", "general.html", "main.html"}));
  }

  // Each row pairs a text with what must follow "is damaged at" in the error. Where the full
  // wording is not checked, the row gives only a prefix.
  void damagedIndexIsRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no page") << "IDH_A a.html\nIDH_B\n"
                             << "line 2: expected";
    QTest::newRow("duplicate topic") << "IDH_A a.html\nidh_a b.html\n"
                                     << "line 2: topic idh_a is listed twice";
    QTest::newRow("duplicate context") << "12 a.html\n12 b.html\n"
                                       << "line 2: context 12 is listed twice";
    QTest::newRow("context zero") << "0 a.html\n"
                                  << "line 1: context 0 is out of range";
    // The number exceeds the 32-bit int range, so it must be refused rather than wrap around.
    QTest::newRow("context too large") << "99999999999 a.html\n"
                                       << "line 1: context";
    // A page with any directory part is refused as a malformed line.
    QTest::newRow("page in a directory") << "IDH_A ../a.html\n"
                                         << "line 1: expected";
    QTest::newRow("parent as page") << "IDH_A ..\n"
                                    << "line 1: \"..\" is no page name";
    QTest::newRow("bad topic") << "IDH-A a.html\n"
                               << "line 1: expected";
    QTest::newRow("three words") << "IDH_A a.html b.html\n"
                                 << "line 1: expected";
  }
  // A refused parse must leave pages() empty, so no part of a damaged index survives.
  void damagedIndexIsRefused() {
    QFETCH(QString, text);
    QFETCH(QString, reason);
    THelpIndex index;
    QString error;
    QVERIFY(!index.Parse(text, "test.idx", &error));
    QVERIFY2(error.contains("\"test.idx\" is damaged at " + reason), qPrintable(error));
    QVERIFY(index.pages().isEmpty());
  }

  // Every topic and context the windows use leads to a page with a title
  // and real content.
  void everyTopicAndContextHasItsPage() {
    // Collects targets from the topic names, the context numbers and every page without an anchor.
    // It then checks the file that each target resolves to.
    THelpIndex index;
    QString error;
    QVERIFY2(index.Load(BuiltIndex(), &error), qPrintable(error));
    std::vector<THelpTarget> targets;
    for (const char* topic :
         {"IDH_General", "IDH_First", "IDH_Priority", "IDH_Area", "IDH_Problem", "IDH_EventTypes",
          "IDH_Services", "IDH_CompanyData", "IDH_PrintOne"}) {
      const std::optional<THelpTarget> target = index.FindTopic(topic);
      QVERIFY2(target, topic);
      targets.push_back(*target);
    }
    for (const int context : {12, 24, 2, 3, 4, 5, 8, 9, 11, 543}) {
      const std::optional<THelpTarget> target = index.FindContext(context);
      QVERIFY2(target, qPrintable(QString::number(context)));
      targets.push_back(*target);
    }
    for (const QString& page : index.pages()) targets.push_back({page, {}});
    for (const THelpTarget& target : targets) {
      // urlOf resolves the target against the index directory as a file URL, and toLocalFile turns
      // it back into a path.
      const QString html = QString::fromUtf8(ReadAll(index.urlOf(target).toLocalFile()));
      QVERIFY2(html.contains(QRegularExpression("<title>[^<]+</title>")), qPrintable(target.page));
      // The 800-character floor separates real content from a stub page that has only a title.
      QVERIFY2(html.size() > 800, qPrintable(target.page));
      if (!target.anchor.isEmpty()) {
        // Anchors must exist as name="…" attributes in the page.
        QVERIFY(html.contains("name=\"" + target.anchor + "\""));
      }
    }
    // The pages the windows name belong to the right windows.
    QCOMPARE(index.FindContext(12)->page, QString("main_window.html"));
    QCOMPARE(index.FindContext(24)->page, QString("planned.html"));
    // A context and a topic for the same window must open the same page.
    QCOMPARE(index.FindContext(2)->page, index.FindTopic("IDH_Services")->page);
    QCOMPARE(index.FindContext(3)->page, index.FindTopic("IDH_Area")->page);
    QCOMPARE(index.FindContext(4)->page, index.FindTopic("IDH_Problem")->page);
    QCOMPARE(index.FindContext(5)->page, index.FindTopic("IDH_Priority")->page);
    QCOMPARE(index.FindContext(8)->page, index.FindTopic("IDH_EventTypes")->page);
    QCOMPARE(index.FindContext(9)->page, index.FindTopic("IDH_CompanyData")->page);
    QCOMPARE(index.FindContext(11)->page, index.FindTopic("IDH_PrintOne")->page);
  }

  void linksBetweenPagesLeadToPages() {
    THelpIndex index;
    QVERIFY(index.Load(BuiltIndex(), nullptr));
    // The capture stops at a quote or "#". So "page.html#x" is checked as page.html, and a bare
    // "#x" link does not match at all. Every other href must be a page in the index, so an outside
    // link fails.
    static const QRegularExpression kLink("href=\"([^\"#]+)");
    for (const QString& page : index.pages()) {
      const QString html = QString::fromUtf8(ReadAll(QDir(index.directory()).filePath(page)));
      for (const QRegularExpressionMatch& link : kLink.globalMatch(html)) {
        QVERIFY2(index.pages().contains(link.captured(1)),
                 qPrintable(page + " links to " + link.captured(1)));
      }
    }
  }

  void showsATopicByNameAndAContextByNumber() {
    // Records every message shown during the test; none may appear.
    test::TMessageRecorder messages;
    // HelpWindow() is one shared window, reused by every call, with no parent here.
    QVERIFY(ShowHelpTopic(nullptr, BuiltIndex(), "IDH_CompanyData"));
    QVERIFY(HelpWindow()->isVisible());
    QCOMPARE(HelpWindow()->currentPage().fileName(), QString("company.html"));
    QCOMPARE(HelpWindow()->currentTitle(), QString("Company data"));
    QVERIFY(HelpWindow()->windowTitle().endsWith("Company data"));
    QVERIFY(ShowHelpContext(nullptr, BuiltIndex(), 543));
    QCOMPARE(HelpWindow()->currentPage().fileName(), QString("preview.html"));
    // Back returns to the page before; Contents opens the contents page.
    HelpWindow()->findChild<QPushButton*>("btnBack")->click();
    QCOMPARE(HelpWindow()->currentPage().fileName(), QString("company.html"));
    HelpWindow()->findChild<QPushButton*>("btnContents")->click();
    QCOMPARE(HelpWindow()->currentPage().fileName(), QString("contents.html"));
    QCOMPARE(messages.texts(), QStringList());
  }

  // The temporary index loads, but it names gone.html, which is never written.
  void badHelpRequestsAreReportedAndChangeNothing() {
    QTemporaryDir dir;
    QFile index(dir.filePath("Tarnvik-help.idx"));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("IDH_Contents contents.html\nIDH_Gone gone.html\n");
    index.close();

    // Opens a page first so the end can show that the failures left the window on it. The recorder
    // starts afterwards, so this success adds no message.
    QVERIFY(ShowHelpTopic(nullptr, BuiltIndex(), "IDH_General"));
    test::TMessageRecorder messages;
    const QString missingIndex = dir.filePath("nothing/Tarnvik-help.idx");
    QVERIFY(!ShowHelpTopic(nullptr, BuiltIndex(), "IDH_Nowhere"));
    QVERIFY(!ShowHelpContext(nullptr, BuiltIndex(), 77));
    // The directory "nothing" does not exist, so the index file cannot be found.
    QVERIFY(!ShowHelpTopic(nullptr, missingIndex, "IDH_General"));
    // The message names the page resolved in the index's own directory.
    QVERIFY(!ShowHelpTopic(nullptr, index.fileName(), "IDH_Gone"));
    QCOMPARE(
        messages.texts(),
        (QStringList{"The help topic \"IDH_Nowhere\" does not exist in \"" + BuiltIndex() + "\".",
                     "There is no help for context 77 in \"" + BuiltIndex() + "\".",
                     "The help file \"" + missingIndex + "\" cannot be found.",
                     "The help page \"" + dir.filePath("gone.html") + "\" cannot be found."}));
    // Each failure must be reported as an error, not as a warning or information.
    for (const auto& message : messages.messages()) QCOMPARE(message.kind, TMessageKind::kError);
    QCOMPARE(HelpWindow()->currentPage().fileName(), QString("general.html"));
  }

  // The build wrote the manual from the pages; writing it again gives a PDF
  // with a title page and one chapter per page.
  void manualIsWrittenFromThePages() {
    // Tarnlog.pdf is the manual the build wrote next to the help pages.
    const QByteArray built = ReadAll(QDir(test::BuiltHelpDir()).filePath("Tarnlog.pdf"));
    QVERIFY(built.startsWith("%PDF-"));

    THelpIndex index;
    QString error;
    QVERIFY(index.Load(BuiltIndex(), &error));
    QTemporaryDir dir;
    const QString pdf = dir.filePath("manual.pdf");
    QVERIFY2(WriteManual(index, "9.9.9", pdf, &error), qPrintable(error));
    const QByteArray written = ReadAll(pdf);
    QVERIFY(written.startsWith("%PDF-"));
    // The check uses ">=" because a chapter may run over more than one PDF page. For example, five
    // pages give four chapters, so at least five PDF pages including the title page.
    const int chapters = static_cast<int>(index.pages().size()) - 1;  // without contents
    QVERIFY2(PdfPageCount(written) >= chapters + 1,
             qPrintable(QString::number(PdfPageCount(written))));
    // Equal counts show that the build's manual matches the current pages.
    QCOMPARE(PdfPageCount(built), PdfPageCount(written));
  }

  void manualReportsAMissingPage() {
    QTemporaryDir dir;
    THelpIndex index;
    // Parse does not look at the files, so the absent page only surfaces when the manual is
    // written.
    QVERIFY(index.Parse("IDH_Contents contents.html\nIDH_A absent.html\n", "x", nullptr));
    QString error;
    QVERIFY(!WriteManual(index, "1", dir.filePath("m.pdf"), &error));
    QVERIFY2(error.contains("absent.html"), qPrintable(error));
  }
};

}  // namespace tarn::app

QTEST_MAIN(tarn::app::HelpTest)
#include "help_test.moc"
