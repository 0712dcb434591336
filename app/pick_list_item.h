// The items of the pick lists and of the two colour list boxes: one text,
// the entry's name, "=" and its colour text («Plumbing=255»). The name part
// is the text before the first "=", the colour part the text after the last
// "="; an item without "=" is its own name and its own colour.
#pragma once

#include <QListWidgetItem>
#include <QString>
#include <QStyledItemDelegate>

namespace tarn::app {

QString textBeforeSeparator(const QString& item);
QString textAfterSeparator(const QString& item);

// An item of a sorted list box. A sorted list box orders its items as the
// operator reads them: without regard to case ("arrived" before "Called
// back"), items equal but for case in a fixed order.
class TSortedListItem : public QListWidgetItem {
 public:
  using QListWidgetItem::QListWidgetItem;
  bool operator<(const QListWidgetItem& other) const override;
};

// Draws an item's name part on one line at the left of its rectangle, in
// the colour its colour part names while it is not selected (a selected
// item keeps the selection colours). A colour part that is neither a colour
// name nor a number draws in the list's own text colour. Every item has the
// same height.
class TPickListDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace tarn::app
