/*
 * Lays band reports out into pages. TBandReport::prepare sorts the bands by kind and hands them to
 * a TReportRun. The run starts page 1 with the title bands and places the detail bands once per
 * master row, each sub-detail band once per row of its own source. Every page is closed by
 * stacking the footer bands above the bottom margin. Each band is laid out from its own corner,
 * growing to fit its text, then shifted to the current position, and positions are kept as integer
 * micrometres.
 */
#include "app/report/band_report.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFontMetricsF>
#include <QLocale>
#include <QPointer>
#include <QTextDocument>
#include <cmath>

#include "app/report/page_painter.h"
#include "app/report/preview_interface.h"

namespace tarnvik::report {
namespace {

constexpr double kLineWidthMm = 0.2;
constexpr double kMeasurePxPerMm = kMeasureDpi / 25.4;

// Example: 1.3 mm becomes 1300 µm, rounded to the nearest micrometre.
std::int32_t um(double mm) { return static_cast<std::int32_t>(std::lround(mm * 1000.0)); }

// A band laid out at the top of nothing: its items relative to the band's
// top left corner and its height after growing elements.
struct TBandLayout {
  double height = 0;
  std::vector<TPageItem> items;
};

class TReportRun {
 public:
  TReportRun(TBandReport& report, TQRPrinter& printer) : report_(report), printer_(printer) {}

  int run(const std::vector<TReportBand*>& title, const std::vector<TReportBand*>& detail,
          const std::vector<TReportBand*>& sub, const std::vector<TReportBand*>& footer);

 private:
  TBandLayout layout(const TReportBand& band, bool emptyRow);
  void layoutElement(const TReportElement& e, const TReportBand& band, bool emptyRow,
                     TBandLayout& out);
  QString textOf(const TReportElement& e, const TReportBand& band, bool emptyRow) const;
  void startPage();
  void finishPage();
  void place(const TReportBand& band, bool emptyRow = false);

