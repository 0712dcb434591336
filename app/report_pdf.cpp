/*
 * Writes the one-request report for a run without a window. It checks the request number and the
 * file name, opens the request and event tables read-only with the events linked to the current
 * request, locates the request, lays out the report, and writes it as PDF. Each failure returns at
 * once with a one-line message, so ok is set only at the end.
 */
#include "app/report_pdf.h"

#include <QFile>
#include <exception>

#include "app/app_state.h"
#include "app/one_request_report.h"
#include "app/report/report_printer.h"
#include "app/schema/register_schema.h"
#include "engine/components/data_link.h"
#include "engine/components/tarn_table.h"

namespace tarn::app {

namespace request = tarn::schema::request;
namespace event = tarn::schema::event;

namespace {

TReportPdfResult Fail(const QString& text) {
  TReportPdfResult result;
  result.error = text;
  return result;
}

}  // namespace

TReportPdfResult WriteRequestReportPdf(const TAppState& state, const QString& idText,
                                       const QString& pdfPath) {
  bool numeric = false;
  // Blanks around the number are ignored (" 42 " gives 42); text such as "12a", zero and negatives
  // are rejected.
  const qlonglong id = idText.trimmed().toLongLong(&numeric);
  if (!numeric || id <= 0)
    return Fail(QStringLiteral("\"%1\" is not a request number.").arg(idText));
  if (pdfPath.isEmpty()) return Fail(QStringLiteral("No PDF file name given."));

  const std::string directory = state.databaseDir.toStdString() + "/";
  TTarnTable requests;
  TTarnTable events;
  TDataSource requestSource(&requests);
  try {
    requests.SetDatabaseName(directory);
    requests.SetTableName(request::kTable);
    requests.SetReadOnly(true);
    requests.Open();
    events.SetDatabaseName(directory);
    events.SetTableName(event::kTable);
    events.SetIndexName(event::kIndexID);
    events.SetReadOnly(true);
    // The event table follows the request table's current row through requestSource, matching on
    // the event ID field, so locating a request also selects its events.
    events.SetMasterSource(&requestSource);
    events.SetMasterFields(std::string(event::kID));
    events.Open();
  } catch (const std::exception& e) {
    return Fail(QStringLiteral("Cannot open the register in \"%1\": %2")
                    .arg(state.databaseDir, QString::fromLocal8Bit(e.what())));
  }
  try {
    // Locate moves the request table to the row with that ID, which the event link and the report
    // then read.
    if (!requests.Locate(std::string(request::kID), {TVariant(static_cast<std::int64_t>(id))}, {}))
      return Fail(QStringLiteral("There is no request %1 in the register.").arg(id));
  } catch (const std::exception& e) {
    return Fail(
        QStringLiteral("Cannot read request %1: %2").arg(id).arg(QString::fromLocal8Bit(e.what())));
  }

  TReportPdfResult result;
  try {
    TfmqrOneRequest form(&requests, &events, state,
                         [&](const QString& message) { result.warning = message; });
    // countPages() runs before prepare() so that the heading can show the page total.
    form.countPages();
    tarnvik::report::TQRPrinter printer;
    result.pages = form.prepare(printer);
    // Opened here first so that a file that cannot be written gives its
    // reason rather than the painter's warning.
    QFile probe(pdfPath);
    if (!probe.open(QIODevice::WriteOnly))
      return Fail(QStringLiteral("Cannot write the PDF file \"%1\": %2.")
                      .arg(pdfPath, probe.errorString()));
    probe.close();
    if (!printer.writePdf(pdfPath)) {
      // The file is removed so no partly written PDF is left behind.
      QFile::remove(pdfPath);
      return Fail(QStringLiteral("Cannot write the PDF file \"%1\".").arg(pdfPath));
    }
  } catch (const std::exception& e) {
    return Fail(
        QStringLiteral("Cannot read request %1: %2").arg(id).arg(QString::fromLocal8Bit(e.what())));
  }
  result.ok = true;
  return result;
}

}  // namespace tarn::app
