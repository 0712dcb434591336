// Writing the printable manual Tarnlog.pdf from the help pages: a title
// page with the list of chapters, then one chapter per help page in the
// order of the help index, each on a new page. Needs a QGuiApplication
// (fonts); any platform plugin will do, offscreen included.
#pragma once

#include <QString>

namespace tarn::app {

class THelpIndex;

// Writes the manual of the help pages of `index` to the PDF file `pdfPath`
// (A4). `version` is printed on the title page. On failure answers false
// and sets `error` (a page that cannot be read, or the file cannot be
// written).
bool WriteManual(const THelpIndex& index, const QString& version, const QString& pdfPath,
                 QString* error);

}  // namespace tarn::app
