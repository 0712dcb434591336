// THelpWindow: the program's help viewer. It shows the HTML help pages of a
// help directory; links between pages work, and Contents, Back and Forward
// move around as in a browser. One window serves the whole program (see
// help_system.h), like a separate help program would.
#pragma once

#include <QUrl>
#include <QWidget>

class QPushButton;
class QTextBrowser;

namespace tarn::app {

class THelpWindow : public QWidget {
  Q_OBJECT

 public:
  explicit THelpWindow(QWidget* parent = nullptr);

  // Shows `page` (a file URL, with an optional anchor as fragment);
  // `contents` is the page the Contents button opens.
  void showPage(const QUrl& page, const QUrl& contents);
  // The page shown now.
  QUrl currentPage() const;
  // The title of the page shown now.
  QString currentTitle() const;

 private:
  void updateButtons();

  QTextBrowser* browser_;
  QPushButton* btnContents_;
  QPushButton* btnBack_;
  QPushButton* btnForward_;
  QUrl contents_;
};

}  // namespace tarn::app
