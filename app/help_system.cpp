/*
 * Keeps the program's help state and turns a help request into a page in one shared help window.
 * The application help file lives in a function-local static, while each window's help file and
 * each widget's context are dynamic Qt properties, read back by HelpFileFor and HelpContextFor.
 * ShowHelpTopic and ShowHelpContext reload the index on every call, look up the target and check
 * that its page file exists. Only then do they create or reparent the help window and show it;
 * each failure is reported through ShowError and answers false.
 */
#include "app/help_system.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QShortcut>
#include <QVariant>
#include <optional>

#include "app/help_index.h"
#include "app/help_window.h"
#include "app/messages.h"

namespace tarn::app {
namespace {

constexpr char kHelpFileProperty[] = "tarnHelpFile";
constexpr char kHelpContextProperty[] = "tarnHelpContext";

QString& ApplicationHelpFileValue() {
  static QString value;
  return value;
}

QPointer<THelpWindow>& HelpWindowPointer() {
  static QPointer<THelpWindow> window;
  return window;
}

// The help window, made usable from where it is asked for: a modal dialog
// blocks every other window, so while one is open the help window becomes
// its child.
THelpWindow* PreparedHelpWindow() {
  QPointer<THelpWindow>& window = HelpWindowPointer();
  QWidget* modal = QApplication::activeModalWidget();
  // The geometry is saved and set again so the window keeps its place across the reparenting.
  // Example: while a modal dialog is open the window becomes its child; after the dialog closes,
  // activeModalWidget is null and the next request makes the window parentless again.
  if (window && window->parentWidget() != modal) {
    const QRect geometry = window->geometry();
    window->setParent(modal, Qt::Window);
    window->setGeometry(geometry);
  }
  // QPointer becomes null when the window is destroyed, for example together with the modal dialog
  // that was its parent, so a new window is made here.
  if (!window) window = new THelpWindow(modal);
  return window;
}

bool ShowTarget(QWidget* requester, const THelpIndex& index,
                const std::optional<THelpTarget>& target, const QString& missing) {
  if (!target) {
    ShowError(requester, missing);
    return false;
  }
  const QUrl page = index.urlOf(*target);
  if (!QFileInfo::exists(page.toLocalFile())) {
    ShowError(requester, QStringLiteral("The help page \"%1\" cannot be found.")
                             .arg(QDir::toNativeSeparators(page.toLocalFile())));
    return false;
  }
  THelpWindow* window = PreparedHelpWindow();
  // Contents is pointed at the first page of the same index that supplied the shown page.
  window->showPage(page, index.urlOf({index.contentsPage(), {}}));
  window->show();
  window->raise();
  window->activateWindow();
  return true;
}

std::optional<THelpIndex> LoadIndex(QWidget* requester, const QString& helpFile) {
  THelpIndex index;
  QString error;
  if (helpFile.isEmpty()) {
    ShowError(requester, QStringLiteral("No help file has been chosen."));
    return std::nullopt;
  }
  if (!index.Load(helpFile, &error)) {
    ShowError(requester, error);
    return std::nullopt;
  }
  return index;
}

}  // namespace

void SetApplicationHelpFile(const QString& helpFile) { ApplicationHelpFileValue() = helpFile; }

QString ApplicationHelpFile() { return ApplicationHelpFileValue(); }

void SetHelpFile(QWidget* window, const QString& helpFile) {
  window->setProperty(kHelpFileProperty, helpFile);
}

QString HelpFileFor(const QWidget* widget) {
  const QWidget* window = widget ? widget->window() : nullptr;
  const QVariant own = window ? window->property(kHelpFileProperty) : QVariant();
  return own.isValid() && !own.toString().isEmpty() ? own.toString() : ApplicationHelpFile();
}

void SetHelpContext(QWidget* widget, int context) {
  widget->setProperty(kHelpContextProperty, context);
}

int HelpContextFor(const QWidget* widget) {
  // The walk stops after the window itself, so a context set on a parent of a dialog is never
  // used. Example: a line edit without a context inside a group box with context 12 gives 12.
  for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
    const int context = w->property(kHelpContextProperty).toInt();
    if (context != 0) return context;
  }
  return 0;
}

void InstallF1Help(QWidget* window) {
  auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1), window);
  shortcut->setContext(Qt::WindowShortcut);
  QObject::connect(shortcut, &QShortcut::activated, window, [window] {
    QWidget* focus = QApplication::focusWidget();
    // If the focused widget lies in another top-level window, the window's own context is used
    // instead.
    const QWidget* from = focus && focus->window() == window ? focus : window;
    const int context = HelpContextFor(from);
    if (context != 0) ShowHelpContext(window, HelpFileFor(window), context);
  });
}

bool ShowHelpTopic(QWidget* requester, const QString& helpFile, const QString& topicName) {
  const std::optional<THelpIndex> index = LoadIndex(requester, helpFile);
  if (!index) return false;
  return ShowTarget(requester, *index, index->FindTopic(topicName),
                    QStringLiteral("The help topic \"%1\" does not exist in \"%2\".")
                        .arg(topicName, QDir::toNativeSeparators(helpFile)));
}

bool ShowHelpContext(QWidget* requester, const QString& helpFile, int context) {
  const std::optional<THelpIndex> index = LoadIndex(requester, helpFile);
  if (!index) return false;
  return ShowTarget(requester, *index, index->FindContext(context),
                    QStringLiteral("There is no help for context %1 in \"%2\".")
                        .arg(context)
                        .arg(QDir::toNativeSeparators(helpFile)));
}

THelpWindow* HelpWindow() { return HelpWindowPointer(); }

}  // namespace tarn::app
