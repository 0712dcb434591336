/*
 * Builds the main window: a client area with three panels for the request list and editor, the
 * event editor and the event list, a menu bar, and the start-up work in formCreate. The anonymous
 * helpers create widgets that are named, styled and returned in one expression. Construction runs
 * controls, menu, status bar, then formCreate, which sets directories, the user, the tables and
 * company data, then sizes the window and lays out Panel1 before connecting handlers.
 * ShowRegionButtons swaps a region's New and Edit buttons with their Save and Abort pairs by state
 * while keeping the focus on a visible button. Menu items open modal windows, help topics or the
 * manual.
 */
#include "app/start.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app_state.h"
#include "app/build_info.h"
#include "app/colour_list_editor.h"
#include "app/company.h"
#include "app/field_text.h"
#include "app/help_system.h"
#include "app/messages.h"
#include "app/om.h"
#include "app/one_request.h"
#include "app/services_editor.h"
#include "app/start_controls.h"

namespace tarn::app {
namespace {

// Text colours of the Save and Abort buttons.
const QColor kSaveColour(0, 128, 0);
const QColor kAbortColour(255, 0, 255);

// Room left above the client area for the window manager's title bar when
// the window takes the screen's work area.
constexpr int kTitleBarAllowance = 40;

// Sets the object name from a Latin-1 string and returns the same pointer, so creation and naming
// fit one expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text) {
  return Named(new QLabel(text, parent), name);
}

// The default QColor is invalid, which keeps the palette's button text colour.
QPushButton* Button(QWidget* parent, const char* name, const QString& text,
                    const QColor& textColour = QColor()) {
  auto* button = Named(new QPushButton(text, parent), name);
  // Enter presses the focused button, as Space does.
  button->setAutoDefault(true);
  if (textColour.isValid()) {
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, textColour);
    button->setPalette(palette);
  }
  return button;
}

QLineEdit* Edit(QWidget* parent, const char* name, const QString& hint = QString()) {
  auto* edit = Named(new QLineEdit(parent), name);
  if (!hint.isEmpty()) edit->setToolTip(hint);
  return edit;
}

// Each pick list is created hidden, next to an edit whose tooltip points to it.
QComboBox* PickList(QWidget* parent, const char* name) {
  auto* combo = Named(new QComboBox(parent), name);
  combo->setToolTip(QStringLiteral("Open with Alt + ArrowDown"));
  combo->hide();
  return combo;
}

QFrame* Panel(QWidget* parent, const char* name) {
  auto* panel = Named(new QFrame(parent), name);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(1);
  return panel;
}

// Bold, centred title on a sunken panel filled with the palette's Mid colour.
QLabel* PanelTitle(QWidget* parent, const char* name, const QString& text) {
  QLabel* title = Label(parent, name, text);
  QFont font = title->font();
  font.setBold(true);
  title->setFont(font);
  title->setAlignment(Qt::AlignCenter);
  title->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  title->setAutoFillBackground(true);
  title->setBackgroundRole(QPalette::Mid);
  return title;
}

// Column widths of the window's design are pixels at a font whose digits
// are 6 pixels wide; scaled to the digits of `widget`'s font, a date still
// fits its column when the desktop font is larger.
int DesignWidth(const QWidget* widget, int pixels) {
  constexpr int kDesignDigitWidth = 6;
  const int digit = widget->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  // Digits 8 pixels wide turn a 70-pixel column into 70*8/6 = 93; digits 5 pixels wide keep it at
  // 70, since max never lets a column shrink below its design width.
  return pixels * std::max(digit, kDesignDigitWidth) / kDesignDigitWidth;
}

// titleRow shows or hides the header: the request list has titles to click for sorting, the event
// list has none.
TTarnDBGrid* Grid(QWidget* parent, const char* name, std::vector<TGridColumn> columns,
                  bool titleRow) {
  auto* grid = Named(new TTarnDBGrid(parent), name);
  grid->horizontalHeader()->setVisible(titleRow);
  grid->SetColumns(std::move(columns));
  grid->SetFitColumns(true);
  // The lists select whole rows: Tab leaves them instead of walking the
  // cells, where it would move to the next record every few presses and
  // never reach the other controls.
  grid->setTabKeyNavigation(false);
  return grid;
}

