// A field of a dataset's current record as the windows' text, and back.
#pragma once

#include <QString>
#include <functional>
#include <string_view>

namespace tarn {
class TDataSet;
}

class QWidget;

namespace tarn::app {

QString FieldText(const TDataSet& dataset, std::string_view field);
// Raises the field's error when the text does not fit or does not convert.
void SetFieldText(TDataSet& dataset, std::string_view field, const QString& text);

// A time of day as the windows show it: "HH:MM", or "HH:MM:SS" when it has
// seconds; any other text as it is.
QString TimeOfDayText(const QString& fieldText);

// Runs a window's handler: an exception it does not take itself is shown in
// the error box (the silent abort shows nothing) and the window goes on.
void RunHandler(QWidget* window, const std::function<void()>& handler);

}  // namespace tarn::app
