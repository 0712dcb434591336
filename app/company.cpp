/*
 * Shows and saves the eight company values. The constructor loads the INI file into ini_ and notes
 * whether it was unreadable. showEvent fills the boxes from AppState, and done saves through
 * SaveIni before closing. kBoxes ties each box to its label, object name and AppState member by
 * the same index as schema::kCompanyKeys, so the form, the INI write and the state update stay in
 * step. The values in memory change only when SaveIni returns true, and the window closes either
 * way.
 */
#include "app/company.h"

#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "app/colour_entries.h"
#include "app/help_system.h"
#include "app/messages.h"
#include "app/schema/company_ini.h"

namespace tarn::app {

namespace {

constexpr int kCompanyHelpContext = 9;

struct TCompanyBox {
  const char* label;
  const char* edit;
  // A pointer to member, so one table can read and write any of the eight QString fields of
  // AppState.
  QString TAppState::*value;
};

// In the order of the INI keys (schema::kCompanyKeys).
constexpr std::array<TCompanyBox, 8> kBoxes{{
    {"Name:", "edCompanyName", &TAppState::companyName},
    {"Address:", "edCompanyAddress", &TAppState::companyAddress},
    {"City:", "edCompanyCity", &TAppState::companyCity},
    {"State/Province:", "edCompanyState", &TAppState::companyState},
    {"Zip / Postal code:", "edCompanyZip", &TAppState::companyZip},
    {"Phone:", "edCompanyPhone", &TAppState::companyPhone},
    {"Fax:", "edCompanyFax", &TAppState::companyFax},
    {"E-mail:", "edCompanyEmail", &TAppState::companyEmail},
}};

}  // namespace

TfmCompany::TfmCompany(QWidget* parent) : QDialog(parent) {
  setObjectName("TfmCompany");
  setWindowTitle(QStringLiteral("Company data"));
  setModal(true);

  auto* layout = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  QAction* mnClose = menu->addAction(QStringLiteral("Close"));
  mnClose->setObjectName("mnClose");
  QAction* mnHelp = menu->addAction(QStringLiteral("Help"));
  mnHelp->setObjectName("mnHelp");
  layout->setMenuBar(menu);

  QLabel* header =
      BoldLabel(QStringLiteral("This is general data for the company"), "lbHeader", this);
  layout->addWidget(header);

  auto* form = new QFormLayout;
  for (std::size_t i = 0; i < kBoxes.size(); ++i) {
    // The boxes follow kBoxes order, so edits_[i] is the box of key i.
    edits_[i] = new QLineEdit(this);
    edits_[i]->setObjectName(kBoxes[i].edit);
    SetHelpContext(edits_[i], kCompanyHelpContext);
    form->addRow(QString::fromLatin1(kBoxes[i].label), edits_[i]);
  }
  layout->addLayout(form);

  connect(mnClose, &QAction::triggered, this, &TfmCompany::mnCloseClick);
  connect(mnHelp, &QAction::triggered, this, &TfmCompany::mnHelpClick);

  // FormCreate
  ini_path_ = CompanyIniPath(AppState().databaseDir);
  std::string error;
  // Only kUnreadable is remembered; a missing file is not flagged, so SaveIni goes on to write it.
  if (ini_.Load(QFile::encodeName(ini_path_).toStdString(), &error) ==
      TIniFile::TLoadResult::kUnreadable) {
    ini_unreadable_ = true;
    ini_error_ = QString::fromLocal8Bit(error.c_str());
  }
  SetHelpContext(this, kCompanyHelpContext);
  SetHelpFile(this, HelpIndexPath(AppState().helpDir));
  InstallF1Help(this);
  resize(420, 320);
}

void TfmCompany::showEvent(QShowEvent* event) {
  // FormActivate: the values in memory, not the file's.
  for (std::size_t i = 0; i < kBoxes.size(); ++i) edits_[i]->setText(AppState().*kBoxes[i].value);
  QDialog::showEvent(event);
}

void TfmCompany::mnCloseClick() { close(); }

void TfmCompany::mnHelpClick() {
  SetApplicationHelpFile(HelpIndexPath(AppState().helpDir));
  ShowHelpTopic(this, ApplicationHelpFile(), QStringLiteral("IDH_CompanyData"));
}

bool TfmCompany::SaveIni() {
  // A file that failed to load is never written, since ini_ lacks its content.
  if (ini_unreadable_) {
    ShowError(this, QStringLiteral("The company data file \"%1\" could not be read (%2), so it "
                                   "is not written either. The company data was not saved.")
                        .arg(ini_path_, ini_error_));
    return false;
  }
  // A read-only file (no write bit in its mode) is not replaced.
  const QFileInfo file(ini_path_);
  // Mode bits only: the user's own access answers yes for root.
  constexpr QFile::Permissions kWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
  // A missing file passes this check. Mode 0444 masks to 0 and is refused; mode 0644 passes
  // whoever runs the program.
  if (file.exists() && file.isFile() && (file.permissions() & kWrite) == 0) {
    ShowError(this, QStringLiteral("The company data file \"%1\" is read-only. The company data "
                                   "was not saved.")
                        .arg(ini_path_));
    return false;
  }
  for (std::size_t i = 0; i < kBoxes.size(); ++i) {
    // The texts are stored as UTF-8, which IniBytesToText reads back as UTF-8.
    ini_.WriteString(schema::kCompanySection, schema::kCompanyKeys[i],
                     edits_[i]->text().toUtf8().toStdString());
  }
  std::string error;
  // ini_ still holds every section and key read at creation, so the save keeps them.
  if (!ini_.Save(QFile::encodeName(ini_path_).toStdString(), &error)) {
    ShowError(this, QStringLiteral("The company data could not be saved in \"%1\": %2")
                        .arg(ini_path_, QString::fromLocal8Bit(error.c_str())));
    return false;
  }
  return true;
}

void TfmCompany::done(int result) {
  // AppState takes the edited texts only after a successful save.
  if (SaveIni()) {
    for (std::size_t i = 0; i < kBoxes.size(); ++i) AppState().*kBoxes[i].value = edits_[i]->text();
  }
  // Accept and reject both end here (Close, the frame and Escape all reach done through reject),
  // so every close tries to save.
  QDialog::done(result);
}

}  // namespace tarn::app
