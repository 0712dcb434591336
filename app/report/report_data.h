// The data a report reads: a small cursor-like callback interface, so that
// the engine is tied to no dataset class. A band reads field texts of the
// source's current row.
#pragma once

#include <QString>

namespace tarnvik::report {

class TReportDataSource {
 public:
  virtual ~TReportDataSource() = default;
  // Moves to the first row; false when there is none.
  virtual bool first() = 0;
  // Moves to the next row; false after the last.
  virtual bool next() = 0;
  // The text of a field of the current row; empty when there is no row.
  virtual QString fieldText(const QString& field) const = 0;
  // Number of rows, or -1 when unknown (used only for progress reports).
  virtual int rowCount() const { return -1; }
};

}  // namespace tarnvik::report
