// What the windows of the System menu share: the tidying of a colour list as
// its editor closes, and the bold labels of their headers.
#pragma once

#include <QString>
#include <string_view>

class QLabel;
class QWidget;

namespace tarn {
class TTarnTable;
}

namespace tarn::app {

// Walks the list from its first entry (posting a pending change on the way):
// an entry without a colour gets "clBlack", an entry without a name is
// deleted.
void TidyColourEntries(TTarnTable& table, std::string_view name_field);

// A label in the bold version of its font, named `name`.
QLabel* BoldLabel(const QString& text, const char* name, QWidget* parent);

}  // namespace tarn::app
