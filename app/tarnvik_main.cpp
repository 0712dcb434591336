// The program entry: the application object titled "Tarnvik" with its
// initial help file, the main window, and the message loop.
#include <QCommandLineParser>
#include <QString>

#include "app/build_info.h"
#include "app/help_system.h"
#include "app/menu_start.h"
#include "app/register_folder.h"
#include "app/screenshot.h"
#include "app/start.h"
#include "app/tarnvik_application.h"

int main(int argc, char** argv) {
  tarn::app::TTarnvikApplication application(argc, argv);
  application.setApplicationVersion(
      QString::fromUtf8(tarn::app::kVersionValues[2].value.data(),
                        static_cast<qsizetype>(tarn::app::kVersionValues[2].value.size())));
  tarn::app::SetApplicationHelpFile(
      QString::fromUtf8(tarn::app::kInstalledHelpFile.data(),
                        static_cast<qsizetype>(tarn::app::kInstalledHelpFile.size())));

  QCommandLineParser options;
  options.setApplicationDescription(QStringLiteral(
      "Tarnvik, the register of service requests. Start it from the directory that holds the "
      "\"Databases\" and \"Help\" directories."));
  options.addHelpOption();
  options.addVersionOption();
  const QCommandLineOption screenshot(
      QStringLiteral("screenshot"),
      QStringLiteral("Write a PNG picture of the main window to <file> once it is shown, then "
                     "end."),
      QStringLiteral("file"));
  options.addOption(screenshot);
  const QCommandLineOption menu(
      QStringLiteral("menu"),
      QStringLiteral("Started from the desktop menu: work in the register folder chosen at the "
                     "first such start (asked for, and kept in the user's settings)."));
  options.addOption(menu);
  options.process(application);

  if (options.isSet(menu) &&
      !tarn::app::EnterRegisterFolderFromMenu(tarn::app::RegisterFolderSettingsPath(),
                                              tarn::app::TarnProgramBesideApplication())) {
    return 0;
  }

  tarn::app::TfmStart mainWindow;
  mainWindow.show();  // maximized, as the window is created
  if (options.isSet(screenshot)) {
    tarn::app::ScheduleScreenshot(&mainWindow, options.value(screenshot), 1500);
  }
  return application.exec();
}
