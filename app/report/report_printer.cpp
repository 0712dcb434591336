/*
 * Holds the pages of a report run and sends them to a printer or a PDF file. A run is begin(),
 * then addPage() per page, each signalling pageAvailable with the new count, then finish(), which
 * reports 100 and goes finished; loadPages() replays that sequence, and clear() goes back to
 * ready. Both outputs go through paintAll: the first page's size is set on the device before
 * painting, and each later page sets its own size. The chosen printer is an index into
 * installedPrinterNames(), read afresh on each call.
 */
#include "app/report/report_printer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include "app/report/page_file.h"
#include "app/report/page_painter.h"
#include "app/report/printer_list.h"

namespace tarnvik::report {
namespace {

// Resolution given to the PDF writer; writePdf passes 1200 / 25.4 ≈ 47.24 device pixels per
// millimetre to paintPage.
constexpr int kPdfDpi = 1200;

// Draws every page on a device that pages with `newPage`.
template <typename Device>
bool paintAll(Device& device, const TPageList& pages, double pxPerMm) {
  QPainter painter;
  // When the device cannot be opened nothing is drawn and false is returned.
  if (!painter.begin(&device)) return false;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) {
      // The size is set before newPage() so that the new page takes it, which lets a report mix
      // page sizes; the caller sizes the first page.
      device.setPageSize(pageSizeOf(pages[i]));
      if (!device.newPage()) return false;
    }
    paintPage(painter, pages[i], pxPerMm);
  }
  // The result is end()'s, so a failure while finishing the device also gives false.
  return painter.end();
}

}  // namespace

// With an empty or uninstalled default name the index stays on the last name; with no names at all
// it is -1, which printerName() turns into an empty name.
TQRPrinter::TQRPrinter(QObject* parent) : QObject(parent) {
  // The system's default printer, else the PDF printer (always last).
  const QStringList names = installedPrinterNames();
  printerIndex_ = static_cast<int>(names.size()) - 1;
  const QString system = defaultPrinterName();
  if (!system.isEmpty() && names.contains(system))
    printerIndex_ = static_cast<int>(names.indexOf(system));
}

void TQRPrinter::setPrinterIndex(int index) {
  const int count = static_cast<int>(installedPrinterNames().size());
  // An out-of-range index leaves the choice unchanged.
  if (index >= 0 && index < count) printerIndex_ = index;
}

QString TQRPrinter::printerName() const {
  const QStringList names = installedPrinterNames();
  return printerIndex_ >= 0 && printerIndex_ < names.size() ? names[printerIndex_] : QString();
}

// Values below 1 become 1 (0 gives 1). The driver check uses the printer chosen now, so call this
// after setPrinterIndex(); a later change of printer does not recheck the count.
void TQRPrinter::setCopyCount(int copies) {
  copies_ = std::max(1, copies);
  if (copies_ > 1 && !driverHandlesCopies(printerName())) copies_ = 1;
}

bool TQRPrinter::printOnChosenPrinter() const {
  const QString name = printerName();
  // The PDF printer ignores the copy count and writes to outputFileName_; with no file name
  // nothing is written.
  if (name == kPdfPrinterName) {
    if (outputFileName_.isEmpty()) return false;
    return writePdf(outputFileName_);
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setPrinterName(name);
  printer.setCopyCount(copies_);
  return print(printer);
}

// Only real changes emit stateChanged, so listeners never get the same state twice in a row.
void TQRPrinter::setState(TPrinterState state) {
  if (state_ == state) return;
  state_ = state;
  emit stateChanged(state);
}

void TQRPrinter::begin() {
  pages_.clear();
  // Reset to -1 so that setProgress(0) emits even when the last run also ended on 0.
  progress_ = -1;
  setState(TPrinterState::Busy);
  setProgress(0);
}

void TQRPrinter::addPage(TReportPage page) {
  pages_.push_back(std::move(page));
  emit pageAvailable(pageCount());
  // User input is excluded, so no click or key is handled while the run is still adding pages.
  if (processEvents_) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TQRPrinter::setProgress(int percent) {
  // Repeated values are dropped, so a caller may report the same percent for many rows.
  if (percent == progress_) return;
  progress_ = percent;
  emit progressUpdate(percent);
}

void TQRPrinter::finish() {
  setProgress(100);
  setState(TPrinterState::Finished);
}

void TQRPrinter::clear() {
  pages_.clear();
  progress_ = -1;
  setState(TPrinterState::Ready);
}

void TQRPrinter::savePages(const QString& path) const { savePageFile(path.toStdString(), pages_); }

void TQRPrinter::loadPages(const QString& path) {
  // The file is read before begin(), so when loadPageFile throws, the old pages and state are
  // kept.
  TPageList pages = loadPageFile(path.toStdString());
  begin();
  for (TReportPage& page : pages) addPage(std::move(page));
  finish();
}

bool TQRPrinter::writePdf(const QString& path) const {
  QPdfWriter writer(path);
  writer.setTitle(title_);
  writer.setCreator(QStringLiteral("Tarnvik"));
  writer.setResolution(kPdfDpi);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  if (!pages_.empty()) writer.setPageSize(pageSizeOf(pages_.front()));
  // With no pages the writer keeps its default page size.
  if (pages_.empty()) {
    // An empty document still gives a readable PDF of one blank page.
    QPainter painter(&writer);
    return painter.end();
  }
  return paintAll(writer, pages_, kPdfDpi / 25.4);
}

bool TQRPrinter::print(QPrinter& printer) const {
  // Full page puts the painter's origin at the paper's corner rather than at the printable area.
  printer.setFullPage(true);
  printer.setDocName(title_);
  if (!pages_.empty()) printer.setPageSize(pageSizeOf(pages_.front()));
  return paintAll(printer, pages_, printer.resolution() / 25.4);
}

}  // namespace tarnvik::report
