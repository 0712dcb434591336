// The controls of the main window, by their names. Private to the TfmStart
// source files; the widgets belong to the window.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include "app/data/db_controls.h"
#include "app/data/db_grid.h"
#include "app/start.h"

namespace tarn::app {

// Non-owning pointers: destroying this struct through ui_ deletes no widget, so clearing or
// replacing a pointer here leaves its widget alive in the window.
struct TfmStart::TControls {
  QWidget* Panel1 = nullptr;
  QLabel* lbHjalp = nullptr;

  // Request region.
  QFrame* pnlStorning = nullptr;
  QLabel* lbStorningTitle = nullptr;
  TTarnDBGrid* gdRequest = nullptr;
  QPushButton* btnNewRequest = nullptr;
  QPushButton* btnPostNewRequest = nullptr;
  QPushButton* btnAbortNewRequest = nullptr;
  QPushButton* btnEditRequest = nullptr;
  QPushButton* btnPostEditRequest = nullptr;
  QPushButton* btnAbortEditRequest = nullptr;
  QPushButton* btnDeleteRequest = nullptr;
  QCheckBox* cbPlanned = nullptr;
  QLabel* lbServiceRequest = nullptr;
  QLabel* lbName = nullptr;
  QLineEdit* edName = nullptr;
  QLabel* lbPhone = nullptr;
  QLineEdit* edPhone = nullptr;
  QLabel* lbAddress = nullptr;
  QLineEdit* edAddress = nullptr;
  QLabel* lbSub = nullptr;
  QLineEdit* edSub = nullptr;
  QLabel* lbService = nullptr;
  QLineEdit* edService = nullptr;
  // The combo box over edService; pickLists() pairs it with that edit box, and closePickLists
  // hides it again and shows the edit.
  QComboBox* cbService = nullptr;
  QLabel* lbArea = nullptr;
  QLineEdit* edArea = nullptr;
  QComboBox* cbArea = nullptr;
  QLabel* lbProblem = nullptr;
  QLineEdit* edProblems = nullptr;
  QComboBox* cbProblems = nullptr;
  QLabel* lbPriority = nullptr;
  QLineEdit* edPriority = nullptr;
  QComboBox* cbPriority = nullptr;
  QLabel* lbFreeText = nullptr;
  QPlainTextEdit* reFreeText = nullptr;
  QFrame* pnlInfortS = nullptr;
  QLabel* lbRecordedS = nullptr;
  QLabel* lbRegNamnS = nullptr;
  QLabel* lbRegDatumS = nullptr;
  QLabel* lbRegTidS = nullptr;
  // The request's "Recorded:" strip; fillStripOfNewRecord fills the strip of a freshly appended
  // record.
  TDBEdit* dbedRegNamnS = nullptr;
  TDBEdit* dbedRegDatumS = nullptr;
  TDBEdit* dbedRegtidS = nullptr;

  // Event editor region.
  QFrame* pnlEdit = nullptr;
  QLabel* lbEditTitle = nullptr;
  QPushButton* btnNewEvent = nullptr;
  QPushButton* btnPostNewEvent = nullptr;
  QPushButton* btnAbortNewEvent = nullptr;
  QPushButton* btnEditEvent = nullptr;
  QPushButton* btnPostEditEvent = nullptr;
  QPushButton* btnAbortEditEvent = nullptr;
  QPushButton* btnDeleteEvent = nullptr;
  // A double click appends the chosen item's text before its separator, plus a space, to reEvent
  // and puts the cursor at its end.
  QListWidget* lboxEventTypes = nullptr;
  QPushButton* btnEventTime = nullptr;
  // updateEvent fills it with the current event's text, or empties it when dbEvent is inactive or
  // empty; saveEvent writes its text to the event field.
  QPlainTextEdit* reEvent = nullptr;
  QFrame* pnlInfortH = nullptr;
  QLabel* lbRecordedH = nullptr;
  QLabel* lbRegNamnH = nullptr;
  QLabel* lbRegDatumH = nullptr;
  QLabel* lbRegTidH = nullptr;
  // saveEvent reads these three texts before calling Edit and stores them as the event's person,
  // date and time.
  TDBEdit* dbedRegNamnH = nullptr;
  TDBEdit* dbedRegDatumH = nullptr;
  TDBEdit* dbedRegTidH = nullptr;

  // Event list region.
  QFrame* pnlForlopp = nullptr;
  QLabel* lbForloppTitle = nullptr;
  // "&Update" refreshes both tables and then repaints this grid's viewport and gdRequest's.
  TTarnDBGrid* gdEvent = nullptr;
  QPushButton* btnUppdatera = nullptr;
  QLabel* lbColourCodes = nullptr;
  QListWidget* lboxColourCodes = nullptr;

  // Main menu.
  QMenuBar* Startmeny = nullptr;
  QAction* mnExit = nullptr;
  QAction* mnOnerequest = nullptr;
  QAction* mnForetag = nullptr;
  QAction* mnAreas = nullptr;
  QAction* mnEventTypes = nullptr;
  QAction* mnPriorities = nullptr;
  QAction* mnProblems = nullptr;
  QAction* mnServices = nullptr;
  QAction* mnAbout = nullptr;
  QAction* mnHelpTexts = nullptr;
  QAction* mnManual = nullptr;
  QAction* mnFirstStart = nullptr;
};

// The seven buttons of the request region or of the event region, shown and
// enabled for one of the region's states (the state tables of the two
// regions are the same).
struct TRegionButtons {
  // showEventButtons builds this struct by position, so the fields must keep this order.
  QPushButton* add;
  QPushButton* postAdd;
  QPushButton* abortAdd;
  QPushButton* edit;
  QPushButton* postEdit;
  QPushButton* abortEdit;
  QPushButton* remove;
};
// showEventButtons stores the new state before calling this, then enables the request buttons only
// when that state is kBrowsing.
void ShowRegionButtons(const TRegionButtons& buttons, TfmStart::TRegionState state);
using TRegionState = TfmStart::TRegionState;

}  // namespace tarn::app
