/*
 * Writes each record a cursor yields as one CSV row or one JSON object. Every field of the record
 * is converted first, so a conversion failure stops before any part of that record is written. In
 * JSON, a value's type follows the TJsonKind that its conversion reports.
 */
#include "tools/record_output.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "tools/csv.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

using nlohmann::ordered_json;

ordered_json JsonValue(const std::optional<TFieldText>& value) {
  // A null field becomes JSON null. Integer text goes through stoll, number text through stod, and
  // a boolean is true only for the exact text "true".
  if (!value) return nullptr;
  switch (value->json) {
    case TJsonKind::kInteger:
      return std::stoll(value->text);
    case TJsonKind::kNumber:
      return std::stod(value->text);
    case TJsonKind::kBoolean:
      return value->text == "true";
    case TJsonKind::kString:
      break;
  }
  return value->text;
}

}  // namespace

TOutputFormat ParseOutputFormat(std::string_view name) {
  if (name == "csv") return TOutputFormat::kCsv;
  if (name == "json") return TOutputFormat::kJson;
  throw TUsageError("unknown format '" + std::string(name) + "' (csv or json)");
}

std::int64_t WriteRecords(TDataCursor& cursor, const TFieldValues& values, TOutputFormat format,
                          std::ostream& out) {
  const std::vector<TFieldDesc>& fields = cursor.FieldDescs();
  if (format == TOutputFormat::kCsv) {
    // The header row is written even when no record follows.
    out << FormatCsvRecord(values.Names());
  } else {
    out << "[";
  }
  std::vector<std::uint8_t> image(cursor.RecordSize());
  std::int64_t count = 0;
  while (cursor.GetNextRecord(image.data()) == 0) {
    std::vector<std::optional<TFieldText>> row;
    row.reserve(fields.size());
    try {
      for (const TFieldDesc& desc : fields) row.push_back(values.Read(desc, image.data()));
    } catch (const TToolError& error) {
      // count + 1 is the 1-based position, among the records read, of the record that failed.
      throw TToolError(error.ExitCode(),
                       "record " + std::to_string(count + 1) + " of the dump: " + error.what());
    }
    ++count;
    if (format == TOutputFormat::kCsv) {
      TCsvRecord cells;
      cells.reserve(row.size());
      // A null value becomes an empty cell.
      for (const auto& value : row) cells.push_back(value ? value->text : std::string());
      out << FormatCsvRecord(cells);
    } else {
      ordered_json object = ordered_json::object();
      for (std::size_t i = 0; i < row.size(); ++i) object[values.Names()[i]] = JsonValue(row[i]);
      // The separator goes before each object ("\n" first, ",\n" after), so no trailing comma is
      // written.
      out << (count == 1 ? "\n" : ",\n") << object.dump();
    }
  }
  // With no records the output is "[]" followed by a newline; otherwise the closing bracket gets
  // its own line.
  if (format == TOutputFormat::kJson) out << (count == 0 ? "]\n" : "\n]\n");
  return count;
}

}  // namespace tarn::tool