  TBandReport& report_;
  TQRPrinter& printer_;
  // Bound to report_.settings, which works because report_ is declared, and so initialised, before
  // it.
  const TReportSettings& s_ = report_.settings;
  std::vector<TReportBand*> title_, footer_;
  // The sum of the footer bands' declared heights, kept free at the bottom of every page.
  double footerHeight_ = 0;
  int pageNumber_ = 0;
  // Where the next band starts on the current page, in mm from the page top.
  double y_ = 0;
  TReportPage page_;
  bool pageOpen_ = false;
};

QFont fontFor(const TReportElement& e, const TReportSettings& s) {
  return e.font ? *e.font : s.defaultFont;
}

void setFont(TPageItem& item, const QFont& font) {
  item.fontFamily = font.family().toStdString();
  // Example: 10 pt is stored as 1000 and 9.5 pt as 950.
  item.fontCentiPoints = static_cast<std::uint32_t>(std::lround(font.pointSizeF() * 100));
  item.fontStyle = (font.bold() ? kFontBold : 0) | (font.italic() ? kFontItalic : 0);
}

QString TReportRun::textOf(const TReportElement& e, const TReportBand& band, bool emptyRow) const {
  switch (e.kind) {
    case TElementKind::FieldText:
      // An empty row, or a band without a source, leaves field boxes blank.
      return (emptyRow || !band.dataSource) ? QString() : band.dataSource->fieldText(e.text);
    case TElementKind::Expression:
      // The match ignores case and surrounding spaces; any other expression prints its own text.
      if (e.text.trimmed().compare(QLatin1String("PAGENUMBER"), Qt::CaseInsensitive) == 0)
        return QString::number(pageNumber_);
      return e.text;
    case TElementKind::SysData:
      // The clock is read each time the element is laid out.
      return QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    default:
      return e.text;
  }
}

void TReportRun::layoutElement(const TReportElement& e, const TReportBand& band, bool emptyRow,
                               TBandLayout& out) {
  const double bandWidth = s_.pageWidthMm() - s_.toMm(s_.marginLeft) - s_.toMm(s_.marginRight);
  const QFont font = fontFor(e, s_);
  TPageItem item;
  double left = s_.toMm(e.left), top = s_.toMm(e.top);
  double width = s_.toMm(e.width), height = s_.toMm(e.height);

  if (e.kind == TElementKind::Picture) {
    if (e.picture.isNull()) return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Pictures go into the page as PNG bytes.
    e.picture.save(&buffer, "PNG");
    item.kind = TPageItemKind::Picture;
    item.data.assign(png.constData(), static_cast<std::size_t>(png.size()));
  } else if (e.kind == TElementKind::RichText) {
    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(measureDevice());
    doc.setDocumentMargin(0);
    doc.setDefaultFont(font);
    QString text = textOf(e, band, emptyRow);
    if (Qt::mightBeRichText(text))
      doc.setHtml(text);
    else
      doc.setPlainText(text);
    doc.setTextWidth(width * kMeasurePxPerMm);
    // The box never shrinks below its declared height; it only grows to the laid-out text.
    height = std::max(height, doc.size().height() / kMeasurePxPerMm);
    item.kind = TPageItemKind::RichText;
    item.data = doc.toHtml().toStdString();
    setFont(item, font);
  } else {
    QString text = textOf(e, band, emptyRow);
    QFontMetricsF metrics(font, measureDevice());
    if (e.wordWrap) {
      QRectF r =
          metrics.boundingRect(QRectF(0, 0, width * kMeasurePxPerMm, 1e9), Qt::TextWordWrap, text);
      height = std::max(height, r.height() / kMeasurePxPerMm);
      item.flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    } else {
      double textWidth = metrics.horizontalAdvance(text) / kMeasurePxPerMm;
      // Example: a 0-width box holding text 30 mm wide becomes 30 mm wide, while a fixed 22.5 mm
      // box keeps its width.
      if (e.autoSize || width <= 0) width = std::max(width, textWidth);
      height = std::max(height, metrics.height() / kMeasurePxPerMm);
      // A text wider than a fixed box is printed in full rather than cut off.
      int align = Qt::AlignLeft;
      if (e.align == TElementAlign::Right) align = Qt::AlignRight;
      if (e.align == TElementAlign::BandCentre) align = Qt::AlignHCenter;
      item.flags = align | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
    }
    item.kind = TPageItemKind::Text;
    item.data = text.toStdString();
    setFont(item, font);
  }
  // BandCentre replaces left: a 57.4 mm box in a 175 mm band starts at 58.8 mm.
  if (e.align == TElementAlign::BandCentre) left = (bandWidth - width) / 2;
  item.x = um(left);
  item.y = um(top);
  item.width = um(width);
  item.height = um(height);
  // The band grows to its lowest element bottom. Example: a box at 2.4 mm grown to 12 mm high
  // makes a 10.6 mm band 14.4 mm high.
  out.height = std::max(out.height, top + height);
  out.items.push_back(std::move(item));
}

TBandLayout TReportRun::layout(const TReportBand& band, bool emptyRow) {
  TBandLayout out;
  out.height = s_.toMm(band.height);
  for (const TReportElement& e : band.elements) layoutElement(e, band, emptyRow, out);
  const double width = s_.pageWidthMm() - s_.toMm(s_.marginLeft) - s_.toMm(s_.marginRight);
  auto line = [&](double y) {
    TPageItem item;
    item.kind = TPageItemKind::Line;
    item.y = um(y);
    item.width = um(width);
    // For lines, flags hold the stroke width in µm, here 200.
    item.flags = static_cast<std::uint32_t>(um(kLineWidthMm));
    out.items.push_back(item);
  };
  if (band.lineTop) line(0);
  // The bottom line follows the grown height.
  if (band.lineBottom) line(out.height);
  return out;
}

void TReportRun::startPage() {
  ++pageNumber_;
  // The hook runs before the title is placed, so title elements it changes print with the new
  // values.
  if (report_.onStartPage) report_.onStartPage(pageNumber_);
  page_ = TReportPage{};
  page_.widthUm = um(s_.pageWidthMm());
  page_.heightUm = um(s_.pageHeightMm());
  pageOpen_ = true;
  y_ = s_.toMm(s_.marginTop);
  // Title bands print only on the first page.
  if (pageNumber_ == 1)
    for (const TReportBand* band : title_) place(*band);
}

void TReportRun::finishPage() {
  // Footers fill exactly the space place keeps free above the bottom margin.
  double y = s_.pageHeightMm() - s_.toMm(s_.marginBottom) - footerHeight_;
  for (const TReportBand* band : footer_) {
    TBandLayout l = layout(*band, false);
    for (TPageItem& item : l.items) {
      item.x += um(s_.toMm(s_.marginLeft));
      item.y += um(y);
      page_.items.push_back(std::move(item));
    }
    y += l.height;
  }
  pageOpen_ = false;
  printer_.addPage(std::move(page_));
}

void TReportRun::place(const TReportBand& band, bool emptyRow) {
  TBandLayout l = layout(band, emptyRow);
  const double limit = s_.pageHeightMm() - s_.toMm(s_.marginBottom) - footerHeight_;
  // A page breaks only when the band overflows and something already lies below the top margin. A
  // band taller than a free page is therefore placed on the fresh page anyway, not broken again.
  // The 1e-9 absorbs rounding.
  if (y_ + l.height > limit + 1e-9 && y_ > s_.toMm(s_.marginTop) + 1e-9) {
    finishPage();
    startPage();
    // Laid out again because elements such as PAGENUMBER belong to the new page.
    l = layout(band, emptyRow);  // PAGENUMBER and friends belong to the new page
  }
  for (TPageItem& item : l.items) {
    item.x += um(s_.toMm(s_.marginLeft));
    item.y += um(y_);
    page_.items.push_back(std::move(item));
  }
  y_ += l.height;
}

int TReportRun::run(const std::vector<TReportBand*>& title, const std::vector<TReportBand*>& detail,
                    const std::vector<TReportBand*>& sub, const std::vector<TReportBand*>& footer) {
  title_ = title;
  footer_ = footer;
  // The footer height must be known before the first page, so place keeps room for it from the
  // start.
  for (const TReportBand* band : footer) footerHeight_ += s_.toMm(band->height);
  printer_.setTitle(s_.title);
  printer_.begin();
  startPage();

  TReportDataSource* master = report_.masterSource;
  const int masterRows = master ? master->rowCount() : 1;
  int masterDone = 0;
  auto printDetail = [&](bool emptyRow) {
    for (const TReportBand* band : detail) place(*band, emptyRow);
    for (const TReportBand* band : sub) {
      TReportDataSource* ds = band->dataSource;
      const int rows = ds ? ds->rowCount() : -1;
      int done = 0;
      if (ds && ds->first()) {
        do {
          place(*band);
          ++done;
          // With one master row, progress follows the sub-detail rows; with more, it follows
          // master rows. Example: 2 of 3 done gives 66. It stays at 99 or below here.
          if (rows > 0 && masterRows == 1) printer_.setProgress(std::min(99, done * 100 / rows));
        } while (ds->next());
      } else if (band->printIfEmpty) {
        place(*band, true);
      }
    }
    ++masterDone;
    if (masterRows > 1) printer_.setProgress(std::min(99, masterDone * 100 / masterRows));
  };
  if (!master) {
    printDetail(false);
  } else if (master->first()) {
    do printDetail(false);
    while (master->next());
  } else if (s_.printIfEmpty) {
    printDetail(true);
  }
  // An empty master with printIfEmpty off places no band, but page 1 with its title and footers is
  // still produced, so the result is at least 1.
  finishPage();
  printer_.finish();
  return pageNumber_;
}

}  // namespace

double TReportSettings::pageWidthMm() const {
  QSizeF size = paper.size(QPageSize::Millimeter);
  // Landscape swaps the paper's sides: A4 becomes 297 mm wide.
  return landscape ? size.height() : size.width();
}

double TReportSettings::pageHeightMm() const {
  QSizeF size = paper.size(QPageSize::Millimeter);
  return landscape ? size.width() : size.height();
}

TReportElement* TReportBand::find(const QString& name) {
  // The first element with the name wins; element() searches the bands in the order they were
  // added.
  for (TReportElement& e : elements)
    if (e.name == name) return &e;
  return nullptr;
}

TReportBand& TBandReport::addBand(TBandKind kind, const QString& name, double height) {
  auto band = std::make_unique<TReportBand>();
  band->kind = kind;
  band->name = name;
  band->height = height;
  bands_.push_back(std::move(band));
  // Bands are held through unique_ptr, so the returned reference stays valid as more bands are
  // added.
  return *bands_.back();
}

TReportBand* TBandReport::band(const QString& name) {
  for (auto& b : bands_)
    if (b->name == name) return b.get();
  return nullptr;
}

TReportElement* TBandReport::element(const QString& name) {
  for (auto& b : bands_)
    if (TReportElement* e = b->find(name)) return e;
  return nullptr;
}

int TBandReport::preview() {
  TQRPreviewInterface* window = previewInterface();
  // Without a registered preview window nothing runs and -1 is returned.
  if (!window) return -1;
  TQRPrinter printer;
  bool closed = false;
  // Events are processed after each page while preparing, so the window can close before prepare
  // returns. The flag records that so the wait below is skipped.
  QObject::connect(&printer, &TQRPrinter::previewClosed, [&closed] { closed = true; });
  printer.setTitle(settings.title);
  printer.setProcessEventsPerPage(true);
  window->Show(&printer);
  const int pages = prepare(printer);
  printer.setProcessEventsPerPage(false);
  if (!closed) {
    QEventLoop loop;
    QObject::connect(&printer, &TQRPrinter::previewClosed, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return pages;
}

int TBandReport::prepare(TQRPrinter& printer) {
  std::vector<TReportBand*> title, detail, sub, footer;
  // Within each kind, bands keep the order in which they were added.
  for (auto& b : bands_) {
    switch (b->kind) {
      case TBandKind::Title:
        title.push_back(b.get());
        break;
      case TBandKind::Detail:
        detail.push_back(b.get());
        break;
      case TBandKind::SubDetail:
        sub.push_back(b.get());
        break;
      case TBandKind::PageFooter:
        footer.push_back(b.get());
        break;
    }
  }
  TReportRun run(*this, printer);
  return run.run(title, detail, sub, footer);
}

}  // namespace tarnvik::report