// Binds the edit to `field` of `source`; the field name is copied into a std::string.
TDBEdit* DBEdit(QWidget* parent, const char* name, TDataSource* source, std::string_view field) {
  auto* edit = Named(new TDBEdit(parent), name);
  edit->SetDataSource(source);
  edit->SetDataField(std::string(field));
  return edit;
}

}  // namespace

// The current directory, the system logon lookup and the directory part of the installed help
// file's path.
TStartEnvironment TStartEnvironment::System() {
  const QString installedHelpFile = QString::fromUtf8(
      kInstalledHelpFile.data(), static_cast<qsizetype>(kInstalledHelpFile.size()));
  return {QDir::currentPath(), &SystemLogonName, QFileInfo(installedHelpFile).path()};
}

TfmStart::TfmStart(QWidget* parent) : TfmStart(TStartEnvironment::System(), parent) {}

TfmStart::TfmStart(const TStartEnvironment& environment, QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<TControls>()),
      documentOpener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
  setObjectName(QStringLiteral("fmStart"));
  setWindowTitle(QStringLiteral("Lornby - Tarnlog"));
  // Controls come first because formCreate reads them (help contexts, edName's size hint, Panel1's
  // geometry); statusBar() creates the status bar on its first call.
  createControls();
  createMenu();
  statusBar();
  formCreate(environment);
  // Maximized only after sizeForScreen has given the window the work area's size.
  setWindowState(Qt::WindowMaximized);
}

TfmStart::~TfmStart() {
  // The widgets outlive the tables: detach them first. A record being
  // entered or edited is discarded as the tables close.
  for (TTarnDBGrid* grid : {ui_->gdRequest, ui_->gdEvent}) grid->SetDataSource(nullptr);
  for (TDBEdit* box : {ui_->dbedRegNamnS, ui_->dbedRegDatumS, ui_->dbedRegtidS, ui_->dbedRegNamnH,
                       ui_->dbedRegDatumH, ui_->dbedRegTidH}) {
    box->SetDataSource(nullptr);
  }
  dbEvent.Close();
  dbRequest.Close();
}

void TfmStart::formCreate(const TStartEnvironment& environment) {
  TAppState& state = AppState();
  // Directories are set first: the missing-directory check, the help file and the company file all
  // read them from the state.
  SetDirectories(state, environment.currentDir, environment.installedHelpDir);
  state.currentColour.clear();
  reportMissingDirectories();

  SetHelpContext(this, kMainHelpContext);
  SetHelpContext(ui_->cbPlanned, kPlannedHelpContext);
  SetHelpFile(this, HelpIndexPath(state.helpDir));
  InstallF1Help(this);

  // Without a logon lookup, or when it finds no name, the user is empty and an information message
  // says so; setupTables still runs.
  const std::optional<QString> user =
      environment.logonName ? environment.logonName() : std::nullopt;
  state.currentUser = user.value_or(QString());
  if (!user) ShowInformation(this, QString::fromLatin1(kNoUserNameMessage));
  setupTables();

  const QString iniPath = CompanyIniPath(state.databaseDir);
  const TCompanyLoad company = LoadCompanyData(state, iniPath);
  // Only an unreadable company file is reported; other load results pass silently.
  if (company.result == TCompanyLoad::TResult::kUnreadable) {
    ShowWarning(this, QStringLiteral("The company data file \"%1\" cannot be read: %2.\n"
                                     "The company data stays empty.")
                          .arg(QDir::toNativeSeparators(iniPath), company.error));
  }

  // Order matters: metrics are measured from the font, the window is sized to the screen, and only
  // then does layoutControls read Panel1's final contents size.
  setInitialButtonStates();
  computeMetrics();
  sizeForScreen();
  layoutControls(ui_->Panel1->contentsRect().size());
  // The event-time button is created with no caption; its text is set here.
  ui_->btnEventTime->setText(QString::fromLatin1(kEventTimeCaption));
  // Handlers and timers are connected last, once tables, company data and layout are in place.
  connectHandlers();
  connectPickLists();
  connectWarningTimer();
}

