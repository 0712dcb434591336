/*
 * Builds the help viewer as a top-level widget: a QTextBrowser under a row of Contents, Back and
 * Forward buttons. showPage stores the contents URL, points the browser's search path at the
 * page's directory and loads the page. The browser's own history then drives the Back and Forward
 * buttons through updateButtons, and each source change retitles the window from the page's HTML
 * title.
 */
#include "app/help_window.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace tarn::app {

THelpWindow::THelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      browser_(new QTextBrowser(this)),
      btnContents_(new QPushButton(QStringLiteral("&Contents"), this)),
      btnBack_(new QPushButton(QStringLiteral("&Back"), this)),
      btnForward_(new QPushButton(QStringLiteral("&Forward"), this)) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Tarnvik Help"));
  // Closing the help window never ends the program, even when it is the
  // last window open.
  setAttribute(Qt::WA_QuitOnClose, false);
  browser_->setObjectName(QStringLiteral("helpBrowser"));
  // External links, such as web addresses, are handed to the desktop's default handler instead of
  // being loaded in the viewer.
  browser_->setOpenExternalLinks(true);
  btnContents_->setObjectName(QStringLiteral("btnContents"));
  btnBack_->setObjectName(QStringLiteral("btnBack"));
  btnForward_->setObjectName(QStringLiteral("btnForward"));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnContents_);
  buttons->addWidget(btnBack_);
  buttons->addWidget(btnForward_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(browser_);
  resize(720, 640);

  connect(btnContents_, &QPushButton::clicked, this, [this] { browser_->setSource(contents_); });
  connect(btnBack_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(btnForward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
  connect(browser_, &QTextBrowser::historyChanged, this, &THelpWindow::updateButtons);
  connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
    setWindowTitle(currentTitle().isEmpty() ? QStringLiteral("Tarnvik Help")
                                            : QStringLiteral("Tarnvik Help - ") + currentTitle());
  });
  // Before any page is shown, contents_ is an empty, invalid URL, so all three buttons start
  // disabled.
  updateButtons();
}

void THelpWindow::showPage(const QUrl& page, const QUrl& contents) {
  contents_ = contents;
  // Relative names in the page, such as images, style sheets and links, then resolve in the help
  // directory.
  browser_->setSearchPaths({QFileInfo(page.toLocalFile()).absolutePath()});
  browser_->setSource(page);
  updateButtons();
}

QUrl THelpWindow::currentPage() const { return browser_->source(); }

QString THelpWindow::currentTitle() const { return browser_->documentTitle(); }

void THelpWindow::updateButtons() {
  btnContents_->setEnabled(contents_.isValid());
  btnBack_->setEnabled(browser_->isBackwardAvailable());
  btnForward_->setEnabled(browser_->isForwardAvailable());
}

}  // namespace tarn::app
