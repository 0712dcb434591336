/*
 * Builds the print dialog's widgets once in the constructor, refills them from the public fields
 * each time the dialog is shown, and writes the chosen printer, range and copies back to those
 * fields only when OK passes the range check. FormShow loads the installed printer names and the
 * page count from ReportPrinter. cbPrintersChange probes the selected printer by briefly switching
 * ReportPrinter's printer and copy count, then restoring both. The showing_ flag keeps the combo
 * box's index signal from probing while FormShow refills the list.
 */
#include "app/select_printer.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/messages.h"
#include "app/report/printer_list.h"

namespace tarn::app {

using tarnvik::report::installedPrinterNames;

TfrmSelectPrinter::TfrmSelectPrinter(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmSelectPrinter"));
  setWindowTitle(QStringLiteral("Print"));

  auto* printerLabel = new QLabel(QStringLiteral("&Printer"), this);
  cbPrinters_ = new QComboBox(this);
  cbPrinters_->setObjectName(QStringLiteral("cbPrinters"));
  printerLabel->setBuddy(cbPrinters_);

  auto* range = new QGroupBox(QStringLiteral("Print range"), this);
  AllPagesRb_ = new QRadioButton(range);
  AllPagesRb_->setObjectName(QStringLiteral("AllPagesRb"));
  // All pages starts checked, so the range boxes below start disabled to match it.
  AllPagesRb_->setChecked(true);
  RangeRb_ = new QRadioButton(QStringLiteral("Pages"), range);
  RangeRb_->setObjectName(QStringLiteral("RangeRb"));
  FromEdt_ = new QLineEdit(range);
  FromEdt_->setObjectName(QStringLiteral("FromEdt"));
  ToEdt_ = new QLineEdit(range);
  ToEdt_->setObjectName(QStringLiteral("ToEdt"));
  FromEdt_->setEnabled(false);
  ToEdt_->setEnabled(false);
  auto* fromLabel = new QLabel(QStringLiteral("&from:"), range);
  fromLabel->setBuddy(FromEdt_);
  auto* toLabel = new QLabel(QStringLiteral("&to:"), range);
  toLabel->setBuddy(ToEdt_);
  auto* rangeLayout = new QGridLayout(range);
  rangeLayout->addWidget(AllPagesRb_, 0, 0, 1, 5);
  rangeLayout->addWidget(RangeRb_, 1, 0);
  rangeLayout->addWidget(fromLabel, 1, 1);
  rangeLayout->addWidget(FromEdt_, 1, 2);
  rangeLayout->addWidget(toLabel, 1, 3);
  rangeLayout->addWidget(ToEdt_, 1, 4);

  auto* copies = new QGroupBox(QStringLiteral("Copies"), this);
  auto* copiesLabel = new QLabel(QStringLiteral("Number of &copies:"), copies);
  CopiesSe_ = new QSpinBox(copies);
  CopiesSe_->setObjectName(QStringLiteral("CopiesSe"));
  // The spin box clamps to 1..99, so a Copies of 150 set by the caller is shown as 99 and comes
  // back as 99 after OK.
  CopiesSe_->setRange(1, 99);
  CopiesSe_->setValue(1);
  copiesLabel->setBuddy(CopiesSe_);
  auto* copiesLayout = new QHBoxLayout(copies);
  copiesLayout->addWidget(copiesLabel);
  copiesLayout->addWidget(CopiesSe_);

  BitBtn1_ = new QPushButton(QStringLiteral("&OK"), this);
  BitBtn1_->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1_->setDefault(true);
  BitBtn2_ = new QPushButton(QStringLiteral("&Abort"), this);
  BitBtn2_->setObjectName(QStringLiteral("BitBtn2"));
  auto* bevel = new QFrame(this);
  bevel->setFrameShape(QFrame::HLine);
  StatusLbl_ = new QLabel(this);
  StatusLbl_->setObjectName(QStringLiteral("StatusLbl"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BitBtn1_);
  buttons->addWidget(BitBtn2_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(printerLabel);
  layout->addWidget(cbPrinters_);
  layout->addWidget(range);
  layout->addWidget(copies);
  layout->addLayout(buttons);
  layout->addWidget(bevel);
  layout->addWidget(StatusLbl_);

  // clear, addItems and setCurrentIndex in FormShow can all fire this signal; showing_ suppresses
  // the probe then, and FormShow runs it once at its end instead.
  connect(cbPrinters_, &QComboBox::currentIndexChanged, this, [this] {
    if (!showing_) cbPrintersChange();
  });
  // Both buttons share one handler that reads only RangeRb_'s state, so either click leaves the
  // boxes in step with the checked button.
  connect(AllPagesRb_, &QRadioButton::clicked, this, &TfrmSelectPrinter::AllPagesRbClick);
  connect(RangeRb_, &QRadioButton::clicked, this, &TfrmSelectPrinter::AllPagesRbClick);
  // Each lambda passes its own box, so one handler serves both; the handler's clear() fires
  // textChanged again with empty text, which passes the check at once.
  connect(FromEdt_, &QLineEdit::textChanged, this, [this] { FromEdtChange(FromEdt_); });
  connect(ToEdt_, &QLineEdit::textChanged, this, [this] { FromEdtChange(ToEdt_); });
  connect(BitBtn1_, &QPushButton::clicked, this, &TfrmSelectPrinter::BitBtn1Click);
  connect(BitBtn2_, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmSelectPrinter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The base event first, then FormShow on every showing, so reopening the dialog picks up the
  // current field values.
  FormShow();
}

void TfrmSelectPrinter::FormShow() {
  showing_ = true;
  StatusLbl_->setText(QStringLiteral("Wait..."));
  if (Copies <= 0) Copies = 1;
  CopiesSe_->setValue(Copies);
  cbPrinters_->clear();
  cbPrinters_->addItems(installedPrinterNames());
  cbPrinters_->setCurrentIndex(PrinterIndex);
  // Without a ReportPrinter the count is 0, giving "All 0 pages" and a To box of "0".
  const int pages = ReportPrinter ? ReportPrinter->pageCount() : 0;
  AllPagesRb_->setText(QStringLiteral("All %1 pages").arg(pages));
  FromEdt_->setText(QStringLiteral("1"));
  ToEdt_->setText(QString::number(pages));
  showing_ = false;
  // Lets pending events run, among them the painting of "Wait...", before the probe.
  QApplication::processEvents();
  cbPrintersChange();
}

void TfrmSelectPrinter::cbPrintersChange() {
  if (!ReportPrinter) return;
  // The probe asks for 2 copies on the selected printer; a copy count that reads back below 2
  // means single printouts only. The previous copy count and printer are then restored in the
  // reverse order of setting, so the dialog changes ReportPrinter only as far as OK's caller does
  // with the fields.
  const int index = ReportPrinter->printerIndex();
  const int copies = ReportPrinter->copyCount();
  ReportPrinter->setPrinterIndex(cbPrinters_->currentIndex());
  ReportPrinter->setCopyCount(2);
  StatusLbl_->setText(ReportPrinter->copyCount() < 2 ? kSingleCopiesStatus : kMultipleCopiesStatus);
  ReportPrinter->setCopyCount(copies);
  ReportPrinter->setPrinterIndex(index);
}

void TfrmSelectPrinter::AllPagesRbClick() {
  // The range boxes are usable only while Pages is checked; ToEdt_ follows FromEdt_'s state.
  FromEdt_->setEnabled(RangeRb_->isChecked());
  ToEdt_->setEnabled(FromEdt_->isEnabled());
}

void TfrmSelectPrinter::FromEdtChange(QLineEdit* edit) {
  // Any character outside 0-9 empties the whole box: typing "1a" leaves it empty, and a minus sign
  // is refused the same way.
  for (QChar c : edit->text()) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
      edit->clear();
      return;
    }
  }
}

void TfrmSelectPrinter::BitBtn1Click() {
  // With All pages checked, from and to stay 0 and are stored as they are.
  int from = 0, to = 0;
  if (RangeRb_->isChecked()) {
    bool fromOk = false, toOk = false;
    from = FromEdt_->text().toInt(&fromOk);
    to = ToEdt_->text().toInt(&toOk);
    // Page 0 would mean "all pages" to the printing code, so it is refused
    // like an empty box.
    if (!fromOk || !toOk || from < 1 || to < 1) {
      // Focus goes to the box at fault: From when it is empty or "0" (toInt gives ok with 0),
      // otherwise To; e.g. From "3", To "" focuses To.
      ShowWarning(this, kPageRangeMessage);
      (!fromOk || from < 1 ? FromEdt_ : ToEdt_)->setFocus();
      return;
    }
  }
  FromPage = from;
  ToPage = to;
  // The fields are written only on this path, so Abort, which rejects, leaves Copies, PrinterIndex
  // and the range as the caller set them.
  Copies = CopiesSe_->value();
  PrinterIndex = cbPrinters_->currentIndex();
  accept();
}

}  // namespace tarn::app
