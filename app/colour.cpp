/*
 * Converts between the register's packed colour values and QColor, and reads colour texts through
 * the schema's parsers.
 */
#include "app/colour.h"

#include "app/schema/colour_text.h"

namespace tarn::app {

QColor ToQColor(std::uint32_t value) {
  return QColor(schema::RedOf(value), schema::GreenOf(value), schema::BlueOf(value));
}

std::uint32_t FromQColor(const QColor& colour) {
  // toRgb first, so a colour held as HSV or CMYK still yields RGB channels, each 0 to 255.
  const QColor rgb = colour.toRgb();
  return schema::ColourValue(static_cast<std::uint8_t>(rgb.red()),
                             static_cast<std::uint8_t>(rgb.green()),
                             static_cast<std::uint8_t>(rgb.blue()));
}

QString ColourTextOf(const QColor& colour) {
  return QString::fromStdString(schema::ColourText(FromQColor(colour)));
}

QColor GridColour(const QString& text) { return ToQColor(schema::GridColour(text.toStdString())); }

std::optional<QColor> PickListColour(const QString& text) {
  const std::optional<std::uint32_t> value = schema::ParseColourText(text.toStdString());
  // Unparsable text gives no colour rather than a default one.
  if (!value) return std::nullopt;
  return ToQColor(*value);
}

}  // namespace tarn::app