void TfmStart::reportMissingDirectories() {
  const TAppState& state = AppState();
  QStringList missing;
  // Both directories are checked; one missing gives the singular text, e.g. only the help
  // directory yields "The directory "…" does not exist.", two give the plural one naming both.
  for (const QString& dir : {state.databaseDir, state.helpDir}) {
    if (!QFileInfo(dir).isDir()) missing << QDir::toNativeSeparators(dir);
  }
  if (missing.isEmpty()) return;
  const QString what = missing.size() == 1
                           ? QStringLiteral("The directory \"%1\" does not exist.").arg(missing[0])
                           : QStringLiteral("The directories \"%1\" and \"%2\" do not exist.")
                                 .arg(missing[0], missing[1]);
  // The explanation names the expected subdirectory names and asks to start from the directory
  // holding them.
  ShowWarning(this, what + QStringLiteral("\n\nTarnvik looks for the register's tables in \"%1\" "
                                          "and for its help in \"%2\" under the directory it is "
                                          "started from. Start it from the directory that "
                                          "holds them.")
                               .arg(QString::fromLatin1(kDatabasesDirName),
                                    QString::fromLatin1(kHelpDirName)));
}

void TfmStart::createControls() {
  TControls& c = *ui_;
  auto* central = Named(new QWidget(this), "pnlClient");
  auto* centralLayout = new QVBoxLayout(central);
  // No margins or spacing, so Panel1 fills the client area down to the help line.
  centralLayout->setContentsMargins(0, 0, 0, 0);
  centralLayout->setSpacing(0);
  c.Panel1 = Named(new QWidget(central), "Panel1");
  c.lbHjalp = Label(central, "lbHjalp", QStringLiteral("Använd F1 för hjälp"));
  c.lbHjalp->setContentsMargins(6, 2, 6, 2);
  // Stretch 1: Panel1 takes all extra height, the help line keeps its own.
  centralLayout->addWidget(c.Panel1, 1);
  centralLayout->addWidget(c.lbHjalp);
  setCentralWidget(central);

  // Request list and editor.
  QFrame* requests = c.pnlStorning = Panel(c.Panel1, "pnlStorning");
  c.lbStorningTitle =
      PanelTitle(requests, "lbStorningTitle", QStringLiteral("Recorded service requests"));
  // The request list's columns get no widths here, while the event list's columns below are scaled
  // with DesignWidth.
  c.gdRequest = Grid(requests, "gdRequest", {{"Date"}, {"Time"}, {"Name"}, {"Area"}}, true);
  c.gdRequest->setToolTip(QStringLiteral("Click on title to sort"));
  c.btnNewRequest = Button(requests, "btnNewRequest", QStringLiteral("New"));
  c.btnNewRequest->setToolTip(QStringLiteral("Start recording a new request"));
  c.btnPostNewRequest = Button(requests, "btnPostNewRequest", QStringLiteral("Save"), kSaveColour);
  c.btnAbortNewRequest =
      Button(requests, "btnAbortNewRequest", QStringLiteral("Abort"), kAbortColour);
  c.btnEditRequest = Button(requests, "btnEditRequest", QStringLiteral("Edit"));
  c.btnPostEditRequest =
      Button(requests, "btnPostEditRequest", QStringLiteral("Save"), kSaveColour);
  c.btnAbortEditRequest =
      Button(requests, "btnAbortEditRequest", QStringLiteral("Abort"), kAbortColour);
  c.btnDeleteRequest = Button(requests, "btnDeleteRequest", QStringLiteral("Delete"));
  // cbPlanned gets its own help context in formCreate.
  c.cbPlanned = Named(new QCheckBox(QStringLiteral("Planned"), requests), "cbPlanned");

  const QString pickHint = QStringLiteral("Open picklist with space");
  c.lbServiceRequest = Label(requests, "lbServiceRequest", QStringLiteral("Service request:"));
  QFont bold = c.lbServiceRequest->font();
  bold.setBold(true);
  c.lbServiceRequest->setFont(bold);
  c.lbName = Label(requests, "lbName", QStringLiteral("Name"));
  c.edName = Edit(requests, "edName");
  c.lbPhone = Label(requests, "lbPhone", QStringLiteral("Phone"));
  c.edPhone = Edit(requests, "edPhone");
  c.lbAddress = Label(requests, "lbAddress", QStringLiteral("Address"));
  c.edAddress = Edit(requests, "edAddress");
  c.lbSub = Label(requests, "lbSub", QStringLiteral("Sub"));
  c.edSub = Edit(requests, "edSub");
  c.lbService = Label(requests, "lbService", QStringLiteral("Service"));
  c.cbService = PickList(requests, "cbService");
  c.edService = Edit(requests, "edService", pickHint);
  c.lbArea = Label(requests, "lbArea", QStringLiteral("Area"));
  c.cbArea = PickList(requests, "cbArea");
  c.edArea = Edit(requests, "edArea", pickHint);
  c.lbProblem = Label(requests, "lbProblem", QStringLiteral("Problem"));
  c.cbProblems = PickList(requests, "cbProblems");
  c.edProblems = Edit(requests, "edProblems", pickHint);
  c.lbPriority = Label(requests, "lbPriority", QStringLiteral("Priority"));
  c.cbPriority = PickList(requests, "cbPriority");
  c.edPriority = Edit(requests, "edPriority", pickHint);
  c.lbFreeText = Label(requests, "lbFreeText", QStringLiteral("Free text"));
  c.reFreeText = Named(new QPlainTextEdit(requests), "reFreeText");
  // Tab moves on to the next box, as in every other box of the window.
  c.reFreeText->setTabChangesFocus(true);

  c.pnlInfortS = Panel(requests, "pnlInfortS");
  c.lbRecordedS = Label(c.pnlInfortS, "lbRecordedS", QStringLiteral("Recorded:"));
  c.lbRegNamnS = Label(c.pnlInfortS, "lbRegNamnS", QStringLiteral("Name"));
  c.lbRegDatumS = Label(c.pnlInfortS, "lbRegDatumS", QStringLiteral("Date"));
  c.lbRegTidS = Label(c.pnlInfortS, "lbRegTidS", QStringLiteral("Time"));
  // dsRequest and dsEvent are members, already constructed when the constructor body calls
  // createControls, so binding to them here is in order; these boxes show the record's Person,
  // Date and Time.
  c.dbedRegNamnS = DBEdit(c.pnlInfortS, "dbedRegNamnS", &dsRequest, "Person");
  c.dbedRegDatumS = DBEdit(c.pnlInfortS, "dbedRegDatumS", &dsRequest, "Date");
  c.dbedRegtidS = DBEdit(c.pnlInfortS, "dbedRegtidS", &dsRequest, "Time");

  // Event editor.
  QFrame* editor = c.pnlEdit = Panel(c.Panel1, "pnlEdit");
  c.lbEditTitle = PanelTitle(editor, "lbEditTitle", QStringLiteral("Recording events"));
  c.btnNewEvent = Button(editor, "btnNewEvent", QStringLiteral("New"));
  c.btnNewEvent->setToolTip(QStringLiteral("Start recording a new event"));
  c.btnPostNewEvent = Button(editor, "btnPostNewEvent", QStringLiteral("Save"), kSaveColour);
  c.btnAbortNewEvent = Button(editor, "btnAbortNewEvent", QStringLiteral("Abort"), kAbortColour);
  c.btnEditEvent = Button(editor, "btnEditEvent", QStringLiteral("Edit"));
  c.btnPostEditEvent = Button(editor, "btnPostEditEvent", QStringLiteral("Save"), kSaveColour);
  c.btnAbortEditEvent = Button(editor, "btnAbortEditEvent", QStringLiteral("Abort"), kAbortColour);
  c.btnDeleteEvent = Button(editor, "btnDeleteEvent", QStringLiteral("Delete"));
  c.lboxEventTypes = Named(new QListWidget(editor), "lboxEventTypes");
  c.lboxEventTypes->setSortingEnabled(true);
  c.lboxEventTypes->setToolTip(QStringLiteral("Double click to copy"));
  // Created without text; formCreate sets the caption once the controls exist.
  c.btnEventTime = Button(editor, "btnEventTime", QString());
  c.btnEventTime->setToolTip(QStringLiteral("Time from marked event in event list"));
  c.reEvent = Named(new QPlainTextEdit(editor), "reEvent");
  c.reEvent->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  c.reEvent->setTabChangesFocus(true);

  c.pnlInfortH = Panel(editor, "pnlInfortH");
  c.lbRecordedH = Label(c.pnlInfortH, "lbRecordedH", QStringLiteral("Recorded:"));
  c.lbRegNamnH = Label(c.pnlInfortH, "lbRegNamnH", QStringLiteral("Name"));
  c.lbRegDatumH = Label(c.pnlInfortH, "lbRegDatumH", QStringLiteral("Date"));
  c.lbRegTidH = Label(c.pnlInfortH, "lbRegTidH", QStringLiteral("Time"));
  c.dbedRegNamnH = DBEdit(c.pnlInfortH, "dbedRegNamnH", &dsEvent, "Person");
  c.dbedRegDatumH = DBEdit(c.pnlInfortH, "dbedRegDatumH", &dsEvent, "Date");
  c.dbedRegTidH = DBEdit(c.pnlInfortH, "dbedRegTidH", &dsEvent, "Time");

  // Event list.
  QFrame* events = c.pnlForlopp = Panel(c.Panel1, "pnlForlopp");
  c.lbForloppTitle = PanelTitle(events, "lbForloppTitle", QStringLiteral("Events"));
  // At the design font these columns are 70, 50 and 57 pixels wide; larger digits widen all three
  // in proportion.
  c.gdEvent = Grid(events, "gdEvent",
                   {{"Date", DesignWidth(events, 70)},
                    {"Time", DesignWidth(events, 50)},
                    {"Event", DesignWidth(events, 57)}},
                   false);
  // The & makes Alt+U press Update.
  c.btnUppdatera = Button(events, "btnUppdatera", QStringLiteral("&Update"));
  c.lbColourCodes = Label(events, "lbColourCodes", QStringLiteral("Colour codes"));
  c.lboxColourCodes = Named(new QListWidget(events), "lboxColourCodes");
}

