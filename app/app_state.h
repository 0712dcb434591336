// The program's process-wide values: the directories found at start-up, the
// operator's logon name, the company letterhead data and the colour of the
// next saved request. The main window sets them while it is created; every
// other window reads them (the company window also updates the company data).
// GUI thread only.
#pragma once

#include <QString>
#include <optional>

namespace tarn::app {

struct TAppState {
  QString programDir;   // the current directory at start-up, no trailing '/'
  QString databaseDir;  // programDir + "/Databases": the register's tables
  QString helpDir;      // programDir + "/Help": help pages and the manual
  QString currentUser;  // the logon name; empty when it cannot be found
  QString companyName;
  QString companyAddress;
  QString companyCity;
  QString companyState;
  QString companyZip;
  QString companyPhone;
  QString companyFax;
  QString companyEmail;
  QString currentColour;  // colour text given to the next saved request
};

// The one instance of the process.
TAppState& AppState();

inline constexpr char kDatabasesDirName[] = "Databases";
inline constexpr char kHelpDirName[] = "Help";
inline constexpr char kManualFileName[] = "Tarnlog.pdf";
// The help index file of a help directory: it maps topic names and context
// numbers to the HTML pages beside it.
inline constexpr char kHelpIndexFileName[] = "Tarnvik-help.idx";

// Sets programDir, databaseDir and helpDir from a current directory given as
// an absolute path. The root directory stays "/" and its subdirectories are
// "/Databases" and "/Help" (one separator, never "//"). When the current
// directory has no "Help" directory and `installedHelpDir` names one (the
// help an installation keeps under its prefix), helpDir is that directory.
void SetDirectories(TAppState& state, const QString& currentDir,
                    const QString& installedHelpDir = QString());

// The path of the help index in `helpDir`, and of the manual.
QString HelpIndexPath(const QString& helpDir);
QString ManualPath(const QString& helpDir);
// The path of the company INI file in `databaseDir`.
QString CompanyIniPath(const QString& databaseDir);

// The login name of the effective user (the password database), else $USER;
// nullopt when neither gives a name.
std::optional<QString> SystemLogonName();

// How reading the company data went.
struct TCompanyLoad {
  enum class TResult { kLoaded, kMissing, kUnreadable } result = TResult::kMissing;
  QString error;  // kUnreadable: the operating system's reason
};

// Reads the eight company values from section "Company" of the INI file at
// `iniPath`. A missing file or key gives an empty value; on an unreadable
// file all eight values are empty too. Values stored as UTF-8 are read as
// such, any other bytes as Windows-1252.
TCompanyLoad LoadCompanyData(TAppState& state, const QString& iniPath);

// Converts INI file bytes to text by the rule above.
QString IniBytesToText(const std::string& bytes);

}  // namespace tarn::app
