// TfmColourList: the one editor of the colour-coded reference lists
// (priorities, areas, problems, event types). Each entry is a name and a
// display colour stored as decimal text; the four windows differ only in the
// texts, names and table of their TColourListMember.
//
// The window opens its table at creation (in AppState().databaseDir) and
// keeps it open until it is released. Closing it (menu "Close" or the frame)
// first posts a pending change, then tidies the table: an empty colour
// becomes "clBlack" and an entry without a name is deleted. When an engine
// error stops the tidying (a duplicate area name, a lock held by another
// user), the error box shows it, the pending change stays unposted and the
// window stays open so the operator can mend it. A close that finished
// emits PickListsChanged, which the main window connects to its pick-list
// reload.
#pragma once

#include <QColor>
#include <QDialog>
#include <memory>

#include "app/colour_list_members.h"

class QColorDialog;
class QLabel;
class QMenuBar;
class QPushButton;

namespace tarn {
class TDataSource;
class TTarnTable;
}  // namespace tarn

namespace tarn::app {

class TDBEdit;
class TTarnDBGrid;

class TfmColourList : public QDialog {
  Q_OBJECT

 public:
  // Raises the engine error when the table cannot be opened.
  TfmColourList(const TColourListMember& member, QWidget* parent = nullptr);
  ~TfmColourList() override;

  const TColourListMember& Member() const noexcept { return member_; }
  TTarnTable& Table() const noexcept { return *table_; }

  // The handlers, public so that the window's behaviour reads as a list.
  void btnNyClick();
  void btnRaderaClick();
  void btnColourClick();
  void mnCloseClick();
  void mnHelpClick();

  void done(int result) override;

 signals:
  // The list's entries may have changed: the pick lists should be reloaded.
  void PickListsChanged();

 private:
  // Posts a pending change and tidies the table; raises engine errors.
  void FormClose();

  const TColourListMember& member_;
  std::unique_ptr<TTarnTable> table_;
  std::unique_ptr<TDataSource> source_;
  TTarnDBGrid* grid_;
  TDBEdit* edit_;
  QPushButton* btnNy_;
  QPushButton* btnRadera_;
  QPushButton* btnColour_;
  QColorDialog* ColorDialog1_;
  QColor last_colour_{Qt::black};
};

// The four windows by their own class names.
class TfmPrior : public TfmColourList {
 public:
  explicit TfmPrior(QWidget* parent = nullptr) : TfmColourList(kPriorMember, parent) {}
};
class TfmAreas : public TfmColourList {
 public:
  explicit TfmAreas(QWidget* parent = nullptr) : TfmColourList(kAreasMember, parent) {}
};
class TfmProblem : public TfmColourList {
 public:
  explicit TfmProblem(QWidget* parent = nullptr) : TfmColourList(kProblemMember, parent) {}
};
class TfmEventTypes : public TfmColourList {
 public:
  explicit TfmEventTypes(QWidget* parent = nullptr) : TfmColourList(kEventTypesMember, parent) {}
};

}  // namespace tarn::app
