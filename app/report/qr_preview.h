// The preview control: shows one page of a printer object's page store at a
// zoom in percent, in a scroll area whose bars track the page. It follows
// the printer object as pages arrive.
#pragma once

#include <QPointer>
#include <QScrollArea>

#include "app/report/report_printer.h"

namespace tarnvik::report {

class TQRPreview : public QScrollArea {
  Q_OBJECT
 public:
  explicit TQRPreview(QWidget* parent = nullptr);

  void setPrinter(TQRPrinter* printer);
  TQRPrinter* printer() const { return printer_; }

  int pageNumber() const { return pageNumber_; }
  // Shows page n (1 .. page count); other values are ignored.
  void setPageNumber(int n);
  int pageCount() const { return printer_ ? printer_->pageCount() : 0; }
  int zoom() const { return zoom_; }
  void setZoom(int percent);
  // Zooms so that the whole page fits the visible area.
  void zoomToFit();

 signals:
  void pageAvailable(int pageNumber);
  void progressUpdate(int percent);

 private:
  void updatePageSize();
  double pxPerMm() const;

  class TPageView;
  TPageView* view_;
  QPointer<TQRPrinter> printer_;
  int pageNumber_ = 1;
  int zoom_ = 100;
};

}  // namespace tarnvik::report