void TfmStart::createMenu() {
  TControls& c = *ui_;
  c.Startmeny = Named(new QMenuBar(this), "Startmeny");
  setMenuBar(c.Startmeny);
  const auto menu = [&](const char* name, const QString& title) {
    QMenu* created = Named(c.Startmeny->addMenu(title), name);
    return created;
  };
  // Every item in this menu is created enabled; the flag is passed for each one.
  const auto item = [](QMenu* owner, const char* name, const QString& text, bool enabled) {
    QAction* action = owner->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    action->setEnabled(enabled);
    return action;
  };

  QMenu* archive = menu("mnArchive", QStringLiteral("Archive"));
  c.mnExit = item(archive, "mnExit", QStringLiteral("Exit"), true);

  QMenu* reports = menu("mnReports", QStringLiteral("&Reports"));
  c.mnOnerequest = item(reports, "mnOnerequest", QStringLiteral("One request"), true);

  QMenu* system = menu("mnSystem", QStringLiteral("&System"));
  c.mnForetag = item(system, "mnForetag", QStringLiteral("Company data"), true);
  c.mnAreas = item(system, "mnAreas", QStringLiteral("Areas"), true);
  c.mnEventTypes = item(system, "mnEventTypes", QStringLiteral("Event types"), true);
  c.mnPriorities = item(system, "mnPriorities", QStringLiteral("Priorities"), true);
  c.mnProblems = item(system, "mnProblems", QStringLiteral("Problems"), true);
  c.mnServices = item(system, "mnServices", QStringLiteral("Services"), true);

  QMenu* about = menu("mnAboutMenu", QStringLiteral("About"));
  c.mnAbout = item(about, "mnAbout", QStringLiteral("About Tarnvik"), true);
  c.mnHelpTexts = item(about, "mnHelpTexts", QStringLiteral("Help texts"), true);
  c.mnManual = item(about, "mnManual", QStringLiteral("Manual"), true);
  c.mnFirstStart = item(about, "mnFirstStart", QStringLiteral("First start"), true);

  connect(c.mnExit, &QAction::triggered, this, &TfmStart::mnExitClick);
  connect(c.mnAbout, &QAction::triggered, this, &TfmStart::mnAboutClick);
  connect(c.mnHelpTexts, &QAction::triggered, this, &TfmStart::mnHelpTextsClick);
  connect(c.mnManual, &QAction::triggered, this, &TfmStart::mnManualClick);
  connect(c.mnFirstStart, &QAction::triggered, this, &TfmStart::mnFirstStartClick);
  connect(c.mnForetag, &QAction::triggered, this, &TfmStart::mnForetagClick);
  connect(c.mnAreas, &QAction::triggered, this, &TfmStart::mnAreasClick);
  connect(c.mnEventTypes, &QAction::triggered, this, &TfmStart::mnEventTypesClick);
  connect(c.mnPriorities, &QAction::triggered, this, &TfmStart::mnPrioritiesClick);
  connect(c.mnProblems, &QAction::triggered, this, &TfmStart::mnProblemsClick);
  connect(c.mnServices, &QAction::triggered, this, &TfmStart::mnServicesClick);
  connect(c.mnOnerequest, &QAction::triggered, this, &TfmStart::mnOnerequestClick);
}

