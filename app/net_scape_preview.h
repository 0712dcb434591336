// TfrmNetScapePreview: the program's print preview window, and
// TQRMDIPreviewInterface, which the report engine calls to open it. The
// window shows a printer object's pages in the preview control, pages and
// zooms with buttons and keys, shows the state and progress in its status
// bar, and prints through TfrmSelectPrinter, also page ranges and copies
// the printer driver cannot do itself (through page files in the system's
// temporary directory, deleted afterwards whatever happens).
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include "app/report/preview_interface.h"
#include "app/report/qr_preview.h"
#include "app/report/report_printer.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace tarn::app {

inline constexpr int kPreviewHelpContext = 543;

class TfrmNetScapePreview : public QDialog {
  Q_OBJECT

 public:
  TfrmNetScapePreview(tarnvik::report::TQRPrinter* printer, QWidget* parent = nullptr);

  bool printEnabled = true;
  bool firstPagePending = false;
  QString statusText;

  tarnvik::report::TQRPreview* preview() const { return QRPreview1_; }
  void updateStatus();

  void btnPrevPageClick();
  void btnNextPageClick();
  void btnZoomInClick();
  void btnZoomOutClick();
  void btnPrintClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void QRPreview1PageAvailable(int pageNumber);
  void QRPreview1ProgressUpdate(int percent);
  bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
  // Prints the pages from..to (0: all) `copies` times through page files.
  bool printThroughPageFiles(int from, int to, int copies);

  QPointer<tarnvik::report::TQRPrinter> printer_;
  QPushButton* btnPrint_;
  QPushButton* btnPrevPage_;
  QPushButton* btnNextPage_;
  QPushButton* btnZoomIn_;
  QPushButton* btnZoomOut_;
  QPushButton* btnClose_;
  tarnvik::report::TQRPreview* QRPreview1_;
  QStatusBar* StatusBar_;
  QLabel* statePanel_;
  QLabel* pagePanel_;
  QProgressBar* ProgressBar_;
};

// Opens the preview window for a printer object, owned by the application
// (no parent; it frees itself when closed).
class TQRMDIPreviewInterface : public tarnvik::report::TQRPreviewInterface {
 public:
  // Shows the window non-modally and answers it.
  TfrmNetScapePreview* Show(tarnvik::report::TQRPrinter* printer) override;
  // Shows the window modally; answers when it has closed.
  void ShowModal(tarnvik::report::TQRPrinter* printer) override;
};

}  // namespace tarn::app
