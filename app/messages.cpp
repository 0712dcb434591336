/*
 * Sends every message box through Show. Show either hands the kind, raw text and buttons to an
 * installed handler, or builds a plain-text QMessageBox with the kind's icon and caption and runs
 * it modally. The handler is a function-local static, so it exists from first use, and
 * SetMessageHandler replaces it for every later box.
 */
#include "app/messages.h"

#include <QApplication>

namespace tarn::app {
namespace {

TMessageHandler& Handler() {
  static TMessageHandler handler;
  return handler;
}

QMessageBox::Icon IconOf(TMessageKind kind) {
  switch (kind) {
    case TMessageKind::kConfirmation:
      return QMessageBox::Question;
    case TMessageKind::kWarning:
      return QMessageBox::Warning;
    case TMessageKind::kError:
      return QMessageBox::Critical;
    case TMessageKind::kInformation:
      break;
  }
  // kInformation and any value the switch does not name both end here.
  return QMessageBox::Information;
}

QMessageBox::StandardButton Show(QWidget* parent, TMessageKind kind, const QString& caption,
                                 const QString& text, QMessageBox::StandardButtons buttons) {
  // A non-empty handler answers instead of the box and receives the text before DisplayText
  // normalizes its line breaks.
  if (const TMessageHandler& handler = Handler()) return handler(kind, text, buttons);
  QMessageBox box(IconOf(kind), caption, DisplayText(text), buttons, parent);
  // Plain text, so markup-like characters in the text are shown as written.
  box.setTextFormat(Qt::PlainText);
  // When Yes is among the buttons, Enter answers Yes.
  if (buttons.testFlag(QMessageBox::Yes)) box.setDefaultButton(QMessageBox::Yes);
  const int answer = box.exec();
  return static_cast<QMessageBox::StandardButton>(answer);
}

}  // namespace

QString MessageCaption(TMessageKind kind) {
  switch (kind) {
    case TMessageKind::kConfirmation:
      return QStringLiteral("Confirm");
    case TMessageKind::kWarning:
      return QStringLiteral("Warning");
    case TMessageKind::kError:
      return QStringLiteral("Error");
    case TMessageKind::kInformation:
      break;
  }
  return QStringLiteral("Information");
}

QString DisplayText(const QString& text) {
  QString shown = text;
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1String("\n\r"), QLatin1String("\n"));
  return shown;
}

QMessageBox::StandardButton ShowMessage(QWidget* parent, TMessageKind kind, const QString& text,
                                        QMessageBox::StandardButtons buttons) {
  return Show(parent, kind, MessageCaption(kind), text, buttons);
}

bool Confirm(QWidget* parent, const QString& text) {
  return ShowMessage(parent, TMessageKind::kConfirmation, text,
                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void ShowWarning(QWidget* parent, const QString& text) {
  ShowMessage(parent, TMessageKind::kWarning, text);
}

void ShowError(QWidget* parent, const QString& text) {
  ShowMessage(parent, TMessageKind::kError, text);
}

void ShowInformation(QWidget* parent, const QString& text) {
  ShowMessage(parent, TMessageKind::kInformation, text);
}

void ShowException(QWidget* parent, const QString& message) {
  // Unlike the other boxes, the caption is the application name, not MessageCaption(kError).
  Show(parent, TMessageKind::kError, QApplication::applicationName(), message, QMessageBox::Ok);
}

void SetMessageHandler(TMessageHandler handler) { Handler() = std::move(handler); }

}  // namespace tarn::app
