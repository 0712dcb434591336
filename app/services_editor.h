// TfmServices: the editor of the service classes (table Services), each a
// name and a colour. Requests carry copies of a service's name and colour,
// so a service that any request carries cannot be deleted, and no service
// may be posted with a name or a colour that a request already carries.
// The check asks table Request, which is opened only for each lookup, so a
// request written by another workstation while the window is open counts.
//
// Deletion by the "Delete" button and by Ctrl+Delete in the grid (after the
// grid's "Delete record?" question) both run the in-use check.
//
// Closing posts a pending change through the checks, then tidies the table
// (an empty colour becomes "clBlack", a nameless service is deleted). When a
// check refuses the post or an engine error stops the tidying, the window
// stays open. A close that finished emits PickListsChanged, which the main
// window connects to its pick-list and colour-legend reload.
#pragma once

#include <QColor>
#include <QDialog>
#include <QString>
#include <memory>
#include <string_view>

class QColorDialog;
class QPushButton;

namespace tarn {
class TDataSource;
class TTarnTable;
}  // namespace tarn

namespace tarn::app {

class TDBEdit;
class TTarnDBGrid;

inline constexpr char kServiceDeleteInUse[] =
    "This service class is already in use!\n\rIt can not be deleted.";
inline constexpr char kServiceColourInUse[] =
    "This colour is already in use!\n\rPlease select another.";
inline constexpr char kServiceNameInUse[] =
    "This service class is already in use!\n\rPlease select another.";
inline constexpr char kGridDeleteQuestion[] = "Delete record?";

class TfmServices : public QDialog {
  Q_OBJECT

 public:
  // Raises the engine error when table Services cannot be opened.
  explicit TfmServices(QWidget* parent = nullptr);
  ~TfmServices() override;

  TTarnTable& Config() const noexcept { return *dbConfig_; }

  void btnNewClick();
  void btnDeleteClick();
  void btnColourClick();
  void mnAterClick();
  void mnHelpClick();

  void done(int result) override;

 signals:
  void PickListsChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // True when a request's `field` holds exactly `value` (case-sensitive,
  // whole value).
  bool InUse(std::string_view field, const QString& value);
  void dbConfigBeforePost();
  void FormClose();

  std::unique_ptr<TTarnTable> dbConfig_;
  std::unique_ptr<TDataSource> dsConfig_;
  std::unique_ptr<TTarnTable> dbRequest_;
  TTarnDBGrid* gdConfig_;
  TDBEdit* dbedService_;
  QPushButton* btnNew_;
  QPushButton* btnDelete_;
  QPushButton* btnColour_;
  QColorDialog* ColorDialog1_;
  QColor chosen_colour_{Qt::black};
};

}  // namespace tarn::app
