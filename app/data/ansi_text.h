// The one boundary between the bytes of table files (Windows-1252) and the
// program's QStrings.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tarn::app {

QString AnsiToQString(std::string_view bytes);
// Characters that Windows-1252 cannot hold become '?'.
std::string QStringToAnsi(const QString& text);

}  // namespace tarn::app
