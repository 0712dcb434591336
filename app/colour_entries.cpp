/*
 * Shares the close-time tidying of a colour list and the bold header label among the System menu
 * windows.
 */
#include "app/colour_entries.h"

#include <QFont>
#include <QLabel>

#include "app/schema/colour_text.h"
#include "app/schema/register_schema.h"
#include "engine/components/tarn_table.h"

namespace tarn::app {

void TidyColourEntries(TTarnTable& table, std::string_view name_field) {
  table.First();
  while (!table.Eof()) {
    TField& colour = table.FieldByName(schema::kColourField);
    // The colour is fixed and posted before the name check, so an entry about to be deleted is
    // still posted first.
    if (colour.AsString().empty()) {
      table.Edit();
      colour.SetAsString(schema::kBlackColourName);
      table.Post();
    }
    // Only a kept entry advances with Next; after Delete the loop tests the current position
    // again.
    if (table.FieldByName(name_field).AsString().empty())
      table.Delete();
    else
      table.Next();
  }
}

QLabel* BoldLabel(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

}  // namespace tarn::app
