// TfmStart: the main window ("Lornby - Tarnlog", opens maximized). Upper
// left the request list and the request editor, lower left the event editor,
// right the event list of the current request with the colour legend; the
// main menu opens the other windows, the About box, the help and the manual.
//
// Creating the window sets the process-wide values (app_state.h): the
// directories from the current directory, the operator's logon name and the
// company data. Every control carries its name as object name
// (btnNewRequest, gdRequest, reEvent, ...) and is placed once, at creation,
// from the client size of Panel1; resizing the window later moves nothing.
#pragma once

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/components/data_link.h"
#include "engine/components/tarn_table.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;
class QWindow;

namespace tarn::app {

struct TCellStyle;

// What the main window is created from. System() describes this process.
struct TStartEnvironment {
  QString currentDir;  // absolute path of the current directory
  std::function<std::optional<QString>()> logonName;
  // The help directory of the installation, used when currentDir has no
  // "Help"; empty for none.
  QString installedHelpDir = QString();

  static TStartEnvironment System();
};

// Design sizes of the main window's controls in pixels, derived once from
// the window's font so that every caption fits.
struct TStartMetrics {
  int buttonWidth = 0;      // New, Edit, Delete; a Save/Abort pair together
  int halfButtonWidth = 0;  // Save or Abort
  int buttonHeight = 0;
  int labelHeight = 0;
  int editHeight = 0;
  int titleHeight = 0;  // panel titles
  int stripHeight = 0;  // the "Recorded:" strips
  int eventTimeWidth = 0;
  int eventTimeHeight = 0;
  int phoneWidth = 0;
  int recordedNameWidth = 0;
  int recordedDateWidth = 0;
  int recordedTimeWidth = 0;
};

// The messages of the main window, as the operator sees them.
inline constexpr char kExitQuestion[] = "Exit?";
inline constexpr char kNoUserNameMessage[] = "Can not find username.";
inline constexpr char kNoPdfViewerMessage[] =
    "No Acrobat program on yor computer.\r\nPrinting can not be done.";
inline constexpr char kEventTimeCaption[] = "Calculate and write\n\rtotal event time";
inline constexpr char kNoNameMessage[] = "You can not save without a name!";
inline constexpr char kDeleteRequestQuestion[] =
    "Do you want to delete all about this service request?";
inline constexpr char kRequestRecordedEvent[] = "---Service request recorded---";
inline constexpr char kPlannedRecordedEvent[] = "---Planned event recorded---";
inline constexpr char kNotEnoughData[] = "Not enough data";
inline constexpr char kRecordLockedQuestion[] =
    "The record you are trying to edit is currently locked, do you want to try to edit this "
    "record again?";
inline constexpr char kTableLockedQuestion[] =
    "The table you are trying to edit is currently locked, do you want to try to edit this "
    "record again?";
inline constexpr char kRecordModifiedMessage[] =
    "The record you are trying to edit has been modified since it was last retrieved, the "
    "record will now be refreshed.";
inline constexpr char kLingerWarning[] =
    "Do not leave the cursor in this field.\n\rIt locks the record to other users.";
// Shown in the status bar when the operator tries to leave a request that is
// being entered or edited.
inline constexpr char kSaveOrAbortFirst[] =
    "Save or abort the request being entered or edited before moving to another one.";
// The same while an event is entered or edited and another event is clicked.
inline constexpr char kSaveOrAbortEventFirst[] =
    "Save or abort the event being entered or edited before moving to another one.";
inline constexpr int kWarningInterval = 15000;

// The first line of an event text, as the event list shows it (at most 400
// characters); empty for an empty text.
QString EventCellText(const QString& text);
inline constexpr int kMainHelpContext = 12;
inline constexpr int kPlannedHelpContext = 24;

class TfmStart : public QMainWindow {
  Q_OBJECT

 public:
  explicit TfmStart(QWidget* parent = nullptr);
  explicit TfmStart(const TStartEnvironment& environment, QWidget* parent = nullptr);
  ~TfmStart() override;

  // Places every control by the layout rules for the given client size of
  // Panel1. Creation calls it once; nothing calls it again in the program.
  void layoutControls(const QSize& panel1ClientSize);
  const TStartMetrics& metrics() const { return metrics_; }

  // How the manual is handed to the desktop's PDF viewer (true when a
  // viewer took it). Tests replace it.
  using TDocumentOpener = std::function<bool(const QUrl&)>;
  void setDocumentOpener(TDocumentOpener opener) { documentOpener_ = std::move(opener); }

