/*
 * Runs pdftotext with -bbox on a PDF into an HTML file in a temporary folder, then reads that
 * file's page starts and word boxes into a TPdfText, turning points into millimetres. Each page
 * tag raises the page count, and each word after it takes that count as its page number, so words
 * are numbered from 1. onPage and find then filter the collected list by page and text. Failing to
 * run pdftotext, or to read what it wrote, throws std::runtime_error.
 */
#include "tests/report/pdf_words.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <stdexcept>

namespace tarnvik::report::test {

// Returns copies, in the order pdftotext wrote them.
std::vector<TPdfWord> TPdfText::onPage(int page) const {
  std::vector<TPdfWord> out;
  for (const TPdfWord& w : words)
    if (w.page == page) out.push_back(w);
  return out;
}

// The pointer points into `words`, so it is only good while this TPdfText lives and `words` is not
// changed; a page of 0 or below searches all pages.
const TPdfWord* TPdfText::find(const QString& text, int page) const {
  for (const TPdfWord& w : words)
    if (w.text == text && (page <= 0 || w.page == page)) return &w;
  return nullptr;
}

TPdfText readPdfText(const QString& pdfPath) {
  QTemporaryDir dir;
  const QString html = dir.filePath(QStringLiteral("words.html"));
  QProcess process;
  process.start(QStringLiteral(TARN_PDFTOTEXT), {QStringLiteral("-bbox"), pdfPath, html});
  if (!process.waitForFinished(30000) || process.exitCode() != 0)
    throw std::runtime_error("pdftotext failed on " + pdfPath.toStdString());
  QFile file(html);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("pdftotext wrote nothing");
  const QString text = QString::fromUtf8(file.readAll());

  // A point is 1/72 inch, so 72 pt becomes 25.4 mm.
  constexpr double kMmPerPt = 25.4 / 72.0;
  // One pattern matches either a page's start or a word element whose four box attributes come in
  // this fixed order.
  static const QRegularExpression tag(
      QString::fromLatin1(R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" )re"
                          R"re(yMax="([\d.]+)">([^<]*)</word>)re"));
  TPdfText out;
  for (auto it = tag.globalMatch(text); it.hasNext();) {
    auto m = it.next();
    if (m.captured(0) == QLatin1String("<page ")) {
      ++out.pageCount;
      continue;
    }
    TPdfWord w;
    w.page = out.pageCount;
    w.xMin = m.captured(1).toDouble() * kMmPerPt;
    w.yMin = m.captured(2).toDouble() * kMmPerPt;
    w.xMax = m.captured(3).toDouble() * kMmPerPt;
    w.yMax = m.captured(4).toDouble() * kMmPerPt;
    // "&amp;" is decoded last so that a literal "&amp;lt;" ends as "&lt;" and not "<".
    w.text = m.captured(5)
                 .replace(QLatin1String("&lt;"), QLatin1String("<"))
                 .replace(QLatin1String("&gt;"), QLatin1String(">"))
                 .replace(QLatin1String("&quot;"), QLatin1String("\""))
                 .replace(QLatin1String("&amp;"), QLatin1String("&"));
    out.words.push_back(w);
  }
  return out;
}

}  // namespace tarnvik::report::test
