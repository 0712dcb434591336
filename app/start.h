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

#include <QMainWindow>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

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

namespace tarn::app {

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
  int phoneWidth = 80;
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

 protected:
  bool event(QEvent* event) override;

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

  std::unique_ptr<TControls> ui_;  // pointers to the window's own widgets
  TStartMetrics metrics_;
  TDocumentOpener documentOpener_;
  bool activated_ = false;
};

}  // namespace tarn::app
