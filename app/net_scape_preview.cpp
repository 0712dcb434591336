/*
 * Wraps a TQRPreview control in a print preview dialog for one printer object. The object is held
 * through a QPointer, so each use first checks that it still exists. The control's pageAvailable
 * and progressUpdate signals drive the title, status panels and progress bar; the first page also
 * zooms to fit and, when printing is off, removes the Print button. Buttons and keys page and
 * zoom, with each paging step ending in updateStatus. Printing goes through TfrmSelectPrinter and
 * either prints the printer object directly or builds a new job from temporary page files.
 */
#include "app/net_scape_preview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <memory>

#include "app/help_system.h"
#include "app/messages.h"
#include "app/report/page_file.h"
#include "app/report/printer_list.h"
#include "app/select_printer.h"

namespace tarn::app {

using tarnvik::report::TPrinterState;
using tarnvik::report::TQRPreview;
using tarnvik::report::TQRPrinter;

namespace {

constexpr int kToolbarHeight = 24;
constexpr int kButtonWidth = 110, kButtonHeight = 25;
const QString kCaption = QStringLiteral("Preview");

// Names of temporary page files ("QRP" prefix, system temporary directory);
// the files are removed when this goes out of scope, whatever happened.
class TTemporaryPageFiles {
 public:
  // Each file is created, then closed but kept on disk with auto-remove off, so only its name is
  // used later; a file that fails to open is left out.
  explicit TTemporaryPageFiles(int count) {
    for (int i = 0; i < count; ++i) {
      QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("QRPXXXXXX.tmp")));
      file.setAutoRemove(false);
      if (file.open()) names_ << file.fileName();
    }
  }
  // Runs on every exit from printThroughPageFiles, the exception path included.
  ~TTemporaryPageFiles() {
    for (auto it = names_.rbegin(); it != names_.rend(); ++it) QFile::remove(*it);
  }
  // True only when every requested file was created.
  bool ok(int count) const { return names_.size() == count; }
  // Answers std::string because the page-file functions are passed std::string names.
  std::string operator[](int i) const { return names_[i].toStdString(); }

 private:
  QStringList names_;
};

}  // namespace

