// TAboutBox: the About box (caption "About") with a picture, the version
// and copyright labels built from the program's version values, and OK.
#pragma once

#include <QDialog>
#include <QString>
#include <span>
#include <vector>

#include "app/build_info.h"

class QLabel;
class QPushButton;

namespace tarn::app {

// The texts of the version and copyright labels.
struct TAboutTexts {
  QString version;    // "Version " + the 3rd value found
  QString copyright;  // "Copyright " + the 5th value found
};

// The values that are set, in key order (keys without a value are skipped,
// so later values move up).
std::vector<QString> FoundVersionValues(std::span<const TVersionValue> values);

// The label texts from the found values: "Version " + item 3 and
// "Copyright " + item 5 (1-based). When a value is missing its label reads
// just "Version" or "Copyright".
TAboutTexts AboutTexts(const std::vector<QString>& found);

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

 private:
  QLabel* imgProgram_;
  QLabel* lbVersion_;
  QLabel* lbCopyright_;
  QPushButton* btnOK_;
};

}  // namespace tarn::app
