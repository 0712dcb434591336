#include "app/om.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace tarn::app {
namespace {

QString ItemOrNothing(const std::vector<QString>& found, std::size_t oneBased) {
  // Positions are 1-based, and any position past the end gives an empty string: with 4 values
  // found, position 5 is empty.
  return found.size() >= oneBased ? found[oneBased - 1] : QString();
}

// The About box picture: a request card with a coloured entry list.
QPixmap ProgramPicture() {
  QPixmap picture(64, 64);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(40, 40, 40), 2));
  painter.setBrush(QColor(250, 248, 235));
  // The card covers x 10..54 and y 6..60; the dark tab drawn next, x 24..40, overlaps its top
  // edge.
  painter.drawRoundedRect(QRectF(10, 6, 44, 54), 4, 4);
  painter.setBrush(QColor(90, 90, 90));
  painter.drawRect(QRectF(24, 2, 16, 8));
  const QColor lines[] = {QColor(0, 128, 0), QColor(255, 0, 0), QColor(0, 0, 255),
                          QColor(255, 0, 255)};
  for (int i = 0; i < 4; ++i) {
    painter.setPen(QPen(lines[i], 3));
    painter.drawLine(QPointF(18, 20 + i * 10), QPointF(46, 20 + i * 10));
  }
  return picture;
}

}  // namespace

std::vector<QString> FoundVersionValues(std::span<const TVersionValue> values) {
  std::vector<QString> found;
  for (const TVersionValue& entry : values) {
    if (!entry.value.empty()) {
      found.push_back(
          QString::fromUtf8(entry.value.data(), static_cast<qsizetype>(entry.value.size())));
    }
  }
  return found;
}

TAboutTexts AboutTexts(const std::vector<QString>& found) {
  const QString version = ItemOrNothing(found, 3);
  const QString copyright = ItemOrNothing(found, 5);
  return {
      version.isEmpty() ? QStringLiteral("Version") : QStringLiteral("Version ") + version,
      copyright.isEmpty() ? QStringLiteral("Copyright") : QStringLiteral("Copyright ") + copyright};
}

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent),
      imgProgram_(new QLabel(this)),
      lbVersion_(new QLabel(this)),
      lbCopyright_(new QLabel(this)),
      btnOK_(new QPushButton(QStringLiteral("OK"), this)) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About"));
  imgProgram_->setObjectName(QStringLiteral("imgProgram"));
  lbVersion_->setObjectName(QStringLiteral("lbVersion"));
  lbCopyright_->setObjectName(QStringLiteral("lbCopyright"));
  btnOK_->setObjectName(QStringLiteral("btnOK"));

  imgProgram_->setPixmap(ProgramPicture());
  const TAboutTexts texts = AboutTexts(FoundVersionValues(kVersionValues));
  lbVersion_->setText(texts.version);
  lbCopyright_->setText(texts.copyright);
  btnOK_->setDefault(true);
  connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QGridLayout(this);
  layout->addWidget(imgProgram_, 0, 0, 2, 1, Qt::AlignTop);
  layout->addWidget(lbVersion_, 0, 1);
  layout->addWidget(lbCopyright_, 1, 1);
  layout->addWidget(btnOK_, 2, 0, 1, 2, Qt::AlignHCenter);
  layout->setHorizontalSpacing(16);
  // Fixed size: the dialog takes its layout's size hint and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace tarn::app
