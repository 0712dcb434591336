// The band report engine, checked through its PDF output: element
// positions in millimetres, page breaks with the footer on every page,
// word-wrap, letters outside ASCII, the page store and progress reports.
#include "app/report/band_report.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "app/report/page_painter.h"
#include "tests/report/pdf_words.h"

namespace tarnvik::report {
namespace {

using test::readPdfText;
using test::TPdfText;
using test::TPdfWord;

// Allowed distance in millimetres between a word position read from the PDF and its expected
// position.
constexpr double kTolerance = 0.3;  // mm
constexpr double kTop = 20, kLeft = 25, kBottom = 20;
constexpr double kTitleHeight = 15.9, kDetailHeight = 39.7, kRowHeight = 10.6;
constexpr double kFooterHeight = 10.6;
// Top edge of the page footer band: 297 - 20 - 10.6 = 266.4 mm.
constexpr double kFooterTop = 297 - kBottom - kFooterHeight;

// Rows of a sub-detail band: "Date" and "Event" per row.
class TRows : public TReportDataSource {
 public:
  std::vector<QString> events;
  // Restarts at row 0 and reports whether any row exists; with no events the band sees no data.
  bool first() override {
    row_ = 0;
    return !events.empty();
  }
  bool next() override { return ++row_ < events.size(); }
  // "Date" gives "D" plus the 1-based row number (row 0 gives "D1"); every other field name gives
  // that row's event text. Past the last row the result is an empty string.
  QString fieldText(const QString& field) const override {
    if (row_ >= events.size()) return {};
    if (field == QLatin1String("Date")) return QStringLiteral("D%1").arg(row_ + 1);
    return events[row_];
  }
  int rowCount() const override { return static_cast<int>(events.size()); }

 private:
  // Index of the current row, moved only by first() and next().
  std::size_t row_ = 0;
};

QFont font(const char* family, double points, bool bold = false, bool italic = false) {
  QFont f(QString::fromLatin1(family));
  f.setPointSizeF(points);
  f.setBold(bold);
  f.setItalic(italic);
  return f;
}

// Builds a plain label element at band-relative millimetre coordinates. Leaving the font empty
// keeps the element's font unset.
TReportElement label(const char* name, const QString& text, double left, double top,
                     std::optional<QFont> f = std::nullopt) {
  TReportElement e;
  e.name = QString::fromLatin1(name);
  e.text = text;
  e.left = left;
  e.top = top;
  e.font = f;
  return e;
}

// A report laid out like the one-request report: title, detail, one
// sub-detail band over `rows`, and a company footer.
struct TFixtureReport {
  TBandReport report;
  TRows rows;

  // Builds four bands in page order: title, detail, a sub-detail over the rows, and a page footer.
  // Element names and offsets are what the tests below look up or measure.
  explicit TFixtureReport(std::vector<QString> events) {
    rows.events = std::move(events);
    TReportSettings& s = report.settings;
    s.title = QStringLiteral("One service request");
    s.marginTop = kTop;
    s.marginBottom = kBottom;
    s.marginLeft = kLeft;
    s.marginRight = 10;
    s.defaultFont = font("Arial", 10);

    TReportBand& title = report.addBand(TBandKind::Title, QStringLiteral("QRBand1"), kTitleHeight);
    title.lineBottom = true;
    TReportElement heading = label("QRLabel1", QStringLiteral("Summary of one request"), 0, 2.6,
                                   font("Times New Roman", 16, true));
    heading.width = 57.4;
    heading.height = 6.6;
    heading.align = TElementAlign::BandCentre;
    title.add(heading);
    title.add(label("QRLabel8", QStringLiteral("Printed"), 127.3, 4.0));
    title.add(label("QRLabel2", QStringLiteral("Page"), 128.1, 9.3));
    // An expression element whose text is the page number; autoSize lets its width follow the
    // printed number.
    TReportElement page = label("QRExpr1", QStringLiteral("PAGENUMBER"), 136.0, 9.3);
    page.kind = TElementKind::Expression;
    page.autoSize = true;
    title.add(page);
    title.add(label("QRLabel3", QStringLiteral("("), 161.1, 9.3));
    // Left empty here; the second run in runTwice writes the page total into it at the start of
    // each page.
    title.add(label("QRLabel4", QString(), 162.5, 9.3));
    title.add(label("QRLabel5", QStringLiteral(")"), 167.7, 9.3));

    TReportBand& detail =
        report.addBand(TBandKind::Detail, QStringLiteral("QRBand3"), kDetailHeight);
    detail.lineBottom = true;
    detail.add(
        label("qrlFelNamn", QStringLiteral("Name"), 2.6, 6.6, font("Arial", 8, false, true)));
    detail.add(label("qrdbtFelNamn", QStringLiteral("Åsa Öberg-Łukasiewicz"), 2.6, 11.9,
                     font("Times New Roman", 10)));
    TReportElement notes =
        label("qrrtAnteckningar", QStringLiteral("<p><b>Boiler</b> leaks</p>"), 101.9, 6.6);
    notes.kind = TElementKind::RichText;
    notes.width = 72.8;
    notes.height = 18.5;
    detail.add(notes);

    TReportBand& sub =
        report.addBand(TBandKind::SubDetail, QStringLiteral("QRSubDetail1"), kRowHeight);
    // The band keeps the address of this fixture's rows member, so the fixture must stay in place
    // while the report runs.
    sub.dataSource = &rows;
    TReportElement date = label("Date", QStringLiteral("Date"), 0, 2.4);
    date.kind = TElementKind::FieldText;
    date.width = 22.5;
    sub.add(date);
    TReportElement event = label("Event", QStringLiteral("Event"), 47.6, 2.4);
    event.kind = TElementKind::FieldText;
    event.width = 125.7;
    // Only the event text wraps. The wrap test below relies on a wrapped row growing taller and
    // pushing later rows down.
    event.wordWrap = true;
    sub.add(event);

    TReportBand& footer =
        report.addBand(TBandKind::PageFooter, QStringLiteral("QRBand2"), kFooterHeight);
    footer.lineTop = true;
    footer.add(label("companyName", QStringLiteral("Lornby"), 4.2, 2.6, font("Arial", 10, true)));
    footer.add(label("companyCity", QStringLiteral("Kiruna"), 58.5, 5.3, font("Arial", 9)));
  }

