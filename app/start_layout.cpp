// Placing the main window's controls. All positions are in pixels, relative
// to the control's parent; "right" is left + width and "bottom" is
// top + height. The three regions are placed from Panel1's client size, and
// each region's controls from the region's size.
#include <QRect>
#include <algorithm>

#include "app/start.h"
#include "app/start_controls.h"

namespace tarn::app {
namespace {

int NotNegative(int value) { return std::max(0, value); }

void Place(QWidget* widget, int left, int top, int width, int height) {
  widget->setGeometry(left, top, NotNegative(width), NotNegative(height));
}

// Labels keep the width of their text.
void PlaceLabel(QLabel* label, int left, int top, int height) {
  Place(label, left, top, label->sizeHint().width(), height);
}

// A Save/Abort pair in the place of the button it stands in for: Save at
// its left, Abort right of Save.
void PlacePair(QPushButton* save, QPushButton* abort, const QRect& place, int halfWidth) {
  Place(save, place.left(), place.top(), halfWidth, place.height());
  Place(abort, place.left() + halfWidth, place.top(), halfWidth, place.height());
}

// Boxes whose pick list lies exactly over them.
void PlaceWithPickList(QLineEdit* edit, QComboBox* pickList, int left, int top, int width,
                       int height) {
  Place(edit, left, top, width, height);
  Place(pickList, left, top, width, height);
}

// A "Recorded:" strip along the bottom of its region: the caption centred
// vertically at the left, then Name, Date and Time with their boxes below
// them, side by side from `firstBoxLeft` (in the region's coordinates).
struct TStrip {
  QFrame* strip;
  QLabel* caption;
  QLabel* labels[3];
  QLineEdit* boxes[3];
};

void PlaceStrip(const TStrip& s, const TStartMetrics& m, int regionWidth, int regionHeight,
                int firstBoxLeft) {
  const int border = s.strip->frameWidth();
  Place(s.strip, border, regionHeight - border - m.stripHeight, regionWidth - 2 * border,
        m.stripHeight);
  PlaceLabel(s.caption, 3, (m.stripHeight - m.labelHeight) / 2, m.labelHeight);
  const int widths[3] = {m.recordedNameWidth, m.recordedDateWidth, m.recordedTimeWidth};
  int left = firstBoxLeft - s.strip->x();
  for (int i = 0; i < 3; ++i) {
    Place(s.labels[i], left, 3, widths[i], m.labelHeight);
    Place(s.boxes[i], left, 3 + m.labelHeight, widths[i], m.editHeight);
    left += widths[i] + 3;
  }
}

}  // namespace

void TfmStart::layoutControls(const QSize& panel1ClientSize) {
  TControls& c = *ui_;
  const int width = panel1ClientSize.width();
  const int height = panel1ClientSize.height();

  const int requestsWidth = NotNegative(width - 6) / 2;
  const int requestsHeight = NotNegative(height) * 10 / 15;
  Place(c.pnlStorning, 3, 3, requestsWidth, requestsHeight);
  Place(c.pnlEdit, 3, c.pnlStorning->geometry().bottom() + 1, requestsWidth,
        height - requestsHeight - 6);
  Place(c.pnlForlopp, c.pnlStorning->geometry().right() + 1 - 3, 3, width - requestsWidth,
        height - 6);

  layoutRequestPanel(c.pnlStorning->width(), c.pnlStorning->height());
  layoutEventEditor(c.pnlEdit->width(), c.pnlEdit->height());
  layoutEventList(c.pnlForlopp->width(), c.pnlForlopp->height());
}

void TfmStart::layoutRequestPanel(int width, int height) {
  TControls& c = *ui_;
  const TStartMetrics& m = metrics_;
  Place(c.lbStorningTitle, 3, 3, width - 6, m.titleHeight);

  // The grid directly under the title; the panel's left + 3 is 6 inside it.
  const int gridTop = 3 + m.titleHeight;
  Place(c.gdRequest, c.pnlStorning->x() + 3, gridTop, width - 9, height / 3);
  const QRect grid = c.gdRequest->geometry();

  // Button column under the grid at its left.
  const int column = grid.left();
  const int buttonPitch = m.buttonHeight + 3;
  const QRect newPlace(column, grid.bottom() + 1 + 3, m.buttonWidth, m.buttonHeight);
  const QRect editPlace = newPlace.translated(0, buttonPitch);
  const QRect deletePlace = editPlace.translated(0, buttonPitch);
  c.btnNewRequest->setGeometry(newPlace);
  PlacePair(c.btnPostNewRequest, c.btnAbortNewRequest, newPlace, m.halfButtonWidth);
  c.btnEditRequest->setGeometry(editPlace);
  PlacePair(c.btnPostEditRequest, c.btnAbortEditRequest, editPlace, m.halfButtonWidth);
  c.btnDeleteRequest->setGeometry(deletePlace);
  Place(c.cbPlanned, column, deletePlace.bottom() + 1 + 5, m.buttonWidth, m.buttonHeight);

  // The editor right of the column, rows of a label above its box.
  const int left = newPlace.right() + 1 + 3;
  const int right = width - 3;
  const int room = right - left;
  const int editorTop = grid.bottom() + 1 + 3;
  Place(c.lbServiceRequest, left, editorTop, room, m.labelHeight);
  const int rowPitch = m.labelHeight + m.editHeight + 3;
  const auto rowTop = [&](int row) { return editorTop + m.labelHeight + 3 + row * rowPitch; };
  const auto boxTop = [&](int row) { return rowTop(row) + m.labelHeight; };

  const int nameWidth = room - m.phoneWidth - 6;
  Place(c.lbName, left, rowTop(0), nameWidth, m.labelHeight);
  Place(c.edName, left, boxTop(0), nameWidth, m.editHeight);
  Place(c.lbPhone, right - m.phoneWidth, rowTop(0), m.phoneWidth, m.labelHeight);
  Place(c.edPhone, right - m.phoneWidth, boxTop(0), m.phoneWidth, m.editHeight);

  const int addressWidth = room * 2 / 3;
  const int subLeft = left + addressWidth + 6;
  Place(c.lbAddress, left, rowTop(1), addressWidth, m.labelHeight);
  Place(c.edAddress, left, boxTop(1), addressWidth, m.editHeight);
  Place(c.lbSub, subLeft, rowTop(1), room - addressWidth - 6, m.labelHeight);
  Place(c.edSub, subLeft, boxTop(1), room - addressWidth - 6, m.editHeight);

  const int serviceWidth = (room - 6) / 2;
  const int areaLeft = left + serviceWidth + 6;
  Place(c.lbService, left, rowTop(2), serviceWidth, m.labelHeight);
  PlaceWithPickList(c.edService, c.cbService, left, boxTop(2), serviceWidth, m.editHeight);
  Place(c.lbArea, areaLeft, rowTop(2), right - areaLeft, m.labelHeight);
  PlaceWithPickList(c.edArea, c.cbArea, areaLeft, boxTop(2), right - areaLeft, m.editHeight);

  const int halfWidth = room / 2 - 6;
  const int priorityLeft = left + room / 2;
  Place(c.lbProblem, left, rowTop(3), halfWidth, m.labelHeight);
  PlaceWithPickList(c.edProblems, c.cbProblems, left, boxTop(3), halfWidth, m.editHeight);
  Place(c.lbPriority, priorityLeft, rowTop(3), halfWidth, m.labelHeight);
  PlaceWithPickList(c.edPriority, c.cbPriority, priorityLeft, boxTop(3), halfWidth, m.editHeight);

  PlaceStrip({c.pnlInfortS,
              c.lbRecordedS,
              {c.lbRegNamnS, c.lbRegDatumS, c.lbRegTidS},
              {c.dbedRegNamnS, c.dbedRegDatumS, c.dbedRegtidS}},
             m, width, height, left);
  Place(c.lbFreeText, left, rowTop(4), room, m.labelHeight);
  Place(c.reFreeText, left, boxTop(4), room, c.pnlInfortS->y() - 6 - boxTop(4));
}

void TfmStart::layoutEventEditor(int width, int height) {
  TControls& c = *ui_;
  const TStartMetrics& m = metrics_;
  Place(c.lbEditTitle, 3, 3, width - 6, m.titleHeight);

  const int buttonPitch = m.buttonHeight + 3;
  const QRect newPlace(3, 3 + m.titleHeight + 3, m.buttonWidth, m.buttonHeight);
  const QRect editPlace = newPlace.translated(0, buttonPitch);
  const QRect deletePlace = editPlace.translated(0, buttonPitch);
  PlacePair(c.btnPostNewEvent, c.btnAbortNewEvent, newPlace, m.halfButtonWidth);
  c.btnNewEvent->setGeometry(newPlace);
  c.btnEditEvent->setGeometry(editPlace);
  PlacePair(c.btnPostEditEvent, c.btnAbortEditEvent, editPlace, m.halfButtonWidth);
  c.btnDeleteEvent->setGeometry(deletePlace);

  Place(c.lboxEventTypes, newPlace.right() + 1 + 3, newPlace.top(),
        width - m.buttonWidth - m.eventTimeWidth - 15, 3 * m.buttonHeight);
  Place(c.btnEventTime, c.lboxEventTypes->geometry().right() + 1 + 3, newPlace.top(),
        m.eventTimeWidth, m.eventTimeHeight);

  // The strip starts at the request editor's free-text box, so both strips
  // line up.
  PlaceStrip({c.pnlInfortH,
              c.lbRecordedH,
              {c.lbRegNamnH, c.lbRegDatumH, c.lbRegTidH},
              {c.dbedRegNamnH, c.dbedRegDatumH, c.dbedRegTidH}},
             m, width, height, c.reFreeText->x());
  const int textTop = deletePlace.bottom() + 1 + 3;
  Place(c.reEvent, 3, textTop, width - 9, c.pnlInfortH->y() - 9 - textTop);
}

void TfmStart::layoutEventList(int width, int height) {
  TControls& c = *ui_;
  const TStartMetrics& m = metrics_;
  Place(c.lbForloppTitle, 3, 3, width - 6, m.titleHeight);
  const QRect title = c.lbForloppTitle->geometry();
  Place(c.gdEvent, title.left(), title.bottom() + 1, title.width(),
        height - m.buttonHeight - m.titleHeight - 42);

  Place(c.btnUppdatera, title.width() / 5, height - 42, m.buttonWidth, m.buttonHeight);
  const QRect update = c.btnUppdatera->geometry();
  PlaceLabel(c.lbColourCodes, update.right() + 1 + 25, update.top() + 5, m.labelHeight);
  const int listLeft = c.lbColourCodes->geometry().right() + 1 + 5;
  const int listTop = update.top() - 12;
  Place(c.lboxColourCodes, listLeft, listTop, width - 3 - listLeft, height - 3 - listTop);
}

}  // namespace tarn::app
