/*
 * A scroll area that shows one page of a TQRPrinter at a chosen zoom. TPageView is the scrolled
 * widget; it paints the owner's current page through paintPage. setPrinter connects to the
 * printer's page signals and forwards them; setPageNumber, setZoom and zoomToFit change state and
 * then call updatePageSize, which resizes the view to the current page at the current pixels per
 * millimetre.
 */
#include "app/report/qr_preview.h"

#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "app/report/page_painter.h"

namespace tarnvik::report {

// The page itself, white on the scroll area's background.
class TQRPreview::TPageView : public QWidget {
 public:
  explicit TPageView(TQRPreview* owner) : owner_(owner) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    TQRPrinter* printer = owner_->printer();
    const int n = owner_->pageNumber();
    // An empty or out-of-range page number leaves just the white area.
    if (!printer || n < 1 || n > printer->pageCount()) return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintPage(painter, printer->pages()[static_cast<std::size_t>(n - 1)], owner_->pxPerMm());
  }

 private:
  TQRPreview* owner_;
};

TQRPreview::TQRPreview(QWidget* parent) : QScrollArea(parent), view_(new TPageView(this)) {
  setObjectName(QStringLiteral("QRPreview1"));
  setBackgroundRole(QPalette::Dark);
  setAlignment(Qt::AlignCenter);
  setWidget(view_);
  // The view keeps the size updatePageSize gives it, and the scroll bars follow it.
  setWidgetResizable(false);
  updatePageSize();
}

void TQRPreview::setPrinter(TQRPrinter* printer) {
  // Drops every connection from the old printer to this preview before switching.
  if (printer_) disconnect(printer_, nullptr, this, nullptr);
  printer_ = printer;
  if (printer) {
    connect(printer, &TQRPrinter::pageAvailable, this, [this](int n) {
      // Page size is only known once the first page exists.
      if (n == 1) updatePageSize();
      view_->update();
      emit pageAvailable(n);
    });
    connect(printer, &TQRPrinter::progressUpdate, this, &TQRPreview::progressUpdate);
  }
  updatePageSize();
}

// At zoom 100 and 96 dpi this gives 96 / 25.4, about 3.78 px/mm, so an A4 width of 210 mm is about
// 794 px.
double TQRPreview::pxPerMm() const { return zoom_ / 100.0 * logicalDpiX() / 25.4; }

void TQRPreview::setPageNumber(int n) {
  if (n < 1 || n > pageCount()) return;
  pageNumber_ = n;
  updatePageSize();
  view_->update();
}

void TQRPreview::setZoom(int percent) {
  zoom_ = std::max(1, percent);
  updatePageSize();
}

void TQRPreview::zoomToFit() {
  double widthMm = 210, heightMm = 297;
  if (printer_ && printer_->pageCount() > 0) {
    const TReportPage& page = printer_->pages().front();
    widthMm = page.widthUm / 1000.0;
    heightMm = page.heightUm / 1000.0;
  }
  const double mm = logicalDpiX() / 25.4;
  const QSize room = maximumViewportSize() - QSize(8, 8);
  // Example at 96 dpi with room 592 × 792: the width gives 0.746, the height 0.705, so the zoom
  // becomes 70.
  const double fit = std::min(room.width() / (widthMm * mm), room.height() / (heightMm * mm));
  setZoom(std::max(1, static_cast<int>(fit * 100)));
}

void TQRPreview::updatePageSize() {
  // A4 in millimetres is used when there is no printer or the current page number does not exist.
  double widthMm = 210, heightMm = 297;
  if (printer_ && pageNumber_ >= 1 && pageNumber_ <= printer_->pageCount()) {
    const TReportPage& page = printer_->pages()[static_cast<std::size_t>(pageNumber_ - 1)];
    widthMm = page.widthUm / 1000.0;
    heightMm = page.heightUm / 1000.0;
  }
  view_->resize(qRound(widthMm * pxPerMm()), qRound(heightMm * pxPerMm()));
  view_->update();
}

}  // namespace tarnvik::report
