// The words of a PDF with their boxes, read with poppler's pdftotext -bbox.
#pragma once

#include <QString>
#include <vector>

namespace tarnvik::report::test {

struct TPdfWord {
  int page = 0;  // 1-based
  QString text;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // millimetres from the page's top left
};

struct TPdfText {
  int pageCount = 0;
  std::vector<TPdfWord> words;
  std::vector<TPdfWord> onPage(int page) const;
  // The first word with this text (on `page` when it is above 0); null when none.
  const TPdfWord* find(const QString& text, int page = 0) const;
};

// Throws std::runtime_error when pdftotext fails.
TPdfText readPdfText(const QString& pdfPath);

}  // namespace tarnvik::report::test
