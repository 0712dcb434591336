/*
 * Turns the help pages into one PDF. Each page in the help index except the contents page is read
 * and cut down to its title and body. The titles form a numbered chapter list on the title page,
 * and the bodies follow, each starting a new printed page. QTextDocument lays out the assembled
 * HTML on A4 with 20 mm margins and prints it through QPdfWriter. A page that cannot be read or
 * has no body stops the run before any PDF is created.
 */
#include "app/manual/manual_writer.h"

#include <QDir>
#include <QFile>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>

#include "app/help_index.h"

namespace tarn::app {
namespace {

struct TChapter {
  QString title;
  QString body;
};

// The title and the body of one help page, with links to other pages
// turned into plain text (they lead nowhere on paper).
bool ReadChapter(const QString& path, TChapter* chapter, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read the help page %1: %2")
                 .arg(QDir::toNativeSeparators(path), file.errorString());
    return false;
  }
  const QString html = QString::fromUtf8(file.readAll());
  // The patterns are static, so they are compiled once for all pages; DotMatchesEverything lets
  // titles, bodies and link texts span several lines.
  static const QRegularExpression kTitle(
      QStringLiteral("<title>(.*?)</title>"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  // Greedy, so the body runs to the last closing body tag in the file.
  static const QRegularExpression kBody(
      QStringLiteral("<body[^>]*>(.*)</body>"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  // Only links written exactly as an a tag with one double-quoted href are matched; links with
  // other attributes or quoting keep their markup.
  static const QRegularExpression kLink(
      QStringLiteral("<a\\s+href=\"[^\"]*\">(.*?)</a>"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch body = kBody.match(html);
  if (!body.hasMatch()) {
    *error = QStringLiteral("the help page %1 has no body").arg(QDir::toNativeSeparators(path));
    return false;
  }
  // A page without a title element gives an empty title, and so an empty list item, not an error.
  chapter->title = kTitle.match(html).captured(1).trimmed();
  chapter->body = body.captured(1);
  chapter->body.replace(kLink, QStringLiteral("\\1"));
  return true;
}

}  // namespace

bool WriteManual(const THelpIndex& index, const QString& version, const QString& pdfPath,
                 QString* error) {
  QString html = QStringLiteral(
                     "<html><body>"
                     "<p style=\"margin-top: 160px\" align=\"center\">"
                     "<span style=\"font-size: 32pt; font-weight: bold\">Tarnlog</span></p>"
                     "<p align=\"center\"><span style=\"font-size: 16pt\">"
                     "Operator's guide to Tarnvik, the register of service requests</span></p>"
                     "<p align=\"center\">Version %1</p>"
                     "<h2 style=\"margin-top: 80px\">Chapters</h2><ol>")
                     .arg(version.toHtmlEscaped());
  QString chapters;
  const QString contents = index.contentsPage();
  for (const QString& page : index.pages()) {
    if (page == contents) continue;  // its list of links is the chapter list above
    TChapter chapter;
    // The first unreadable page ends the build, with error already set by ReadChapter.
    if (!ReadChapter(QDir(index.directory()).filePath(page), &chapter, error)) return false;
    html += QStringLiteral("<li>%1</li>").arg(chapter.title.toHtmlEscaped());
    // Bodies go in as HTML, unescaped; titles are escaped because they are inserted as text.
    chapters += QStringLiteral("<div style=\"page-break-before: always\">") + chapter.body +
                QStringLiteral("</div>");
  }
  html += QStringLiteral("</ol>") + chapters + QStringLiteral("</body></html>");

  QPdfWriter writer(pdfPath);
  writer.setTitle(QStringLiteral("Tarnlog - Operator's guide to Tarnvik"));
  writer.setCreator(QStringLiteral("Tarnvik"));
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
  QTextDocument document;
  document.setHtml(html);
  document.print(&writer);
  // print() reports no result, so success is judged by a non-empty file at pdfPath.
  if (!QFile::exists(pdfPath) || QFile(pdfPath).size() == 0) {
    *error = QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(pdfPath));
    return false;
  }
  return true;
}

}  // namespace tarn::app
