/*
 * Runs each event through Qt's own dispatch inside a try block, so an exception escaping a handler
 * shows an error box over the active window, or nothing for EAbort.
 */
#include "app/tarnvik_application.h"

#include <QWidget>

#include "app/messages.h"

namespace tarn::app {

TTarnvikApplication::TTarnvikApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QString::fromLatin1(kApplicationTitle));
}

bool TTarnvikApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const EAbort&) {
    // Silent by design.
  } catch (const std::exception& error) {
    ShowException(activeWindow(), QString::fromUtf8(error.what()));
  } catch (...) {
    ShowException(activeWindow(), QStringLiteral("An unknown error occurred."));
  }
  // Reached only after a caught exception; the event is then reported as not handled.
  return false;
}

}  // namespace tarn::app
