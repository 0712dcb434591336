// The printer object of a report run: it receives the pages the report
// produces (the page store), reports progress and its state, and prints or
// saves the pages. It lives on the GUI thread.
#pragma once

#include <QObject>
#include <QString>

#include "app/report/page_format.h"

class QPrinter;

namespace tarnvik::report {

enum class TPrinterState { Ready, Busy, Finished };

class TQRPrinter : public QObject {
  Q_OBJECT
 public:
  explicit TQRPrinter(QObject* parent = nullptr);

  QString title() const { return title_; }
  void setTitle(const QString& title) { title_ = title; }
  TPrinterState state() const { return state_; }
  const TPageList& pages() const { return pages_; }
  int pageCount() const { return static_cast<int>(pages_.size()); }

  // The report run: begin() empties the page store and goes busy; each
  // addPage() stores a page and signals pageAvailable(n); finish() goes
  // to finished and reports progress 100.
  void begin();
  void addPage(TReportPage page);
  void setProgress(int percent);
  void finish();
  // While set, each new page lets the event loop run (without operator
  // input), so an open preview window paints the pages as they arrive.
  void setProcessEventsPerPage(bool on) { processEvents_ = on; }
  // Drops the pages and goes back to ready.
  void clear();

  // Pages from and to a page file (app/report/page_file.h); loading
  // replaces the pages and leaves the printer finished. Both throw
  // EPageFileError.
  void savePages(const QString& path) const;
  void loadPages(const QString& path);

  // The chosen printer: an index into installedPrinterNames() (the PDF
  // printer by default), and the copy count as the driver keeps it:
  // setCopyCount() stores 1 when the driver cannot print several copies.
  int printerIndex() const { return printerIndex_; }
  void setPrinterIndex(int index);
  QString printerName() const;
  int copyCount() const { return copies_; }
  void setCopyCount(int copies);
  // Where the PDF printer writes; the caller asks the operator for it.
  QString outputFileName() const { return outputFileName_; }
  void setOutputFileName(const QString& path) { outputFileName_ = path; }
  // Prints the pages on the chosen printer with the copy count; false when
  // the printer fails or the PDF printer has no file name.
  bool printOnChosenPrinter() const;

  // Writes the pages to a PDF file; false when it cannot be written.
  bool writePdf(const QString& path) const;
  // Prints the pages on an opened printer; false when the printer fails.
  bool print(QPrinter& printer) const;

 signals:
  void pageAvailable(int pageNumber);
  void progressUpdate(int percent);
  void stateChanged(tarnvik::report::TPrinterState state);
  // The preview window showing these pages has closed.
  void previewClosed();

 private:
  void setState(TPrinterState state);

  QString title_;
  TPrinterState state_ = TPrinterState::Ready;
  TPageList pages_;
  int progress_ = -1;
  bool processEvents_ = false;
  int printerIndex_ = -1;
  int copies_ = 1;
  QString outputFileName_;
};

}  // namespace tarnvik::report
