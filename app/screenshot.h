// Writing a picture of a window: the program's own way to show what it
// looks like on machines without a screen (scripts/screenshot.sh runs it
// under a virtual X server).
#pragma once

#include <QString>

class QWidget;

namespace tarn::app {

// Once `window` has been shown and `delayMs` have passed, grabs it into the
// PNG file `path`, reports the window title and the file on standard
// output, and ends the program (exit code 0, or 1 when the file could not
// be written).
void ScheduleScreenshot(QWidget* window, const QString& path, int delayMs);

}  // namespace tarn::app