void TfmStart::mnOnerequestClick() {
  // Shown modally and released on return, also when an exception escapes;
  // its report form lives only while a report runs.
  RunHandler(this, [this] {
    TfmOneRequest browser(this);
    browser.ShowModal();
  });
}

void TfmStart::setInitialButtonStates() {
  TControls& c = *ui_;
  // The browsing layout: New and Edit visible, their Save and Abort buttons hidden. The Delete
  // buttons are not touched here.
  for (QPushButton* shown : {c.btnNewRequest, c.btnEditRequest, c.btnNewEvent, c.btnEditEvent}) {
    shown->show();
  }
  for (QPushButton* hidden :
       {c.btnPostNewRequest, c.btnAbortNewRequest, c.btnPostEditRequest, c.btnAbortEditRequest,
        c.btnPostNewEvent, c.btnAbortNewEvent, c.btnPostEditEvent, c.btnAbortEditEvent}) {
    hidden->hide();
  }
}

void TfmStart::computeMetrics() {
  const QFontMetrics fm(font());
  const int line = fm.height();
  TStartMetrics& m = metrics_;
  // At least 45 pixels and wide enough for "Abort" or "Save" plus 18 pixels of padding; e.g.
  // "Abort" at 33 pixels gives 51, so a full button is 102.
  m.halfButtonWidth = std::max({45, fm.horizontalAdvance(QStringLiteral("Abort")) + 18,
                                fm.horizontalAdvance(QStringLiteral("Save")) + 18});
  m.buttonWidth = 2 * m.halfButtonWidth;
  m.buttonHeight = std::max(25, line + 10);
  m.labelHeight = line + 2;
  m.editHeight = std::max(21, ui_->edName->sizeHint().height());
  m.titleHeight = line + 6;
  // A label over an edit with 3 pixels above and below; e.g. a line height of 16 gives 3 + 18 + 21
  // + 3 = 45.
  m.stripHeight = 3 + m.labelHeight + m.editHeight + 3;
  // Room for the caption "Calculate and write" plus 24 pixels; the height allows two lines of
  // text.
  m.eventTimeWidth = fm.horizontalAdvance(QStringLiteral("Calculate and write")) + 24;
  m.eventTimeHeight = 2 * line + 12;
  // Twelve widths of "M" for the recorded name; the date and time widths fit "0000-00-00" and
  // "00:00" plus 14.
  m.recordedNameWidth = fm.horizontalAdvance(QLatin1Char('M')) * 12;
  m.recordedDateWidth = fm.horizontalAdvance(QStringLiteral("0000-00-00")) + 14;
  // 80 at the design font; wider where a whole phone number would not fit.
  m.phoneWidth = std::max(80, fm.horizontalAdvance(QStringLiteral("0000-000 00 00")) + 14);
  m.recordedTimeWidth = fm.horizontalAdvance(QStringLiteral("00:00")) + 14;
}

