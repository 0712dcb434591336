// The printers a report can go to: the system's installed printers (CUPS,
// through Qt) followed by "Print to PDF file", which always exists.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace tarnvik::report {

inline const QString kPdfPrinterName = QStringLiteral("Print to PDF file");

// Installed printers in the system's order, then the PDF printer.
QStringList installedPrinterNames();

// The system's default printer; empty when there is none.
QString defaultPrinterName();

// Whether the driver of a printer prints several copies by itself. The PDF
// printer does not.
bool driverHandlesCopies(const QString& printerName);

// Tests replace the system's printer list and driver answers; an empty
// function restores them.
void setPrinterSystemForTest(std::function<QStringList()> names,
                             std::function<bool(const QString&)> handlesCopies);

}  // namespace tarnvik::report
