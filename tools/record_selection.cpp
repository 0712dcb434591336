/*
 * Sets up the table's cursor for a data command: it may switch to a named index, builds low and
 * high key images from comma-separated text and sets a range, then adds and activates a filter.
 * Finally it stands before the first record. Index names and filter text are converted from UTF-8
 * to the table's code page before they reach the cursor. The index is chosen before the range
 * because the range's key fields come from whichever index the cursor uses then.
 */
#include "tools/record_selection.h"

#include <sstream>
#include <vector>

#include "engine/storage/index_file.h"
#include "tools/csv.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

void SelectIndex(TOpenTable& table, const std::string& name) {
  TDataCursor& cursor = table.Cursor();
  if (name.empty()) {
    // An empty name goes to the cursor as an empty string, without the lookup below.
    cursor.SetIndexName("");
    return;
  }
  const std::string stored = table.Codec().FromUtf8(name, "the index name");
  const TIndexFile& index = cursor.Table().IndexFile();
  // Results of 0 or less count as not found. The message lists the secondary index names from slot
  // 1 to SecondaryCount, or "none".
  if (index.FindIndexByName(stored) <= 0) {
    std::string list;
    for (int slot = 1; slot <= index.SecondaryCount(); ++slot) {
      // Names are converted leniently here, so one unconvertible name cannot hide the rest of the
      // list.
      list += (list.empty() ? "" : ", ") + table.Codec().ToUtf8Lenient(index.Descriptor(slot).name);
    }
    throw TToolError(kExitFailed, "no index \"" + OneLine(name) + "\" in table '" + table.Name() +
                                      "' (its indexes: " + (list.empty() ? "none" : list) +
                                      ", and the primary index when it has one)");
  }
  cursor.SetIndexName(stored);
}

// The key values of a bound in a record image; answers how many leading key
// fields they fix (0 for an empty bound).
int BoundImage(TOpenTable& table, const TFieldValues& values,
               const std::vector<std::uint16_t>& key_fields, const std::string& text,
               const std::string& option, std::vector<std::uint8_t>& image) {
  // An empty bound fixes no fields, and ApplySelection then passes nullptr for that side, leaving
  // it open.
  if (text.empty()) return 0;
  std::istringstream in(text);
  TCsvReader reader(in, option);
  // The text is parsed as one CSV record, so quoted values may hold commas. A second record means
  // the text held a line break.
  const TCsvRecord cells = *reader.Next();
  if (reader.Next()) throw TToolError(kExitFailed, option + ": a key value holds a line break");
  // For "Smith,7,x" on a two-field index the message reads "3 values for an index of 2 fields".
  if (cells.size() > key_fields.size()) {
    throw TToolError(kExitFailed, option + ": " + std::to_string(cells.size()) +
                                      " values for an index of " +
                                      std::to_string(key_fields.size()) + " field" +
                                      (key_fields.size() == 1 ? "" : "s"));
  }
  TDataCursor& cursor = table.Cursor();
  // The image is zeroed to full record size, and only the first cells.size() key fields are
  // written. Fewer values fix a leading prefix of the key.
  image.assign(cursor.RecordSize(), 0);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const TFieldDesc& desc = cursor.FieldDescriptor(key_fields[i]);
    try {
      values.Write(desc, image.data(), cells[i]);
    } catch (const TToolError& error) {
      // Conversion errors are re-raised with the option name in front, so the user sees which
      // argument held the bad value.
      throw TToolError(kExitFailed, option + ": " + error.what());
    }
  }
  return static_cast<int>(cells.size());
}

}  // namespace

void ApplySelection(TOpenTable& table, const TFieldValues& values, const TSelection& selection) {
  TDataCursor& cursor = table.Cursor();
  if (selection.index) SelectIndex(table, *selection.index);
  if (selection.ranged) {
    // This check follows the index selection, so a table without a primary key can still be ranged
    // once --index names an index.
    if (cursor.NaturalOrder()) {
      throw TToolError(kExitFailed, selection.range_option + " needs an index: table '" +
                                        table.Name() +
                                        "' has no primary key (choose one with --index NAME)");
    }
    const std::vector<std::uint16_t> key_fields =
        cursor.Table().IndexFile().KeyFields(cursor.IndexNumber());
    std::vector<std::uint8_t> low;
    std::vector<std::uint8_t> high;
    const int low_fields =
        BoundImage(table, values, key_fields, selection.low, selection.range_option, low);
    const int high_fields =
        BoundImage(table, values, key_fields, selection.high, selection.range_option, high);
    // The field counts go with the images, so a bound that fixes only leading key fields covers
    // every key starting with them.
    cursor.SetRange(false, low_fields > 0 ? low.data() : nullptr, low_fields,
                    high_fields > 0 ? high.data() : nullptr, high_fields);
  }
  if (selection.filter) {
    const std::string text = table.Codec().FromUtf8(*selection.filter, "the filter expression");
    // The id returned by AddFilter is what gets activated.
    cursor.ActivateFilter(cursor.AddFilter(text));
  }
  // Positioning comes last, after index, range and filter are in place, so the first read returns
  // the first selected record.
  cursor.SetToBegin();
}

}  // namespace tarn::tool
