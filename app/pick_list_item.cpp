/*
 * Splits pick-list item texts at "=" into a name part and a colour part. It orders sorted list
 * items without regard to case, and paints each item's name in the colour its colour part names.
 */
#include "app/pick_list_item.h"

#include <QApplication>
#include <QPainter>

#include "app/colour.h"

namespace tarn::app {

QString textBeforeSeparator(const QString& item) {
  const qsizetype at = item.indexOf(QLatin1Char('='));
  return at < 0 ? item : item.left(at);
}

QString textAfterSeparator(const QString& item) {
  const qsizetype at = item.lastIndexOf(QLatin1Char('='));
  // Example: "A=B=255" has the name "A" and the colour part "255".
  return at < 0 ? item : item.mid(at + 1);
}

bool TSortedListItem::operator<(const QListWidgetItem& other) const {
  const QString mine = text();
  const QString theirs = other.text();
  const int order = mine.compare(theirs, Qt::CaseInsensitive);
  // A tie on case falls back to comparing code units, so "Apple" sorts before "apple".
  return order != 0 ? order < 0 : mine < theirs;
}

void TPickListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const QString item = index.data(Qt::DisplayRole).toString();
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  QColor background = option.palette.color(QPalette::Base);
  QColor text = option.palette.color(QPalette::Text);
  if (selected) {
    background = option.palette.color(QPalette::Highlight);
    text = option.palette.color(QPalette::HighlightedText);
  } else if (const std::optional<QColor> colour = PickListColour(textAfterSeparator(item))) {
    // When PickListColour gives no value, the palette's text colour stays.
    text = *colour;
  }
  painter->save();
  painter->fillRect(option.rect, background);
  painter->setPen(text);
  painter->setFont(option.font);
  // The 2 px inset on each side is what the extra 4 px in sizeHint pays for.
  painter->drawText(option.rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                    textBeforeSeparator(item));
  painter->restore();
}

QSize TPickListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  // As wide as the name part with the margins paint() leaves; the option's
  // rectangle is no measure here, and a list taking it as the width would
  // scroll sideways.
  const QString name = textBeforeSeparator(index.data(Qt::DisplayRole).toString());
  return {option.fontMetrics.horizontalAdvance(name) + 4, option.fontMetrics.height() + 2};
}

}  // namespace tarn::app
