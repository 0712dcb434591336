/*
 * Draws saved pages with a QPainter and gives the measuring device and page sizes that go with
 * them. paintPage converts each item's micrometre box to device pixels and draws it by kind,
 * building fonts through fontOf. measureDevice is a 1×1 image whose resolution is set to
 * kMeasureDpi. pageSizeOf turns a page's size into a QPageSize.
 */
#include "app/report/page_painter.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QTextDocument>

namespace tarnvik::report {
namespace {

QFont fontOf(const TPageItem& item) {
  QFont font(QString::fromStdString(item.fontFamily));
  // Centipoints to points: 1200 becomes 12 pt.
  font.setPointSizeF(item.fontCentiPoints / 100.0);
  font.setBold(item.fontStyle & kFontBold);
  font.setItalic(item.fontStyle & kFontItalic);
  return font;
}

}  // namespace

QPaintDevice* measureDevice() {
  // Built once, on the first call; every later call returns the same image.
  static QImage device = [] {
    QImage image(1, 1, QImage::Format_RGB32);
    // Dots per metre from dots per inch: 1200 / 0.0254 is about 47244.
    int dpm = qRound(kMeasureDpi / 0.0254);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    return image;
  }();
  return &device;
}

QPageSize pageSizeOf(const TReportPage& page) {
  QSizeF mm(page.widthUm / 1000.0, page.heightUm / 1000.0);
  // FuzzyMatch gives a standard size when the page is close to one, e.g. 210000 × 297000 µm gives
  // A4.
  return QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
}

void paintPage(QPainter& painter, const TReportPage& page, double pxPerMm) {
  // Micrometres to device pixels: 25400 µm at 4 px/mm is 101.6 px.
  auto px = [pxPerMm](std::int32_t um) { return um / 1000.0 * pxPerMm; };
  // The outer save and restore leave the caller's painter state as it was after all the items.
  painter.save();
  for (const TPageItem& item : page.items) {
    QRectF box(px(item.x), px(item.y), px(item.width), px(item.height));
    switch (item.kind) {
      case TPageItemKind::Text:
        painter.setFont(fontOf(item));
        painter.setPen(Qt::black);
        painter.drawText(box, static_cast<int>(item.flags), QString::fromStdString(item.data));
        break;
      case TPageItemKind::Line:
        // For a line, flags holds the pen width in µm, converted like the coordinates.
        painter.setPen(QPen(Qt::black, px(static_cast<std::int32_t>(item.flags))));
        painter.drawLine(box.topLeft(), box.bottomRight());
        break;
      case TPageItemKind::Picture: {
        QImage image;
        // Picture data that does not decode is skipped without drawing anything.
        if (image.loadFromData(reinterpret_cast<const uchar*>(item.data.data()),
                               static_cast<int>(item.data.size())))
          painter.drawImage(box, image);
        break;
      }
      case TPageItemKind::RichText: {
        QTextDocument doc;
        // Laying out on the painter's own device makes text measure as it will be drawn there.
        doc.documentLayout()->setPaintDevice(painter.device());
        doc.setDocumentMargin(0);
        doc.setDefaultFont(fontOf(item));
        doc.setHtml(QString::fromStdString(item.data));
        doc.setTextWidth(box.width());
        painter.save();
        // drawContents paints from the document's origin, so the painter is moved to the box
        // corner and the clip rectangle is given in box coordinates.
        painter.translate(box.topLeft());
        doc.drawContents(&painter, QRectF(0, 0, box.width(), box.height()));
        painter.restore();
        break;
      }
    }
  }
  painter.restore();
}

}  // namespace tarnvik::report
