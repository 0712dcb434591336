// Help for the whole program: the application's help file, the help file
// and help context of each window and control, F1, and opening a topic by
// name or a context by number in the one help window.
//
// A "help file" is the path of a help index (help_index.h). Errors (a
// missing help directory or index, a damaged index, an unknown topic or
// context, a missing page) are shown to the operator as error messages; the
// program goes on. GUI thread only.
#pragma once

#include <QString>

class QWidget;

namespace tarn::app {

class THelpWindow;

// The application's help file: the one used by windows that have none of
// their own. The Help menu commands set it to the help directory's index.
void SetApplicationHelpFile(const QString& helpFile);
QString ApplicationHelpFile();

// A window's own help file (kept on the window).
void SetHelpFile(QWidget* window, const QString& helpFile);
// The help file for `widget`: its window's own, else the application's.
QString HelpFileFor(const QWidget* widget);

// The help context of a window or control; 0 means none of its own.
void SetHelpContext(QWidget* widget, int context);
// The context F1 opens for `widget`: its own, else the nearest of its
// parents' up to its window; 0 when none has one.
int HelpContextFor(const QWidget* widget);

// Makes F1 in `window` open the help context of the focused control (or of
// the window) in the window's help file.
void InstallF1Help(QWidget* window);

// Open a topic by name / a context by number of `helpFile` in the help
// window. On failure show the reason (with `requester` as the message's
// parent) and answer false.
bool ShowHelpTopic(QWidget* requester, const QString& helpFile, const QString& topicName);
bool ShowHelpContext(QWidget* requester, const QString& helpFile, int context);

// The help window while it exists (created by the first successful call
// above); nullptr before.
THelpWindow* HelpWindow();

}  // namespace tarn::app