TfrmNetScapePreview::TfrmNetScapePreview(TQRPrinter* printer, QWidget* parent)
    : QDialog(parent), printer_(printer) {
  setObjectName(QStringLiteral("frmNetScapePreview"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(printer && !printer->title().isEmpty() ? printer->title() : kCaption);
  resize(805, 453);
  SetHelpContext(this, kPreviewHelpContext);

  auto* toolbar = new QWidget(this);
  toolbar->setFixedHeight(kToolbarHeight);
  // Buttons sit at fixed x positions instead of in a layout, which is what lets
  // QRPreview1PageAvailable slide them left when Print is hidden. NoFocus keeps a click from
  // taking focus.
  auto button = [toolbar](const char* name, const char* text, int left) {
    auto* b = new QPushButton(QString::fromUtf8(text), toolbar);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(left, 0, kButtonWidth, kButtonHeight);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
  };
  btnPrint_ = button("btnPrint", "&Print", 3);
  btnPrevPage_ = button("btnPrevPage", "Previous page", 112);
  btnNextPage_ = button("btnNextPage", "Next page", 221);
  btnZoomIn_ = button("btnZoomIn", "Zoom in", 332);
  btnZoomOut_ = button("btnZoomOut", "Zoom out", 442);
  btnClose_ = button("btnClose", "Close", 554);

  QRPreview1_ = new TQRPreview(this);
  QRPreview1_->setPrinter(printer);
  StatusBar_ = new QStatusBar(this);
  StatusBar_->setObjectName(QStringLiteral("StatusBar"));
  StatusBar_->setSizeGripEnabled(false);
  statePanel_ = new QLabel(StatusBar_);
  statePanel_->setFixedWidth(100);
  pagePanel_ = new QLabel(StatusBar_);
  pagePanel_->setFixedWidth(100);
  ProgressBar_ = new QProgressBar(StatusBar_);
  ProgressBar_->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar_->setRange(0, 100);
  ProgressBar_->setValue(0);
  ProgressBar_->setTextVisible(false);
  ProgressBar_->setFixedWidth(50);
  StatusBar_->addWidget(statePanel_);
  StatusBar_->addWidget(pagePanel_);
  StatusBar_->addWidget(ProgressBar_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolbar);
  layout->addWidget(QRPreview1_, 1);
  layout->addWidget(StatusBar_);

  connect(btnPrint_, &QPushButton::clicked, this, &TfrmNetScapePreview::btnPrintClick);
  connect(btnPrevPage_, &QPushButton::clicked, this, &TfrmNetScapePreview::btnPrevPageClick);
  connect(btnNextPage_, &QPushButton::clicked, this, &TfrmNetScapePreview::btnNextPageClick);
  connect(btnZoomIn_, &QPushButton::clicked, this, &TfrmNetScapePreview::btnZoomInClick);
  connect(btnZoomOut_, &QPushButton::clicked, this, &TfrmNetScapePreview::btnZoomOutClick);
  connect(btnClose_, &QPushButton::clicked, this, &QDialog::close);
  connect(QRPreview1_, &TQRPreview::pageAvailable, this,
          &TfrmNetScapePreview::QRPreview1PageAvailable);
  connect(QRPreview1_, &TQRPreview::progressUpdate, this,
          &TfrmNetScapePreview::QRPreview1ProgressUpdate);

  // Keys reach the window before its controls.
  installEventFilter(this);
  // Only the children that exist now, the preview control included, are filtered, so arrow, paging
  // and Escape keys go through FormKeyDown first.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);

  // FormCreate: the window takes the desktop's work area.
  if (QScreen* screen = QApplication::primaryScreen()) setGeometry(screen->availableGeometry());
  updateStatus();
}

void TfrmNetScapePreview::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Re-armed on every show, so the first page handled after showing zooms to fit again.
  firstPagePending = true;
  // Pages prepared before the window opened arrive as one late event.
  if (printer_ && printer_->pageCount() > 0) {
    // Deferred to the event loop. If pageAvailable arrives before it runs, firstPagePending is
    // already false and this call does nothing.
    QTimer::singleShot(0, this, [this] {
      if (firstPagePending && printer_) QRPreview1PageAvailable(printer_->pageCount());
    });
  }
}

void TfrmNetScapePreview::closeEvent(QCloseEvent* event) {
  // Tells the printer object the preview has gone; skipped once the printer object no longer
  // exists.
  if (printer_) emit printer_->previewClosed();
  QDialog::closeEvent(event);
}

void TfrmNetScapePreview::QRPreview1PageAvailable(int pageNumber) {
  if (firstPagePending) {
    QRPreview1_->zoomToFit();
    if (!printEnabled) {
      // The gap between Print and Previous page is 112 - 3 = 109 px; every other button moves left
      // by that much to close the space.
      const int shift = btnPrevPage_->x() - btnPrint_->x();
      btnPrint_->setEnabled(false);
      btnPrint_->hide();
      for (QPushButton* b : {btnPrevPage_, btnNextPage_, btnZoomIn_, btnZoomOut_, btnClose_})
        b->move(b->x() - shift, b->y());
    }
    updateStatus();
    firstPagePending = false;
  }
  // The number passed in is shown as the page total: 1 gives "Preview - page 1", 5 gives "Preview
  // - 5 pages".
  setWindowTitle(pageNumber == 1 ? kCaption + QStringLiteral(" - page 1")
                                 : kCaption + QStringLiteral(" - %1 pages").arg(pageNumber));
  switch (printer_ ? printer_->state() : TPrinterState::Finished) {
    case TPrinterState::Ready:
      statusText = QStringLiteral("Ready");
      break;
    case TPrinterState::Busy:
      statusText = QStringLiteral("Busy");
      break;
    case TPrinterState::Finished:
      statusText = QStringLiteral("Finished");
      break;
  }
  updateStatus();
}

void TfrmNetScapePreview::QRPreview1ProgressUpdate(int percent) {
  // Both 0 and 100 leave the bar empty, so it shows only values strictly between them.
  ProgressBar_->setValue(percent == 0 || percent == 100 ? 0 : percent);
}

void TfrmNetScapePreview::updateStatus() {
  const int page = QRPreview1_->pageNumber();
  const int count = QRPreview1_->pageCount();
  // With no pages (count 0), both paging buttons are disabled.
  btnPrevPage_->setEnabled(page > 1);
  btnNextPage_->setEnabled(page < count);
  statePanel_->setText(statusText);
  pagePanel_->setText(QStringLiteral("Page %1 of %2").arg(page).arg(count));
}

void TfrmNetScapePreview::btnPrevPageClick() {
  QApplication::processEvents();
  if (QRPreview1_->pageNumber() > 1) QRPreview1_->setPageNumber(QRPreview1_->pageNumber() - 1);
  updateStatus();
}

void TfrmNetScapePreview::btnNextPageClick() {
  QApplication::processEvents();
  if (QRPreview1_->pageNumber() < QRPreview1_->pageCount())
    QRPreview1_->setPageNumber(QRPreview1_->pageNumber() + 1);
  updateStatus();
}

void TfrmNetScapePreview::btnZoomInClick() {
  QApplication::processEvents();
  QRPreview1_->setZoom(QRPreview1_->zoom() + 10);
}

void TfrmNetScapePreview::btnZoomOutClick() {
  QApplication::processEvents();
  // At a zoom of 10 or less the button leaves the zoom unchanged.
  if (QRPreview1_->zoom() > 10) QRPreview1_->setZoom(QRPreview1_->zoom() - 10);
}

bool TfrmNetScapePreview::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // A key that FormKeyDown handles is consumed and never reaches the focused control.
    if (FormKeyDown(key->key(), key->modifiers())) return true;
  }
  return QDialog::eventFilter(watched, event);
}

