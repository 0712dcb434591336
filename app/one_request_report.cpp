/*
 * Builds and runs the one-request report. TDataSetReportSource lets the band report read a
 * TDataSet: it walks rows through first and next and gives values as text from the current record.
 * The TfmqrOneRequest constructor lays out the title, detail, event sub-detail and page footer
 * bands and loads the logo. The report then runs twice, once to count pages into a printer that is
 * dropped and once for real. Before each run readNotes copies the current request's free text into
 * the notes box. No master source is set on qrRequest, so the detail prints once, for the request
 * dataset's current record.
 */
#include "app/one_request_report.h"

#include <QFont>
#include <QImageReader>

#include "app/app_state.h"
#include "app/data/ansi_text.h"
#include "app/report/report_printer.h"
#include "app/schema/register_schema.h"
#include "engine/components/field.h"

namespace tarn::app {

namespace request = tarn::schema::request;
namespace event = tarn::schema::event;

using tarnvik::report::TBandKind;
using tarnvik::report::TElementAlign;
using tarnvik::report::TElementKind;
using tarnvik::report::TReportBand;
using tarnvik::report::TReportElement;

bool TDataSetReportSource::first() {
  // An inactive dataset yields no rows; the run then prints an empty band only where the band
  // allows it.
  if (!dataset_->Active()) return false;
  dataset_->First();
  // First is called before the checks, so when true is returned the cursor is on the first record.
  return !dataset_->IsEmpty() && !dataset_->Eof();
}

bool TDataSetReportSource::next() {
  dataset_->Next();
  // The report walks the dataset's own cursor, not a copy of it.
  return !dataset_->Eof();
}

QString TDataSetReportSource::fieldText(const QString& field) const {
  if (!dataset_->Active() || dataset_->IsEmpty()) return QString();
  const TField& f = dataset_->FieldByName(field.toStdString());
  // Example: "14:05:09.250" becomes "14:05:09"; a text without a dot is left unchanged.
  QString text = AnsiToQString(f.AsString());
  // Times print to the second: the milliseconds would not fit the time boxes.
  if (f.DataType() == TFieldType::ftTime) text = text.section(QLatin1Char('.'), 0, 0);
  return text;
}

int TDataSetReportSource::rowCount() const {
  // -1 marks an inactive dataset; the run uses row counts for progress only when they are above 0.
  return dataset_->Active() ? dataset_->RecordCount() : -1;
}

namespace {

QFont Font(const char* family, double points, bool bold = false, bool italic = false) {
  QFont font{QString::fromLatin1(family)};
  font.setPointSizeF(points);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

TReportElement Text(const char* name, TElementKind kind, const QString& text, double left,
                    double top, const QFont& font, double width = 0) {
  TReportElement e;
  e.name = QString::fromLatin1(name);
  e.kind = kind;
  e.text = text;
  e.left = left;
  e.top = top;
  e.width = width;
  e.font = font;
  // A width of 0 or less lets the run widen the box to fit its text.
  e.autoSize = width <= 0;
  return e;
}

TReportElement Label(const char* name, const char* text, double left, double top,
                     const QFont& font) {
  return Text(name, TElementKind::Label, QString::fromUtf8(text), left, top, font);
}

TReportElement Field(const char* name, std::string_view field, double left, double top,
                     const QFont& font, double width = 0) {
  return Text(name, TElementKind::FieldText,
              QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size())), left, top,
              font, width);
}

}  // namespace

TfmqrOneRequest::TfmqrOneRequest(TDataSet* request, TDataSet* events, const TAppState& state,
                                 const std::function<void(const QString&)>& onLogoError)
    : request_(request),
      requestSource_(std::make_unique<TDataSetReportSource>(request)),
      eventSource_(std::make_unique<TDataSetReportSource>(events)) {
  build(state);
  loadLogo(state.databaseDir, onLogoError);
}

