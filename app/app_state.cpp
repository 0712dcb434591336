/*
 * Builds the start-up paths, finds the logon name and fills the company fields of the shared
 * state. The path helpers take the directories that SetDirectories stores. LoadCompanyData decodes
 * each company key through IniBytesToText and reports how the load went.
 */
#include "app/app_state.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <array>
#include <cstdlib>

#include "app/ini_file.h"
#include "app/schema/company_ini.h"

namespace tarn::app {

TAppState& AppState() {
  // A function-local static is built on the first call and lives until exit, so every caller
  // shares one instance.
  static TAppState state;
  return state;
}

namespace {

QString Join(const QString& dir, const QString& name) {
  // Adds a separator only when the directory lacks one: "/" with "Help" gives "/Help", and
  // "/opt/tarn" with "Help" gives "/opt/tarn/Help".
  return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

}  // namespace

void SetDirectories(TAppState& state, const QString& currentDir, const QString& installedHelpDir) {
  QString dir = currentDir;
  while (dir.size() > 1 && dir.endsWith(u'/')) dir.chop(1);
  state.programDir = dir;
  state.databaseDir = Join(dir, QString::fromLatin1(kDatabasesDirName));
  state.helpDir = Join(dir, QString::fromLatin1(kHelpDirName));
  // The installed directory is used only when the local one is absent and the installed one
  // exists; otherwise helpDir keeps the local path even if it is missing.
  if (!QFileInfo(state.helpDir).isDir() && !installedHelpDir.isEmpty() &&
      QFileInfo(installedHelpDir).isDir()) {
    state.helpDir = installedHelpDir;
  }
}

QString HelpIndexPath(const QString& helpDir) {
  return Join(helpDir, QString::fromLatin1(kHelpIndexFileName));
}

QString ManualPath(const QString& helpDir) {
  return Join(helpDir, QString::fromLatin1(kManualFileName));
}

QString CompanyIniPath(const QString& databaseDir) {
  const std::string_view name = schema::kCompanyIniFileName;
  return Join(databaseDir, QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

std::optional<QString> SystemLogonName() {
  // A null entry, a null name or an empty name falls through to $USER.
  if (const passwd* entry = ::getpwuid(::geteuid());
      entry && entry->pw_name && entry->pw_name[0] != '\0') {
    return QString::fromLocal8Bit(entry->pw_name);
  }
  if (const char* user = std::getenv("USER"); user && user[0] != '\0') {
    return QString::fromLocal8Bit(user);
  }
  return std::nullopt;
}

QString IniBytesToText(const std::string& bytes) {
  const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
  // Decodes the whole buffer at once; hasError reports any invalid UTF-8 sequence in it.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(view);
  if (!utf8.hasError()) return text;
  // Any invalid UTF-8 sends the whole value to Windows-1252 instead, or to Latin-1 when this Qt
  // build lacks that codec.
  QStringDecoder windows1252("windows-1252");
  if (windows1252.isValid()) return windows1252(view);
  return QString::fromLatin1(view);
}

TCompanyLoad LoadCompanyData(TAppState& state, const QString& iniPath) {
  TIniFile ini;
  std::string error;
  const TIniFile::TLoadResult result = ini.Load(QFile::encodeName(iniPath).toStdString(), &error);
  // The pointer order must match schema::kCompanyKeys, since index i pairs a field with its key.
  const std::array<QString*, 8> values{
      &state.companyName, &state.companyAddress, &state.companyCity, &state.companyState,
      &state.companyZip,  &state.companyPhone,   &state.companyFax,  &state.companyEmail};
  // Runs whatever Load returned, so a failed load overwrites the previous values instead of
  // keeping them.
  for (std::size_t i = 0; i < values.size(); ++i) {
    *values[i] = IniBytesToText(ini.ReadString(schema::kCompanySection, schema::kCompanyKeys[i]));
  }
  switch (result) {
    case TIniFile::TLoadResult::kLoaded:
      return {TCompanyLoad::TResult::kLoaded, {}};
    case TIniFile::TLoadResult::kMissing:
      return {TCompanyLoad::TResult::kMissing, {}};
    case TIniFile::TLoadResult::kUnreadable:
      break;
  }
  // Only kUnreadable reaches here; it carries Load's error text, decoded in the local 8-bit
  // encoding.
  return {TCompanyLoad::TResult::kUnreadable, QString::fromLocal8Bit(error.c_str())};
}

}  // namespace tarn::app