  // The two runs: count the pages, then run again with the total in QRLabel4.
  int runTwice(TQRPrinter& printer) {
    // The first run only counts pages. Its pages are then cleared, so the printer keeps only the
    // second run's output.
    const int total = report.prepare(printer);
    printer.clear();
    // Set after the first run, so the total is filled in only during the second run.
    report.onStartPage = [this, total](int) {
      report.element(QStringLiteral("QRLabel4"))->text = QString::number(total);
    };
    return report.prepare(printer);
  }
};

class BandReportTest : public ::testing::Test {
 protected:
  // By default runs the report twice so that the title carries the page total. It writes the pages
  // to a PDF in the temporary folder and returns the words read back from that PDF.
  TPdfText render(TFixtureReport& fixture, bool twice = true) {
    if (twice)
      fixture.runTwice(printer_);
    else
      fixture.report.prepare(printer_);
    const QString pdf = dir_.filePath(QStringLiteral("report.pdf"));
    EXPECT_TRUE(printer_.writePdf(pdf));
    // TARN_KEEP_PDF=<file> keeps a copy of the PDF to look at.
    if (qEnvironmentVariableIsSet("TARN_KEEP_PDF")) {
      QFile::remove(qEnvironmentVariable("TARN_KEEP_PDF"));
      QFile::copy(pdf, qEnvironmentVariable("TARN_KEEP_PDF"));
    }
    return readPdfText(pdf);
  }

