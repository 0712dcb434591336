// The program entry: the application object titled "Tarnvik" with its
// initial help file, the main window, and the message loop.
#include <QCommandLineParser>
#include <QDir>
#include <QString>
#include <cstdio>

#include "app/app_state.h"
#include "app/build_info.h"
#include "app/help_system.h"
#include "app/menu_start.h"
#include "app/net_scape_preview.h"
#include "app/register_folder.h"
#include "app/report/preview_interface.h"
#include "app/report_pdf.h"
#include "app/screenshot.h"
#include "app/start.h"
#include "app/tarnvik_application.h"

int main(int argc, char** argv) {
  // The PDF report needs no window: run without a display unless told otherwise.
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg(argv[i]);
    if ((arg == "--report-pdf" || arg.startsWith("--report-pdf=")) &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
  }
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
  const QCommandLineOption reportPdf(
      QStringLiteral("report-pdf"),
      QStringLiteral("Write the one-request report of request <ID> to the PDF file named by the "
                     "next argument, without a window, then end."),
      QStringLiteral("ID"));
  options.addOption(reportPdf);
  options.addPositionalArgument(QStringLiteral("FILE"),
                                QStringLiteral("With --report-pdf: the PDF file to write."));
  options.process(application);

  if (options.isSet(reportPdf)) {
    const QStringList rest = options.positionalArguments();
    if (rest.size() != 1) {
      std::fputs("tarnvik: --report-pdf needs a request number and one PDF file name.\n", stderr);
      return 2;
    }
    tarn::app::TAppState& state = tarn::app::AppState();
    tarn::app::SetDirectories(state, QDir::currentPath(), QString());
    tarn::app::LoadCompanyData(state, tarn::app::CompanyIniPath(state.databaseDir));
    const tarn::app::TReportPdfResult result =
        tarn::app::WriteRequestReportPdf(state, options.value(reportPdf), rest.front());
    if (!result.ok) {
      std::fprintf(stderr, "tarnvik: %s\n", result.error.toLocal8Bit().constData());
      return 1;
    }
    // The report is written; a logo that could not be loaded is only reported.
    if (!result.warning.isEmpty())
      std::fprintf(stderr, "tarnvik: %s\n", result.warning.toLocal8Bit().constData());
    return 0;
  }

  if (options.isSet(menu) &&
      !tarn::app::EnterRegisterFolderFromMenu(tarn::app::RegisterFolderSettingsPath(),
                                              tarn::app::TarnProgramBesideApplication())) {
    return 0;
  }

  // The report engine opens this preview window for every report.
  static tarn::app::TQRMDIPreviewInterface previewInterface;
  tarnvik::report::registerPreviewInterface(&previewInterface);

  tarn::app::TfmStart mainWindow;
  mainWindow.show();  // maximized, as the window is created
  // Asks for the focus, so the window is activated (and opens the register)
  // also where no window manager hands it the focus, as under Xvfb.
  mainWindow.activateWindow();
  if (options.isSet(screenshot)) {
    tarn::app::ScheduleScreenshot(&mainWindow, options.value(screenshot), 1500);
  }
  return application.exec();
}