void TfmStart::sizeForScreen() {
  // The window opens maximized; it is created with the size of the
  // screen's work area (less the title bar) so that Panel1 has the size the
  // operator will see.
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen) {
    // The top moves down by the title-bar allowance; without a primary screen the window keeps its
    // default geometry.
    const QRect area = screen->availableGeometry().adjusted(0, kTitleBarAllowance, 0, 0);
    setGeometry(area);
  }
  // Activating both layouts now gives Panel1 its final geometry before layoutControls reads it,
  // instead of on the next event loop pass.
  if (QLayout* own = layout()) own->activate();
  if (QLayout* client = centralWidget()->layout()) client->activate();
}

void TfmStart::setRequestEditorsEnabled(bool enabled) {
  TControls& c = *ui_;
  // The explicit initializer_list gives QLineEdit, QPlainTextEdit and QCheckBox pointers one
  // element type, QWidget*.
  for (QWidget* editor : std::initializer_list<QWidget*>{c.edName, c.edAddress, c.edPhone, c.edSub,
                                                         c.edService, c.edPriority, c.edArea,
                                                         c.edProblems, c.reFreeText, c.cbPlanned}) {
    editor->setEnabled(enabled);
  }
}

void TfmStart::enableRequestEditors() { setRequestEditorsEnabled(true); }
void TfmStart::disableRequestEditors() { setRequestEditorsEnabled(false); }