void TfmqrOneRequest::build(const TAppState& state) {
  // Units are millimetres, so every position and size below is in mm. On A4 portrait with 25 mm
  // and 10 mm side margins the band width is 175 mm.
  auto& s = qrRequest.settings;
  s.title = QStringLiteral("One service request");
  s.paper = QPageSize(QPageSize::A4);
  s.landscape = false;
  s.units = tarnvik::report::TReportUnits::Millimetres;
  s.marginTop = 20;
  s.marginBottom = 20;
  s.marginLeft = 25;
  s.marginRight = 10;
  s.defaultFont = Font("Arial", 10);
  s.printIfEmpty = true;

  const QFont arial10 = Font("Arial", 10);
  TReportBand& title = qrRequest.addBand(TBandKind::Title, QStringLiteral("QRBand1"), 15.9);
  title.lineBottom = true;
  title.dataSource = requestSource_.get();
  TReportElement logo;
  logo.name = QStringLiteral("qriLogga");
  logo.kind = TElementKind::Picture;
  logo.left = 1.3;
  logo.top = 1.3;
  logo.width = 26.5;
  logo.height = 13.2;
  title.add(logo);
  TReportElement heading =
      Label("QRLabel1", "Summary of one request", 0, 2.6, Font("Times New Roman", 16, true));
  // With BandCentre the run ignores left: (175 - 57.4) / 2 puts the heading at 58.8 mm.
  heading.width = 57.4;
  heading.height = 6.6;
  heading.autoSize = false;
  heading.align = TElementAlign::BandCentre;
  title.add(heading);
  // The service field keeps width 0, so it is measured to its text and then centred the same way.
  TReportElement service = Field("QRDBText6", request::kService, 0, 10.6, arial10);
  service.align = TElementAlign::BandCentre;
  title.add(service);
  title.add(Label("QRLabel8", "Printed", 127.3, 4.0, arial10));
  title.add(Text("QRSysData1", TElementKind::SysData, QString(), 140.5, 4.0, arial10));
  title.add(Label("QRLabel2", "Page", 128.1, 9.3, arial10));
  title.add(
      Text("QRExpr1", TElementKind::Expression, QStringLiteral("PAGENUMBER"), 136.0, 9.3, arial10));
  title.add(Label("QRLabel3", "(", 161.1, 9.3, arial10));
  // This empty box is the total page count, which the start-page hook fills from totalPages. The
  // title prints on page 1 only and reads, for example, "Page 1 (3)".
  title.add(Label("QRLabel4", "", 162.5, 9.3, arial10));
  title.add(Label("QRLabel5", ")", 167.7, 9.3, arial10));

  const QFont caption = Font("Arial", 8, false, true);
  const QFont value = Font("Times New Roman", 10);
  TReportBand& detail = qrRequest.addBand(TBandKind::Detail, QStringLiteral("QRBand3"), 39.7);
  detail.lineBottom = true;
  detail.dataSource = requestSource_.get();
  detail.add(Label("qrlRequest", "Request", 0, 1.3, Font("Times New Roman", 12, true)));
  detail.add(Field("qrdbtDatum", request::kDate, 22.5, 1.3, arial10, 22.5));
  detail.add(Field("qrdbtTid", request::kTime, 47.6, 1.3, arial10, 22.5));
  struct Pair {
    const char* captionName;
    const char* captionText;
    const char* valueName;
    std::string_view field;
    double left, captionTop, valueTop;
  };
  // Each entry adds an italic 8 pt caption above its 10 pt value, both at the same left edge.
  const Pair pairs[] = {
      {"qrlFelNamn", "Name", "qrdbtFelNamn", request::kName, 2.6, 6.6, 11.9},
      {"qrlFelAdress", "Address", "qrdbtFelAdress", request::kAddress, 46.3, 6.6, 11.9},
      {"qrlFelTelefon", "Phone", "qrdbtFelTelefon", request::kPhone, 2.6, 17.2, 22.5},
      {"qrlFelAnlaggning", "Sub", "qrdbtAnlaggning", request::kSub, 46.3, 17.2, 22.5},
      {"qrlFelOmrade", "Area", "qrdbtOmrade", request::kArea, 2.6, 27.8, 33.1},
      {"qrlFelTyp", "Problem", "QRDBText4", request::kProblem, 71.4, 27.8, 32.8},
      {"qrlFelprioritet", "Priority", "QRDBText5", request::kPriority, 124.4, 27.8, 32.8},
  };
  for (const Pair& p : pairs) {
    detail.add(Label(p.captionName, p.captionText, p.left, p.captionTop, caption));
    detail.add(Field(p.valueName, p.field, p.left, p.valueTop, value));
  }
  detail.add(Label("qrlFelanteckningar", "Notes", 101.9, 1.3, caption));
  // readNotes fills this box before each run, and its height grows to fit the notes.
  TReportElement notes;
  notes.name = QStringLiteral("qrrtAnteckningar");
  notes.kind = TElementKind::RichText;
  notes.left = 101.9;
  notes.top = 6.6;
  notes.width = 72.8;
  notes.height = 18.5;
  notes.font = value;
  detail.add(notes);

  TReportBand& events =
      qrRequest.addBand(TBandKind::SubDetail, QStringLiteral("QRSubDetail1"), 10.6);
  events.dataSource = eventSource_.get();
  // A request without events still prints one event band, with its fields empty.
  events.printIfEmpty = true;
  events.add(Field("qrdbtEventDate", event::kDate, 0, 2.4, arial10, 22.5));
  events.add(Field("qrdbtEventTime", event::kTime, 23.8, 2.4, arial10, 22.5));
  TReportElement text = Field("qrdbtEvent", event::kEvent, 47.6, 2.4, arial10, 125.7);
  // Wrapping within the fixed 125.7 mm lets a long event text grow the band downward.
  text.wordWrap = true;
  events.add(text);

  TReportBand& footer = qrRequest.addBand(TBandKind::PageFooter, QStringLiteral("QRBand2"), 10.6);
  footer.lineTop = true;
  const QFont footer9 = Font("Arial", 9);
  auto company = [&](const char* name, const QString& text, double left, double top,
                     const QFont& font) {
    footer.add(Text(name, TElementKind::Label, text, left, top, font));
  };
  // The company values are copied when the form is built, so later changes to the state do not
  // reach this form.
  company("qrlCompanyName", state.companyName, 4.2, 2.6, Font("Arial", 10, true));
  company("qrlCompanyAddress", state.companyAddress, 58.5, 1.3, footer9);
  company("qrlCompanyCity", state.companyCity, 58.5, 5.3, footer9);
  company("qrlPhoneCaption", QStringLiteral("Phone"), 86.0, 1.3, Font("Arial", 8));
  company("qrlCompanyPhone", state.companyPhone, 96.6, 1.3, footer9);
  company("qrlFaxCaption", QStringLiteral("Fax"), 88.6, 5.3, Font("Arial", 8));
  company("qrlCompanyFax", state.companyFax, 96.6, 5.3, footer9);
  company("qrlCompanyEmail", state.companyEmail, 134.7, 1.3, footer9);

  qrRequest.element(QStringLiteral("QRLabel4"))->text = QString::number(totalPages);
  // qrRequestStartPage: every page start shows the total of the first run.
  qrRequest.onStartPage = [this](int) {
    // Both runs pass through here before page 1's title is laid out. The counting run shows the
    // previous totalPages, but its pages are dropped.
    qrRequest.element(QStringLiteral("QRLabel4"))->text = QString::number(totalPages);
  };
}

