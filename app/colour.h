// Colour values of the register (red in the low byte, see
// app/schema/colour_text.h) as Qt colours, and colour texts read the two
// ways the windows read them.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <optional>

namespace tarn::app {

QColor ToQColor(std::uint32_t value);
std::uint32_t FromQColor(const QColor& colour);

// The stored text of a colour.
QString ColourTextOf(const QColor& colour);

// The grids' reading of a colour text: a decimal number, anything else black.
QColor GridColour(const QString& text);
// The pick lists' reading: a colour name or a number; nullopt for any other
// text.
std::optional<QColor> PickListColour(const QString& text);

}  // namespace tarn::app