void TfmStart::setEventEditorEnabled(bool enabled) {
  ui_->reEvent->setEnabled(enabled);
  ui_->lboxEventTypes->setEnabled(enabled);
}

void TfmStart::enableEventEditor() { setEventEditorEnabled(true); }
void TfmStart::disableEventEditor() { setEventEditorEnabled(false); }

void TfmStart::setRequestButtonsEnabled(bool enabled) {
  // Unlike setInitialButtonStates, these also cover the region's Delete button.
  for (QPushButton* b : {ui_->btnNewRequest, ui_->btnEditRequest, ui_->btnDeleteRequest})
    b->setEnabled(enabled);
}
void TfmStart::setEventButtonsEnabled(bool enabled) {
  for (QPushButton* b : {ui_->btnNewEvent, ui_->btnEditEvent, ui_->btnDeleteEvent})
    b->setEnabled(enabled);
}
void TfmStart::enableRequestButtons() { setRequestButtonsEnabled(true); }
void TfmStart::disableRequestButtons() { setRequestButtonsEnabled(false); }
void TfmStart::enableEventButtons() { setEventButtonsEnabled(true); }
void TfmStart::disableEventButtons() { setEventButtonsEnabled(false); }

void ShowRegionButtons(const TRegionButtons& b, TRegionState state) {
  const bool browsing = state == TRegionState::kBrowsing;
  const bool entering = state == TRegionState::kEntering;
  const bool editing = state == TRegionState::kEditing;
  // A button that hides or turns off while it has the focus hands it to the
  // button now in its place. Left to itself the focus would move on along
  // the chain, into a "Recorded:" box, where a keystroke locks the record and
  // the lingering warning starts.
  QWidget* focused = QApplication::focusWidget();
  QPushButton* keep = nullptr;
  // The button to keep matches the group that had focus; e.g. Abort of a new request pressed,
  // state back to kBrowsing, focus was on abortAdd, so keep is add.
  if (focused == b.add || focused == b.postAdd || focused == b.abortAdd)
    keep = entering ? b.postAdd : b.add;
  else if (focused == b.edit || focused == b.postEdit || focused == b.abortEdit)
    keep = editing ? b.postEdit : b.edit;

  // Which buttons show: entering hides add and shows its Save and Abort, editing does the same for
  // edit; in kEntering, edit stays visible but is disabled with add and remove below.
  const std::pair<QPushButton*, bool> shown[] = {{b.add, !entering},     {b.postAdd, entering},
                                                 {b.abortAdd, entering}, {b.edit, !editing},
                                                 {b.postEdit, editing},  {b.abortEdit, editing}};
  // Buttons are shown and enabled first, focus moves next, and only then are buttons hidden and
  // disabled, so the focused button never disappears while it still holds the focus.
  for (const auto& [button, visible] : shown)
    if (visible) button->show();
  // Enabling happens only when browsing; the other states disable these buttons after the focus
  // has moved.
  for (QPushButton* button : {b.add, b.edit, b.remove})
    if (browsing) button->setEnabled(true);
  // keep is visible here in every case; it takes the focus only if it is enabled.
  if (keep != nullptr && keep->isEnabled()) keep->setFocus();
  for (const auto& [button, visible] : shown)
    if (!visible) button->hide();
  // Disabling comes last, after the focus has left any button that turns off.
  for (QPushButton* button : {b.add, b.edit, b.remove})
    if (!browsing) button->setEnabled(false);
}