void TfmqrOneRequest::loadLogo(const QString& databaseDir,
                               const std::function<void(const QString&)>& onError) {
  const QString path = databaseDir + QStringLiteral("/Logo.bmp");
  QImageReader reader(path);
  QImage image = reader.read();
  // On failure the logo element keeps a null picture, which the run leaves off the page.
  if (image.isNull()) {
    if (onError)
      onError(
          QStringLiteral("Cannot load the picture \"%1\": %2.").arg(path, reader.errorString()));
    return;
  }
  qrRequest.element(QStringLiteral("qriLogga"))->picture = image;
}

void TfmqrOneRequest::readNotes() {
  TReportElement* notes = qrRequest.element(QStringLiteral("qrrtAnteckningar"));
  notes->text = requestSource_->fieldText(QString::fromUtf8(
      request::kFreeText.data(), static_cast<qsizetype>(request::kFreeText.size())));
}

int TfmqrOneRequest::countPages() {
  readNotes();
  tarnvik::report::TQRPrinter counting;
  // prepare's return value becomes totalPages before the counted pages are cleared.
  totalPages = qrRequest.prepare(counting);
  counting.clear();
  return totalPages;
}

int TfmqrOneRequest::prepare(tarnvik::report::TQRPrinter& printer) {
  readNotes();
  return qrRequest.prepare(printer);
}

int TfmqrOneRequest::previewReport() {
  countPages();
  // qrRequest.preview calls TBandReport::prepare directly, not this class's prepare, so the notes
  // are read again here.
  readNotes();
  return qrRequest.preview();
}

}  // namespace tarn::app
