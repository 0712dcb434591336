// A band report: title band on the first page, a detail band once (or
// once per row of a master source) each followed by its sub-detail bands,
// and a page footer at the bottom of every page. prepare() runs the report
// into a printer object's page store, one page at a time.
//
// Page breaks: a band that does not fit above the footer starts a new page
// (a band taller than a whole page is printed from the page top and runs
// into the footer's place rather than being split).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/report/report_band.h"
#include "app/report/report_printer.h"
#include "app/report/report_settings.h"

namespace tarnvik::report {

class TBandReport {
 public:
  TReportSettings settings;
  // When set, the detail band prints once per row of this source; when
  // not, it prints exactly once.
  TReportDataSource* masterSource = nullptr;
  // Called at the start of every page with its number, before any band of
  // that page is laid out, so callers can change element texts.
  std::function<void(int pageNumber)> onStartPage;

  TReportBand& addBand(TBandKind kind, const QString& name, double height);
  TReportBand* band(const QString& name);
  TReportElement* element(const QString& name);

  // Runs the report into `printer` (begin .. pages .. finish) and answers
  // the number of pages produced.
  int prepare(TQRPrinter& printer);

  // The preview run: opens the registered preview window on a printer
  // object of its own, runs the report into it while the window shows the
  // pages as they arrive, and returns when the window has closed. Answers
  // the number of pages; without a registered interface it answers -1 and
  // shows nothing.
  int preview();

 private:
  std::vector<std::unique_ptr<TReportBand>> bands_;
};

}  // namespace tarnvik::report
