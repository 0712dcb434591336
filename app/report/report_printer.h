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
  // Drops the pages and goes back to ready.
  void clear();

  // Pages from and to a page file (app/report/page_file.h); loading
  // replaces the pages and leaves the printer finished. Both throw
  // EPageFileError.
  void savePages(const QString& path) const;
  void loadPages(const QString& path);

  // Writes the pages to a PDF file; false when it cannot be written.
  bool writePdf(const QString& path) const;
  // Prints the pages on an opened printer; false when the printer fails.
  bool print(QPrinter& printer) const;

 signals:
  void pageAvailable(int pageNumber);
  void progressUpdate(int percent);
  void stateChanged(tarnvik::report::TPrinterState state);

 private:
  void setState(TPrinterState state);

  QString title_;
  TPrinterState state_ = TPrinterState::Ready;
  TPageList pages_;
  int progress_ = -1;
};

}  // namespace tarnvik::report