bool TfrmNetScapePreview::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (modifiers & Qt::AltModifier) {
    QScrollBar* h = QRPreview1_->horizontalScrollBar();
    QScrollBar* v = QRPreview1_->verticalScrollBar();
    // Alt+arrow scrolls a tenth of the scroll range. A range of 0..800 moves 80 per press; a range
    // under 10 gives a step of 0.
    const int hStep = (h->maximum() - h->minimum()) / 10;
    const int vStep = (v->maximum() - v->minimum()) / 10;
    switch (key) {
      case Qt::Key_Left:
        h->setValue(h->value() - hStep);
        return true;
      case Qt::Key_Right:
        h->setValue(h->value() + hStep);
        return true;
      case Qt::Key_Up:
        v->setValue(v->value() - vStep);
        return true;
      case Qt::Key_Down:
        v->setValue(v->value() + vStep);
        return true;
      default:
        break;
    }
  }
  // Alt with any other key, such as PageUp or Home, still reaches these cases.
  switch (key) {
    case Qt::Key_Escape:
      close();
      return true;
    case Qt::Key_PageUp:
      btnPrevPageClick();
      return true;
    case Qt::Key_PageDown:
      btnNextPageClick();
      return true;
    // End and Home jump straight to the page, then process events before updateStatus reads the
    // new position.
    case Qt::Key_End:
      QRPreview1_->setPageNumber(QRPreview1_->pageCount());
      QApplication::processEvents();
      updateStatus();
      return true;
    case Qt::Key_Home:
      QRPreview1_->setPageNumber(1);
      QApplication::processEvents();
      updateStatus();
      return true;
    default:
      return false;
  }
}

