// Draws saved pages on any paint device: PDF, printer or preview.
#pragma once

#include <QPageSize>

#include "app/report/page_format.h"

class QPainter;
class QPaintDevice;

namespace tarnvik::report {

// Draws one page with the painter at `pxPerMm` device pixels per
// millimetre, from the painter's present origin.
void paintPage(QPainter& painter, const TReportPage& page, double pxPerMm);

// The paper of a page (a standard size when it matches one).
QPageSize pageSizeOf(const TReportPage& page);

// A 1200 dpi device for measuring text the way PDF and printer output set it.
QPaintDevice* measureDevice();
inline constexpr int kMeasureDpi = 1200;

}  // namespace tarnvik::report
