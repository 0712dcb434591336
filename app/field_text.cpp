/*
 * Moves a dataset field's text between the engine's ANSI strings and QString in both directions.
 * It also shortens time-of-day texts for display, and it runs window handlers so that an exception
 * escaping them becomes an error box instead of leaving the window.
 */
#include "app/field_text.h"

#include <exception>

#include "app/data/ansi_text.h"
#include "app/messages.h"
#include "engine/components/dataset.h"

namespace tarn::app {

QString FieldText(const TDataSet& dataset, std::string_view field) {
  return AnsiToQString(dataset.FieldByName(field).AsString());
}

void SetFieldText(TDataSet& dataset, std::string_view field, const QString& text) {
  dataset.FieldByName(field).SetAsString(QStringToAnsi(text));
}

QString TimeOfDayText(const QString& fieldText) {
  // The field's text is "HH:MM:SS.mmm".
  if (fieldText.size() != 12 || fieldText[8] != QLatin1Char('.')) return fieldText;
  // Example: "08:30:00.000" becomes "08:30"; "08:30:15.250" becomes "08:30:15", and the
  // milliseconds are dropped.
  if (fieldText.mid(5) == QLatin1String(":00.000")) return fieldText.left(5);
  return fieldText.left(8);
}

void RunHandler(QWidget* window, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const EAbort&) {
    // Ended on purpose, nothing to show.
  } catch (const std::exception& error) {
    ShowException(window, QString::fromLocal8Bit(error.what()));
  }
}

}  // namespace tarn::app
