/*
 * Makes the register folder the current directory for a start from the desktop menu. It takes the
 * saved folder if it is still a directory, otherwise asks for one. Where no register is found it
 * offers to create an empty one, then stores the choice for the next start.
 */
#include "app/menu_start.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "app/messages.h"
#include "app/register_folder.h"

namespace tarn::app {

bool EnterRegisterFolderFromMenu(const QString& settingsPath, const QString& tarnProgram) {
  QString folder = SavedRegisterFolder(settingsPath);
  // An empty or vanished saved folder leads to the folder dialog, opened at the home directory;
  // cancelling it answers false.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    folder = QFileDialog::getExistingDirectory(
        nullptr, QStringLiteral("Tarnvik - choose the register folder"), QDir::homePath());
    if (folder.isEmpty()) return false;
  }
  if (!HoldsRegister(folder)) {
    const QString question =
        QStringLiteral("The folder \"%1\" holds no register.\n\nCreate an empty register there?")
            .arg(QDir::toNativeSeparators(folder));
    if (!Confirm(nullptr, question)) return false;
    QString error;
    if (!CreateEmptyRegister(tarnProgram, folder, &error)) {
      ShowError(nullptr, QStringLiteral("No register could be created in \"%1\": %2")
                             .arg(QDir::toNativeSeparators(folder), error));
      return false;
    }
  }
  // A failed save is only a warning: this start goes on with the chosen folder.
  if (!SaveRegisterFolder(settingsPath, folder)) {
    ShowWarning(nullptr, QStringLiteral("The choice of register folder cannot be saved in \"%1\"; "
                                        "Tarnvik will ask again at the next start.")
                             .arg(QDir::toNativeSeparators(settingsPath)));
  }
  return QDir::setCurrent(folder);
}

}  // namespace tarn::app
