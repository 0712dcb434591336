// `tarnvik --report-pdf ID FILE`: the one-request report of request ID
// written to a PDF file without a window (both runs, so the heading shows
// the page total), for operators who file reports by mail.
#pragma once

#include <QString>

namespace tarn::app {

struct TAppState;

struct TReportPdfResult {
  bool ok = false;
  QString error;    // one line, when !ok
  QString warning;  // the logo's message, when it could not be loaded
  int pages = 0;
};

// Reads request `idText` (a whole number) from the register in
// `state.databaseDir` and writes its report to `pdfPath`.
TReportPdfResult WriteRequestReportPdf(const TAppState& state, const QString& idText,
                                       const QString& pdfPath);

}  // namespace tarn::app