  // Menu commands.
  void mnExitClick();
  void mnAboutClick();
  void mnHelpTextsClick();
  void mnManualClick();
  void mnOnerequestClick();
  void mnFirstStartClick();
  void mnForetagClick();
  void mnAreasClick();
  void mnEventTypesClick();
  void mnPrioritiesClick();
  void mnProblemsClick();
  void mnServicesClick();

  // The four pick-list combo boxes hidden and their edit boxes shown; the
  // request editor boxes or the event editor enabled / disabled.
  void closePickLists();
  void enableRequestEditors();
  void disableRequestEditors();
  void enableEventEditor();
  void disableEventEditor();
  void enableRequestButtons();
  void disableRequestButtons();
  void enableEventButtons();
  void disableEventButtons();

  // The register's two tables and their sources: dbEvent lists the events
  // of dbRequest's current request. dbListbase loads the pick lists.
  TTarnTable dbRequest;
  TTarnTable dbEvent;
  TTarnTable dbListbase;
  TDataSource dsRequest;
  TDataSource dsEvent;

  // The states of the request region and of the event region: browsing,
  // entering a new record, editing the current one.
  enum class TRegionState { kBrowsing, kEntering, kEditing };
  using TRequestState = TRegionState;
  using TEventState = TRegionState;
  TRequestState requestState() const noexcept { return requestState_; }
  TEventState eventState() const noexcept { return eventState_; }

  // Opening the register: at the first activation and on each return from
  // another non-modal window of the program.
  void FormActivate();

  // Requests.
  void btnNewRequestClick();
  void btnPostNewRequestClick();
  void btnAbortNewRequestClick();
  void btnEditRequestClick();
  void btnPostEditRequestClick();
  void btnAbortEditRequestClick();
  void btnDeleteRequestClick();
  void gdRequestTitleClick(const QString& title);
  void updateRequest();
  void saveRequest();

  // Events.
  void btnNewEventClick();
  void btnPostNewEventClick();
  void btnAbortNewEventClick();
  void btnEditEventClick();
  void btnPostEditEventClick();
  void btnAbortEditEventClick();
  void btnDeleteEventClick();
  void btnEventTimeClick();
  void btnUppdateraClick();
  void lboxEventTypesDblClick();
  void updateEvent();
  void saveEvent();

  // Pick lists: all six lists refilled from the reference tables.
  void loadPickLists();

  // The edit-error decision of both tables.
  void editError(TDataSet& dataset, EDatabaseError& error, TDataAction& action);
  void WarningTimerTimer();
  QTimer* warningTimer() const { return WarningTimer_; }

  // The clock of new requests and events and of the used time; tests set it.
  using TClock = std::function<QDateTime()>;
  void setClock(TClock clock) { clock_ = std::move(clock); }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TControls;  // start_controls.h

  void formCreate(const TStartEnvironment& environment);
  void formActivate();
  void createControls();
  void createMenu();
  void setInitialButtonStates();
  void computeMetrics();
  void sizeForScreen();
  void reportMissingDirectories();
  void layoutRequestPanel(int width, int height);
  void layoutEventEditor(int width, int height);
  void layoutEventList(int width, int height);
  void setRequestEditorsEnabled(bool enabled);
  void setEventEditorEnabled(bool enabled);
  void setRequestButtonsEnabled(bool enabled);
  void setEventButtonsEnabled(bool enabled);
  template <class TForm>
  void showListEditor();
  void setupTables();
  void connectHandlers();
  void connectPickLists();
  void connectWarningTimer();
  void showRequestButtons(TRequestState state);
  void showEventButtons(TEventState state);
  // Whether the current request may change now; tells the operator why not.
  bool requestMoveAllowed();
  bool eventMoveAllowed();
  // The four pick-list edit boxes with the combo box over each.
  std::vector<std::pair<QLineEdit*, QComboBox*>> pickLists() const;
  void openPickList(QLineEdit* edit, QComboBox* combo);
  void leavePickList(QLineEdit* edit, QComboBox* combo);
  void fillStripOfNewRecord(TTarnTable& table);
  void drawRequestCell(const QString& planned, const QString& colour, TCellStyle& style);
  QDateTime now() const;

  std::unique_ptr<TControls> ui_;  // pointers to the window's own widgets
  TStartMetrics metrics_;
  TDocumentOpener documentOpener_;
  bool activated_ = false;
  // The window that last had focus while this one did not, and whether it
  // was non-modal: coming back from such a window repeats the activation.
  bool returnFromNonModal_ = false;
  TRequestState requestState_ = TRequestState::kBrowsing;
  TEventState eventState_ = TEventState::kBrowsing;
  QTimer* WarningTimer_ = nullptr;
  TClock clock_;
};

}  // namespace tarn::app