  QTemporaryDir dir_;
  TQRPrinter printer_;
};

void expectAt(const TPdfText& text, const QString& word, int page, double x, double y) {
  const TPdfWord* w = text.find(word, page);
  // ASSERT inside a void helper only leaves this helper; the calling test goes on with its next
  // check.
  ASSERT_NE(w, nullptr) << word.toStdString() << " missing on page " << page;
  EXPECT_NEAR(w->xMin, x, kTolerance) << word.toStdString();
  EXPECT_NEAR(w->yMin, y, kTolerance) << word.toStdString();
}

TEST_F(BandReportTest, ElementsSitAtTheirMillimetrePositions) {
  TFixtureReport fixture({QStringLiteral("Pump replaced")});
  TPdfText text = render(fixture);
  ASSERT_EQ(text.pageCount, 1);
  // Detail band top is 20 + 15.9 = 35.9 mm, and the first sub-detail row starts at 35.9 + 39.7 =
  // 75.6 mm.
  const double detailTop = kTop + kTitleHeight;
  const double rowTop = detailTop + kDetailHeight;
  struct Case {
    const char* word;
    double x, y;
  } cases[] = {
      {"Printed", kLeft + 127.3, kTop + 4.0},
      // "Page" ends where the page number starts, so pdftotext reads one word.
      {"Page1", kLeft + 128.1, kTop + 9.3},
      {"(1", kLeft + 161.1, kTop + 9.3},
      {")", kLeft + 167.7, kTop + 9.3},
      {"Name", kLeft + 2.6, detailTop + 6.6},
      {"Boiler", kLeft + 101.9, detailTop + 6.6},
      {"D1", kLeft + 0, rowTop + 2.4},
      {"Pump", kLeft + 47.6, rowTop + 2.4},
      {"Lornby", kLeft + 4.2, kFooterTop + 2.6},
      {"Kiruna", kLeft + 58.5, kFooterTop + 5.3},
  };
  for (const Case& c : cases) expectAt(text, QString::fromUtf8(c.word), 1, c.x, c.y);

  // The heading is centred on the band (25 .. 200 mm).
  const TPdfWord* first = text.find(QStringLiteral("Summary"), 1);
  const TPdfWord* last = text.find(QStringLiteral("request"), 1);
  ASSERT_TRUE(first && last);
  // The band spans 210 - 25 - 10 = 175 mm from x = 25, so the middle of the heading's words must
  // lie near 25 + 87.5 = 112.5 mm.
  EXPECT_NEAR((first->xMin + last->xMax) / 2, kLeft + 175.0 / 2, 1.0);
  EXPECT_NEAR(first->yMin, kTop + 2.6, kTolerance);
}

TEST_F(BandReportTest, LettersOutsideAsciiSurviveIntoThePdf) {
  TFixtureReport fixture({QStringLiteral("Ærø Ζεύς Привет 東京")});
  TPdfText text = render(fixture);
  EXPECT_NE(text.find(QStringLiteral("Åsa")), nullptr);
  EXPECT_NE(text.find(QStringLiteral("Öberg-Łukasiewicz")), nullptr);
  // Latin with diacritics, Greek and Cyrillic words must be found as text in the PDF.
  for (const char* word : {"Ærø", "Ζεύς", "Привет"})
    EXPECT_NE(text.find(QString::fromUtf8(word)), nullptr) << word;
}

TEST_F(BandReportTest, ManyRowsRunOverPagesWithTheFooterOnEveryPage) {
  std::vector<QString> events;
  for (int i = 1; i <= 60; ++i) events.push_back(QStringLiteral("Visit%1").arg(i));
  TFixtureReport fixture(events);
  TPdfText text = render(fixture);
  // Page 1 holds the title, detail and (266.4 - 75.6) / 10.6 = 18 rows; the
  // other pages (266.4 - 20) / 10.6 = 23 rows: 18 + 23 + 19.
  ASSERT_EQ(text.pageCount, 3);
  // The page store and the PDF must agree on the page count.
  EXPECT_EQ(printer_.pageCount(), 3);
  int row = 0;
  for (int page = 1; page <= text.pageCount; ++page) {
    expectAt(text, QStringLiteral("Lornby"), page, kLeft + 4.2, kFooterTop + 2.6);
    EXPECT_EQ(text.find(QStringLiteral("Printed"), page) != nullptr, page == 1) << page;
    // Rows on page 1 start below the title and detail bands; on later pages they start at the top
    // margin.
    double y = page == 1 ? kTop + kTitleHeight + kDetailHeight : kTop;
    for (const TPdfWord& w : text.onPage(page)) {
      if (!w.text.startsWith(QLatin1String("Visit"))) continue;
      ++row;
      EXPECT_EQ(w.text, QStringLiteral("Visit%1").arg(row));
      EXPECT_NEAR(w.yMin, y + 2.4, kTolerance) << w.text.toStdString();
      // No row may reach into the footer band.
      EXPECT_LE(w.yMax, kFooterTop) << w.text.toStdString();
      y += kRowHeight;
    }
  }
  EXPECT_EQ(row, 60);
}

TEST_F(BandReportTest, TwoRunsPrintThePageTotalInTheTitle) {
  std::vector<QString> events(25, QStringLiteral("Check"));
  TFixtureReport fixture(events);
  TPdfText text = render(fixture);
  // 25 rows: 18 fit on page 1 and the remaining 7 go on page 2.
  ASSERT_EQ(text.pageCount, 2);
  // "Page" and the page number, "(" and the total touch, so pdftotext
  // reads them as one word each: Page1 (2).
  expectAt(text, QStringLiteral("Page1"), 1, kLeft + 128.1, kTop + 9.3);
  expectAt(text, QStringLiteral("(2"), 1, kLeft + 161.1, kTop + 9.3);
  expectAt(text, QStringLiteral(")"), 1, kLeft + 167.7, kTop + 9.3);
  // The title band prints only on page 1.
  EXPECT_EQ(text.find(QStringLiteral("Page1"), 2), nullptr);
  EXPECT_EQ(text.find(QStringLiteral("Page2"), 2), nullptr);
  // The page number and the total as the page store placed them.
  auto textItemAt = [&](double xMm) -> std::string {
    // Page-store coordinates are whole thousandths of a millimetre, so an element is matched by
    // rounding its millimetre position times 1000.
    for (const TPageItem& item : printer_.pages().at(0).items)
      if (item.kind == TPageItemKind::Text && item.x == std::lround(xMm * 1000) &&
          item.y == std::lround((kTop + 9.3) * 1000))
        return item.data;
    return "<none>";
  };
  EXPECT_EQ(textItemAt(kLeft + 136.0), "1");
  EXPECT_EQ(textItemAt(kLeft + 162.5), "2");
}

TEST_F(BandReportTest, LongTextWrapsInsideItsWidthAndPushesTheNextRowDown) {
  QString longText;
  for (int i = 0; i < 60; ++i) longText += QStringLiteral("word%1 ").arg(i);
  TFixtureReport fixture({longText.trimmed(), QStringLiteral("After")});
  TPdfText text = render(fixture);
  std::vector<double> lines;
  double lastBottom = 0;
  for (const TPdfWord& w : text.onPage(1)) {
    if (!w.text.startsWith(QLatin1String("word"))) continue;
    EXPECT_GE(w.xMin, kLeft + 47.6 - kTolerance) << w.text.toStdString();
    EXPECT_LE(w.xMax, kLeft + 47.6 + 125.7 + kTolerance) << w.text.toStdString();
    // A word more than 1 mm below the last recorded line starts a new line; words on the same line
    // share their yMin within that margin.
    if (lines.empty() || w.yMin > lines.back() + 1) lines.push_back(w.yMin);
    lastBottom = std::max(lastBottom, w.yMax);
  }
  EXPECT_GE(lines.size(), 3u);
  const double rowTop = kTop + kTitleHeight + kDetailHeight;
  EXPECT_NEAR(lines.front(), rowTop + 2.4, kTolerance);
  const TPdfWord* after = text.find(QStringLiteral("After"), 1);
  ASSERT_NE(after, nullptr);
  // The next row starts below the last wrapped line, so the wrapped row grew past its 10.6 mm band
  // height.
  EXPECT_GT(after->yMin, lastBottom);
  // The next row's date lines up with its event, so the whole row moved down, not just the event
  // text.
  EXPECT_NEAR(text.find(QStringLiteral("D2"), 1)->yMin, after->yMin, kTolerance);
}

TEST_F(BandReportTest, NoRowsPrintsOneEmptyRow) {
  TFixtureReport fixture({});
  TPdfText text = render(fixture);
  ASSERT_EQ(text.pageCount, 1);
  EXPECT_EQ(text.find(QStringLiteral("D1")), nullptr);
  // The empty row is on the page: a Date and an Event item with no text,
  // one row below the detail band.
  int empty = 0;
  // Adding 0.5 before truncation rounds this positive millimetre value to the nearest thousandth,
  // matching the page store's rounding.
  const std::int32_t rowY =
      static_cast<std::int32_t>((kTop + kTitleHeight + kDetailHeight + 2.4) * 1000 + 0.5);
  for (const TPageItem& item : printer_.pages().at(0).items)
    if (item.kind == TPageItemKind::Text && item.data.empty() && item.y == rowY) ++empty;
  // With no rows the sub-detail still prints once: both of its field elements are on the page with
  // empty text.
  EXPECT_EQ(empty, 2);
}

TEST_F(BandReportTest, PrinterReportsPagesProgressAndStates) {
  std::vector<QString> events(50, QStringLiteral("Row"));
  TFixtureReport fixture(events);
  std::vector<int> pages, progress;
  std::vector<TPrinterState> states;
  QObject::connect(&printer_, &TQRPrinter::pageAvailable, [&](int n) { pages.push_back(n); });
  QObject::connect(&printer_, &TQRPrinter::progressUpdate, [&](int p) { progress.push_back(p); });
  QObject::connect(&printer_, &TQRPrinter::stateChanged,
                   [&](TPrinterState s) { states.push_back(s); });
  EXPECT_EQ(printer_.state(), TPrinterState::Ready);
  const int count = fixture.report.prepare(printer_);
  // 50 rows give 18 + 23 + 9, which is three pages.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3}));
  // A single prepare passes through Busy to Finished and reports nothing else.
  EXPECT_EQ(states, (std::vector<TPrinterState>{TPrinterState::Busy, TPrinterState::Finished}));
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // Clearing returns the printer to Ready with no pages.
  printer_.clear();
  EXPECT_EQ(printer_.state(), TPrinterState::Ready);
  EXPECT_EQ(printer_.pageCount(), 0);
}

TEST_F(BandReportTest, PictureIsStretchedToItsBox) {
  TFixtureReport fixture({});
  TReportElement logo;
  logo.name = QStringLiteral("qriLogga");
  logo.kind = TElementKind::Picture;
  logo.left = 1.3;
  logo.top = 1.3;
  logo.width = 26.5;
  logo.height = 13.2;
  // A 4 x 2 pixel image; the checks below require it to fill the whole 26.5 x 13.2 mm box.
  logo.picture = QImage(4, 2, QImage::Format_RGB32);
  logo.picture.fill(Qt::red);
  fixture.report.band(QStringLiteral("QRBand1"))->add(logo);
  fixture.report.prepare(printer_);

  // Draw page 1 at 4 px per mm: red inside the box, white just outside.
  const TReportPage& page = printer_.pages().at(0);
  // A4 at 4 px per mm is 840 x 1188 pixels.
  QImage image(210 * 4, 297 * 4, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  paintPage(painter, page, 4.0);
  painter.end();
  auto at = [&](double xMm, double yMm) {
    return image.pixelColor(qRound(xMm * 4), qRound(yMm * 4));
  };
  // The two red checks lie 0.5 mm inside opposite corners of the box. The two white checks lie 0.5
  // mm past the right edge and 0.5 mm below the bottom edge.
  EXPECT_EQ(at(kLeft + 1.3 + 0.5, kTop + 1.3 + 0.5), QColor(Qt::red));
  EXPECT_EQ(at(kLeft + 1.3 + 26.0, kTop + 1.3 + 12.7), QColor(Qt::red));
  EXPECT_EQ(at(kLeft + 1.3 + 27.0, kTop + 1.3 + 6.0), QColor(Qt::white));
  EXPECT_EQ(at(kLeft + 1.3 + 6.0, kTop + 1.3 + 13.7), QColor(Qt::white));
}

// 30 rows give 18 + 12, which is two pages. The reloaded pages must produce the same PDF page
// count and footer position as the page store.
TEST_F(BandReportTest, SavedPagesPrintTheSameAsThePageStore) {
  std::vector<QString> events(30, QStringLiteral("Saved"));
  TFixtureReport fixture(events);
  fixture.runTwice(printer_);
  const QString file = dir_.filePath(QStringLiteral("pages.qrp"));
  printer_.savePages(file);
  TQRPrinter loaded;
  loaded.loadPages(file);
  EXPECT_EQ(loaded.state(), TPrinterState::Finished);
  ASSERT_EQ(loaded.pageCount(), printer_.pageCount());
  const QString pdf = dir_.filePath(QStringLiteral("loaded.pdf"));
  ASSERT_TRUE(loaded.writePdf(pdf));
  TPdfText text = readPdfText(pdf);
  EXPECT_EQ(text.pageCount, 2);
  expectAt(text, QStringLiteral("Lornby"), 2, kLeft + 4.2, kFooterTop + 2.6);
}

TEST_F(BandReportTest, ADamagedPageFileLeavesThePrinterAsItWas) {
  TFixtureReport fixture({QStringLiteral("Kept")});
  fixture.report.prepare(printer_);
  const QString file = dir_.filePath(QStringLiteral("bad.qrp"));
  QFile bad(file);
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // The header is followed by bytes the loader must refuse, then padded with zeros to 200 bytes.
  bad.write(QByteArray("TVKPAGES\xff\xff\xff\x7f", 12).leftJustified(200, '\0'));
  bad.close();
  EXPECT_THROW(printer_.loadPages(file), EPageFileError);
  // After the failed load the one page from the earlier prepare is still there, and the state is
  // still Finished.
  EXPECT_EQ(printer_.pageCount(), 1);
  EXPECT_EQ(printer_.state(), TPrinterState::Finished);
}

}  // namespace
}  // namespace tarnvik::report

int main(int argc, char** argv) {
  // With no platform chosen the offscreen platform is used, so the tests need no display. A
  // platform already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Fonts, painting and PDF output need the application object to exist before any test runs.
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
