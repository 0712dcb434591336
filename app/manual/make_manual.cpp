// Build step: writes the manual Tarnlog.pdf from the help pages.
//   tarnvik_make_manual <help index> <output pdf> <version>
// Runs without a display (offscreen platform).
#include <QGuiApplication>
#include <QString>
#include <cstdio>

#include "app/help_index.h"
#include "app/manual/manual_writer.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: tarnvik_make_manual <help index> <output pdf> <version>\n");
    return 2;
  }
  tarn::app::THelpIndex index;
  QString error;
  if (!index.Load(QString::fromLocal8Bit(argv[1]), &error) ||
      !tarn::app::WriteManual(index, QString::fromLocal8Bit(argv[3]),
                              QString::fromLocal8Bit(argv[2]), &error)) {
    std::fprintf(stderr, "tarnvik_make_manual: %s\n", qPrintable(error));
    return 1;
  }
  return 0;
}
