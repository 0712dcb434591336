// TfrmSelectPrinter: the printer dialog (caption "Print") of the preview
// window. The operator chooses a printer, all pages or a page range and a
// number of copies; the dialog tells whether the printer's driver prints
// several copies by itself. It does not print.
//
// A page range whose boxes are empty, not a number or 0 is refused with
// kPageRangeMessage and the dialog stays open: an empty box must never be
// read as "all pages". "All pages" prints everything.
#pragma once

#include <QDialog>

#include "app/report/report_printer.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace tarn::app {

inline const QString kPageRangeMessage =
    QStringLiteral("Enter the first and the last page to print, or choose all pages.");
inline const QString kSingleCopiesStatus =
    QStringLiteral("Printer can only handle single printouts");
inline const QString kMultipleCopiesStatus =
    QStringLiteral("Printer can handle multiple printouts");

class TfrmSelectPrinter : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmSelectPrinter(QWidget* parent = nullptr);

  // In: the pages and the printer selected at opening. In and out: Copies
  // (0 or less counts as 1). Out: the chosen printer index and the range,
  // both 0 for all pages.
  tarnvik::report::TQRPrinter* ReportPrinter = nullptr;
  int PrinterIndex = 0;
  int Copies = 1;
  int FromPage = 0;
  int ToPage = 0;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void cbPrintersChange();
  void AllPagesRbClick();
  void FromEdtChange(QLineEdit* edit);
  void BitBtn1Click();

  QComboBox* cbPrinters_;
  QRadioButton* AllPagesRb_;
  QRadioButton* RangeRb_;
  QLineEdit* FromEdt_;
  QLineEdit* ToEdt_;
  QSpinBox* CopiesSe_;
  QPushButton* BitBtn1_;
  QPushButton* BitBtn2_;
  QLabel* StatusLbl_;
  bool showing_ = false;
};

}  // namespace tarn::app
