// Settings of a band report: paper, margins, units and default font.
#pragma once

#include <QFont>
#include <QPageSize>
#include <QString>

namespace tarnvik::report {

// Positions and sizes of bands and elements are given in these units.
enum class TReportUnits { Millimetres, Inches };

struct TReportSettings {
  QString title;
  QPageSize paper{QPageSize::A4};
  bool landscape = false;
  TReportUnits units = TReportUnits::Millimetres;
  double marginTop = 20, marginBottom = 20, marginLeft = 20, marginRight = 20;
  QFont defaultFont{QStringLiteral("Arial"), 10};
  // Run even when the report's data source has no rows.
  bool printIfEmpty = true;

  double toMm(double v) const { return units == TReportUnits::Inches ? v * 25.4 : v; }
  double pageWidthMm() const;
  double pageHeightMm() const;
};

}  // namespace tarnvik::report
