// The start from the desktop menu (`tarnvik --menu`): makes the saved
// register folder the current directory, so that the rest of the program
// finds "Databases" and "Help" there as on a start from a terminal. The
// first time, or when the saved folder is gone, it asks for the folder and
// offers to create an empty register in it.
#pragma once

#include <QString>

namespace tarn::app {

// True when the current directory is now the register folder; false when
// the user cancelled or no register could be made (the reason was shown).
// `settingsPath` is where the choice is kept (RegisterFolderSettingsPath()).
bool EnterRegisterFolderFromMenu(const QString& settingsPath, const QString& tarnProgram);

}  // namespace tarn::app
