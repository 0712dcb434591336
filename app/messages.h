// Messages to the operator: the standard message boxes (confirmation with
// Yes and No, warning, error, information) and the error box that shows an
// exception no handler took. Texts are given exactly as the operator reads
// them; line breaks written as CR LF or LF CR are shown as one line break.
//
// Tests (and only tests) may install a message handler that answers instead
// of the boxes. GUI thread only.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

namespace tarn::app {

enum class TMessageKind { kConfirmation, kWarning, kError, kInformation };

// Shows a message box of `kind` with `text` and `buttons`; answers the
// button pressed (the escape button when the box is closed otherwise).
QMessageBox::StandardButton ShowMessage(QWidget* parent, TMessageKind kind, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// A confirmation with Yes and No: true for Yes.
bool Confirm(QWidget* parent, const QString& text);
void ShowWarning(QWidget* parent, const QString& text);
void ShowError(QWidget* parent, const QString& text);
void ShowInformation(QWidget* parent, const QString& text);

// The error box of an exception that no handler took: the exception's
// message, an error icon, the application's title as caption, OK.
void ShowException(QWidget* parent, const QString& message);

// The caption a box of `kind` carries ("Confirm", "Warning", "Error",
// "Information").
QString MessageCaption(TMessageKind kind);

// The text as shown: "\r\n" and "\n\r" become "\n".
QString DisplayText(const QString& text);

// Replaces the boxes by `handler` (an empty function restores them). The
// handler receives the kind, the text as given and the buttons; exceptions
// arrive as kError.
using TMessageHandler = std::function<QMessageBox::StandardButton(
    TMessageKind kind, const QString& text, QMessageBox::StandardButtons buttons)>;
void SetMessageHandler(TMessageHandler handler);

}  // namespace tarn::app
