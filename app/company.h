// TfmCompany: the company letterhead data, eight values kept in the
// program's state (AppState) and in section "Company" of the INI file in the
// database directory. The INI file is read whole when the window is made;
// closing the window writes the eight keys into it and writes it back whole
// (through a temporary file that then replaces it, so a crash or a full
// disk never leaves half a file), other sections and keys as they were; then
// the values in memory take the edited texts.
//
// When the file could not be read at creation it is not rewritten (that
// would drop what it holds), nor is a read-only file (no write bit in its
// mode); when that or writing fails, the error box says so;
// in both cases the values in memory keep their old content and the window
// closes.
#pragma once

#include <QDialog>
#include <QString>
#include <array>

#include "app/ini_file.h"

class QLineEdit;

namespace tarn::app {

class TfmCompany : public QDialog {
  Q_OBJECT

 public:
  explicit TfmCompany(QWidget* parent = nullptr);

  void mnCloseClick();
  void mnHelpClick();
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Writes the INI file; false (after the error box) when it was not written.
  bool SaveIni();

  QString ini_path_;
  TIniFile ini_;
  bool ini_unreadable_ = false;
  QString ini_error_;
  std::array<QLineEdit*, 8> edits_{};
};

}  // namespace tarn::app
