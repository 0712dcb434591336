// Bands and the elements placed on them. Element positions are the left
// and top of the element from the band's top left corner, sizes width x
// height, all in the report's units.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/report/report_data.h"

namespace tarnvik::report {

enum class TElementKind {
  Label,       // fixed text
  FieldText,   // a field of the band's data source
  Expression,  // "PAGENUMBER" (the page being printed); other text printed as it stands
  SysData,     // present date and time
  Picture,     // an image stretched to the element's box
  RichText,    // HTML or plain text laid out to the element's width
};

enum class TElementAlign { Left, Right, BandCentre };

struct TReportElement {
  QString name;
  TElementKind kind = TElementKind::Label;
  double left = 0, top = 0, width = 0, height = 0;
  std::optional<QFont> font;  // the report's default font when unset
  QString text;               // label text, field name, expression or rich text
  QImage picture;
  TElementAlign align = TElementAlign::Left;
  bool autoSize = false;  // width grows with the text (one line)
  bool wordWrap = false;  // wraps at the width; the height grows with the text
};

enum class TBandKind { Title, Detail, SubDetail, PageFooter };

struct TReportBand {
  QString name;
  TBandKind kind = TBandKind::Detail;
  double height = 10;
  bool lineTop = false, lineBottom = false;
  std::vector<TReportElement> elements;
  // Field texts come from here. A sub-detail band prints once per row of
  // it; with no rows it prints once, empty, when printIfEmpty is set.
  TReportDataSource* dataSource = nullptr;
  bool printIfEmpty = true;

  TReportElement& add(TReportElement e) { return elements.emplace_back(std::move(e)); }
  TReportElement* find(const QString& name);
};

}  // namespace tarnvik::report
