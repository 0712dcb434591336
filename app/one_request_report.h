// The report form of one service request: `qrRequest`, a band report of the
// request's fields and one line per event, with the logo in the title and
// the company letterhead in the footer of every page. The form is never
// shown; it reads the current record of the two datasets it is given (the
// request and its events, linked master-detail) each time the report runs.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "app/report/band_report.h"
#include "app/report/report_data.h"
#include "engine/components/dataset.h"

namespace tarn::app {

struct TAppState;

// A report data source over a dataset: rows in the dataset's order, field
// values as the program shows them.
class TDataSetReportSource : public tarnvik::report::TReportDataSource {
 public:
  explicit TDataSetReportSource(TDataSet* dataset) : dataset_(dataset) {}
  bool first() override;
  bool next() override;
  QString fieldText(const QString& field) const override;
  int rowCount() const override;

 private:
  TDataSet* dataset_;
};

class TfmqrOneRequest {
 public:
  // Fills the form: the logo from `state.databaseDir` + "/Logo.bmp", the
  // footer from the company values, `QRLabel4` from `totalPages`. When the
  // logo cannot be loaded, `onLogoError` gets the message and the logo box
  // stays empty.
  TfmqrOneRequest(TDataSet* request, TDataSet* events, const TAppState& state,
                  const std::function<void(const QString&)>& onLogoError);

  tarnvik::report::TBandReport qrRequest;
  int totalPages = 0;

  // The first of the two runs: the report into a page store that is
  // dropped again; sets and answers `totalPages`.
  int countPages();
  // The second run into `printer`, each page heading showing `totalPages`.
  int prepare(tarnvik::report::TQRPrinter& printer);
  // Both runs, the second into the registered preview window; returns when
  // it closes. Answers the number of pages, or -1 without a preview window.
  int previewReport();

 private:
  void build(const TAppState& state);
  void loadLogo(const QString& databaseDir, const std::function<void(const QString&)>& onError);
  // Copies the current request's free text into the rich text box.
  void readNotes();

  TDataSet* request_;
  std::unique_ptr<TDataSetReportSource> requestSource_;
  std::unique_ptr<TDataSetReportSource> eventSource_;
};

}  // namespace tarn::app
