/*
 * Lists the system's printers and asks their drivers about copies, with test hooks that replace
 * both answers. Each hook is a function-local static; while it holds a function,
 * installedPrinterNames, defaultPrinterName and driverHandlesCopies use it instead of QPrinterInfo
 * and QPrinter.
 */
#include "app/report/printer_list.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace tarnvik::report {
namespace {

std::function<QStringList()>& namesOverride() {
  static std::function<QStringList()> f;
  return f;
}

std::function<bool(const QString&)>& copiesOverride() {
  static std::function<bool(const QString&)> f;
  return f;
}

}  // namespace

QStringList installedPrinterNames() {
  QStringList names = namesOverride() ? namesOverride()() : QPrinterInfo::availablePrinterNames();
  // The PDF printer is appended after either list, so it is always last.
  names << kPdfPrinterName;
  return names;
}

QString defaultPrinterName() {
  // With a test list in place, no default is reported.
  if (namesOverride()) return QString();
  return QPrinterInfo::defaultPrinterName();
}

bool driverHandlesCopies(const QString& printerName) {
  // Decided before the test hook, so the PDF printer answers false even under test.
  if (printerName == kPdfPrinterName) return false;
  if (copiesOverride()) return copiesOverride()(printerName);
  QPrinter printer;
  printer.setPrinterName(printerName);
  // Asks for two copies and checks that the printer both supports them and kept the count.
  printer.setCopyCount(2);
  return printer.supportsMultipleCopies() && printer.copyCount() >= 2;
}

void setPrinterSystemForTest(std::function<QStringList()> names,
                             std::function<bool(const QString&)> handlesCopies) {
  namesOverride() = std::move(names);
  copiesOverride() = std::move(handlesCopies);
}

}  // namespace tarnvik::report
