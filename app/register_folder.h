// Where a program started from the desktop menu finds its register. A start
// from a terminal uses the current directory; the menu entry has no useful
// current directory, so it starts the program with --menu and the register
// folder (the directory holding "Databases" and, optionally, "Help") is a
// per-user setting under the XDG config directory. GUI thread only.
#pragma once

#include <QString>

namespace tarn::app {

// $XDG_CONFIG_HOME/tarnvik/tarnvik.conf (~/.config when unset).
QString RegisterFolderSettingsPath();

// The register folder saved in the settings file; empty when none is saved.
QString SavedRegisterFolder(const QString& settingsPath);
// Saves `folder` (an absolute path); false when the file cannot be written.
bool SaveRegisterFolder(const QString& settingsPath, const QString& folder);

// True when `folder`/Databases holds the register's request table (its data
// file, in any letter case).
bool HoldsRegister(const QString& folder);

// Creates an empty register in `folder`/Databases by running
// `tarnProgram create-register FOLDER/Databases`, the tool's own command, as
// a child process (arguments passed as a list, never through a shell).
// False with the tool's message (or why it could not run) in `error`.
bool CreateEmptyRegister(const QString& tarnProgram, const QString& folder, QString* error);

// The `tarn` tool installed beside the running program.
QString TarnProgramBesideApplication();

}  // namespace tarn::app
