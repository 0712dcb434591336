/*
 * Arms a one-shot timer on the window that grabs it into a PNG file, prints the outcome and ends
 * the event loop with exit code 0 on success or 1 on failure.
 */
#include "app/screenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace tarn::app {

void ScheduleScreenshot(QWidget* window, const QString& path, int delayMs) {
  // With `window` as the context object, Qt drops the timer if the window is destroyed before it
  // fires.
  QTimer::singleShot(delayMs, window, [window, path] {
    const QPixmap picture = window->grab();
    const bool written = !picture.isNull() && picture.save(path, "PNG");
    if (written) {
      std::printf("tarnvik: window \"%s\" (%dx%d) written to %s\n",
                  qPrintable(window->windowTitle()), picture.width(), picture.height(),
                  qPrintable(QDir::toNativeSeparators(path)));
    } else {
      std::fprintf(stderr, "tarnvik: cannot write the picture to %s\n",
                   qPrintable(QDir::toNativeSeparators(path)));
    }
    std::fflush(stdout);
    QCoreApplication::exit(written ? 0 : 1);
  });
}

}  // namespace tarn::app