void TfrmNetScapePreview::btnPrintClick() {
  if (!printer_) return;
  auto dialog = std::make_unique<TfrmSelectPrinter>();
  dialog->ReportPrinter = printer_;
  dialog->PrinterIndex = printer_->printerIndex();
  dialog->Copies = printer_->copyCount();
  // Cancelling the dialog leaves the printer's settings as they were.
  if (dialog->exec() != QDialog::Accepted) return;

  printer_->setPrinterIndex(dialog->PrinterIndex);
  // Printing to PDF with no file name yet asks for one; cancelling the file dialog stops the
  // print.
  if (printer_->printerName() == tarnvik::report::kPdfPrinterName &&
      printer_->outputFileName().isEmpty()) {
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Print to PDF file"),
                                                      QString(), QStringLiteral("PDF (*.pdf)"));
    if (file.isEmpty()) return;
    printer_->setOutputFileName(file);
  }
  const int copies = dialog->Copies;
  // FromPage 0 means the whole report; any other value goes through page files with the chosen
  // range.
  if (dialog->FromPage == 0) {
    printer_->setCopyCount(copies);
    // The printer kept a count of 1 although 2 or more were asked, so it cannot make copies
    // itself. With copies 3, a paper printer gets three separate jobs, and the PDF printer gets
    // one job whose file holds the pages three times.
    if (copies >= 2 && printer_->copyCount() == 1) {
      // A file printer would overwrite its file at each job: its copies go
      // into one document through the page files instead.
      if (printer_->printerName() == tarnvik::report::kPdfPrinterName) {
        printThroughPageFiles(0, 0, copies);
      } else {
        for (int i = 0; i < copies; ++i) printer_->printOnChosenPrinter();
      }
    } else {
      printer_->printOnChosenPrinter();
    }
    // The copy count goes back to 1 after each print started here.
    printer_->setCopyCount(1);
  } else {
    printThroughPageFiles(dialog->FromPage, dialog->ToPage, copies);
  }
}

bool TfrmNetScapePreview::printThroughPageFiles(int from, int to, int copies) {
  // Three files: [0] holds all pages of the printer object, [1] the chosen range, and [2] that
  // range repeated for the copies.
  TTemporaryPageFiles files(3);
  if (!files.ok(3)) return false;
  try {
    printer_->savePages(QString::fromStdString(files[0]));
    tarnvik::report::extractPageRange(files[0], files[1], from, to);
    // A new job carries over the title, printer and output file, and prints only the pages loaded
    // into it.
    TQRPrinter job;
    job.setTitle(printer_->title());
    job.setPrinterIndex(printer_->printerIndex());
    job.setOutputFileName(printer_->outputFileName());
    if (copies < 2) {
      job.loadPages(QString::fromStdString(files[1]));
    } else {
      // With copies 3, the list names files[1] three times, and the merge writes them into
      // files[2] as three consecutive copies.
      std::vector<std::string> list(static_cast<std::size_t>(copies), files[1]);
      tarnvik::report::mergePageFiles(files[2], &list);
      job.loadPages(QString::fromStdString(files[2]));
    }
    return job.printOnChosenPrinter();
  } catch (const tarnvik::report::EPageFileError& e) {
    ShowException(this, QString::fromStdString(e.what()));
    return false;
  }
}

TfrmNetScapePreview* TQRMDIPreviewInterface::Show(TQRPrinter* printer) {
  auto* window = new TfrmNetScapePreview(printer);
  window->printEnabled = true;
  // Opened from a modal window (the one-request browser), the preview would
  // be blocked by it and could be neither used nor closed; as a transient of
  // that window it stays usable. The application still owns it.
  if (QWidget* modal = QApplication::activeModalWidget()) {
    // winId() creates the native window, so windowHandle() is non-null before the transient parent
    // is set.
    window->winId();
    window->windowHandle()->setTransientParent(modal->window()->windowHandle());
  }
  window->show();
  return window;
}

void TQRMDIPreviewInterface::ShowModal(TQRPrinter* printer) {
  auto* window = new TfrmNetScapePreview(printer);
  window->printEnabled = true;
  // exec blocks until the window closes, and WA_DeleteOnClose then deletes it.
  window->exec();
}

}  // namespace tarn::app