void TfmStart::mnExitClick() {
  // The application quits only if the operator confirms.
  if (Confirm(this, QString::fromLatin1(kExitQuestion))) QCoreApplication::quit();
}

namespace {

// Shows a reference-list or company window modally; it is released on return.
template <class TForm>
void ShowModal(QWidget* parent) {
  // The form lives on the stack and is destroyed when exec returns.
  TForm form(parent);
  form.exec();
}

}  // namespace

// A reference-list editor, shown modally; the pick lists are reloaded when it
// closes, so its new entries can be picked at once.
template <class TForm>
void TfmStart::showListEditor() {
  TForm form(this);
  // The reload runs through RunHandler; the connection ends when the form is destroyed at the end
  // of this method.
  connect(&form, &TForm::PickListsChanged, this,
          [this] { RunHandler(this, [this] { loadPickLists(); }); });
  form.exec();
}

// Company data feeds no pick list, so its window is shown without a reload.
void TfmStart::mnForetagClick() { ShowModal<TfmCompany>(this); }
void TfmStart::mnAreasClick() { showListEditor<TfmAreas>(); }
void TfmStart::mnEventTypesClick() { showListEditor<TfmEventTypes>(); }
void TfmStart::mnPrioritiesClick() { showListEditor<TfmPrior>(); }
void TfmStart::mnProblemsClick() { showListEditor<TfmProblem>(); }
void TfmStart::mnServicesClick() { showListEditor<TfmServices>(); }

void TfmStart::mnAboutClick() {
  TAboutBox about(this);
  about.exec();
}

void TfmStart::mnHelpTextsClick() {
  SetApplicationHelpFile(HelpIndexPath(AppState().helpDir));
  ShowHelpTopic(this, ApplicationHelpFile(), QStringLiteral("IDH_General"));
}

void TfmStart::mnFirstStartClick() {
  SetApplicationHelpFile(HelpIndexPath(AppState().helpDir));
  ShowHelpTopic(this, ApplicationHelpFile(), QStringLiteral("IDH_First"));
}

void TfmStart::mnManualClick() {
  const QString manual = ManualPath(AppState().helpDir);
  // A missing manual gets its own message naming the path, apart from the case where no viewer
  // opens it.
  if (!QFileInfo(manual).isFile()) {
    ShowError(
        this,
        QStringLiteral("The manual \"%1\" cannot be found.").arg(QDir::toNativeSeparators(manual)));
    return;
  }
  // A false return from the opener is reported as no PDF viewer being available.
  if (!documentOpener_(QUrl::fromLocalFile(manual))) {
    ShowError(this, QString::fromLatin1(kNoPdfViewerMessage));
  }
}

}  // namespace tarn::app
