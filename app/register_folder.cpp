/*
 * Reads and writes the saved register folder in an INI file. It checks whether a folder holds a
 * register by looking for the request data file in its databases directory. It creates an empty
 * register by running the tarn tool as a child process with a time limit.
 */
#include "app/register_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include "app/app_state.h"

namespace tarn::app {
namespace {

constexpr char kRegisterFolderKey[] = "RegisterFolder";
constexpr char kRequestDataFile[] = "request.dat";
// 120000 ms is two minutes; a create-register run that takes longer counts as failed.
constexpr int kCreateTimeoutMs = 120000;

}  // namespace

QString RegisterFolderSettingsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/tarnvik/tarnvik.conf");
}

QString SavedRegisterFolder(const QString& settingsPath) {
  const QSettings settings(settingsPath, QSettings::IniFormat);
  return settings.value(QString::fromLatin1(kRegisterFolderKey)).toString();
}

bool SaveRegisterFolder(const QString& settingsPath, const QString& folder) {
  QSettings settings(settingsPath, QSettings::IniFormat);
  settings.setValue(QString::fromLatin1(kRegisterFolderKey), folder);
  // sync writes the file now, so status can report a failed write to the caller.
  settings.sync();
  return settings.status() == QSettings::NoError;
}

bool HoldsRegister(const QString& folder) {
  const QDir databases(QDir(folder).filePath(QString::fromLatin1(kDatabasesDirName)));
  if (!databases.exists()) return false;
  for (const QString& name : databases.entryList(QDir::Files)) {
    // Example: "REQUEST.DAT" and "Request.dat" both count as the request data file.
    if (name.compare(QString::fromLatin1(kRequestDataFile), Qt::CaseInsensitive) == 0) {
      return true;
    }
  }
  return false;
}

bool CreateEmptyRegister(const QString& tarnProgram, const QString& folder, QString* error) {
  QProcess tarn;
  tarn.setProcessChannelMode(QProcess::SeparateChannels);
  tarn.start(tarnProgram, {QStringLiteral("create-register"),
                           QDir(folder).filePath(QString::fromLatin1(kDatabasesDirName))});
  // `error` must not be null, since every failure path writes to it.
  if (!tarn.waitForStarted() || !tarn.waitForFinished(kCreateTimeoutMs)) {
    *error = QStringLiteral("\"%1\" could not be run: %2")
                 .arg(QDir::toNativeSeparators(tarnProgram), tarn.errorString());
    // After a timeout the child may still be running, so it is killed before returning.
    tarn.kill();
    return false;
  }
  if (tarn.exitStatus() != QProcess::NormalExit || tarn.exitCode() != 0) {
    *error = QString::fromUtf8(tarn.readAllStandardError()).trimmed();
    // A tool that fails without writing to stderr still leaves a message for the caller.
    if (error->isEmpty()) *error = QStringLiteral("tarn create-register failed");
    return false;
  }
  return true;
}

QString TarnProgramBesideApplication() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tarn"));
}

}  // namespace tarn::app
