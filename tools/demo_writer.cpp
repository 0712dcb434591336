/*
 * Generates the demo content once, then writes it one table at a time: the five reference lists,
 * then the requests, then the events. Each table goes through a TTableFiller, which opens the
 * table exclusively, builds every record in one reused buffer and returns the count when it
 * closes. Values go in as text and TFieldValues converts them for each field, with dates and times
 * formatted as text first. An exception stops the run, and the tables filled before the failing
 * one have already been closed.
 */
#include "tools/demo_writer.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/schema/register_schema.h"
#include "engine/lib/value_text.h"
#include "sample/demo_content.h"
#include "tools/base64.h"
#include "tools/field_values.h"
#include "tools/open_table.h"

namespace tarn::tool {
namespace {

using TValues = std::vector<std::pair<std::string_view, std::string>>;

// Appends records to one table opened exclusively; the files are written
// at Close.
class TTableFiller {
 public:
  // Members are built in declaration order with table_ first, so values_ and image_ can use the
  // open table's cursor and codec; image_ holds exactly one record.
  TTableFiller(const std::string& directory, std::string_view table)
      : table_(ParseTableRef(directory + std::string(table)), TOpenMode::kExclusive),
        values_(table_.Cursor(), table_.Codec()),
        image_(table_.Cursor().RecordSize()) {}

  // Empty texts are null. A binary blob gets the text's code-page bytes.
  void Add(const TValues& fields) {
    TDataCursor& cursor = table_.Cursor();
    // The buffer is reset for each record, so a field not named in `fields` keeps the value
    // InitRecord gives it.
    cursor.InitRecord(image_.data());
    try {
      for (const auto& [name, text] : fields) {
        const TFieldDesc& desc = values_.Find(name);
        // A blob that is not a text field takes base64 as its value form, so the UTF-8 text is
        // first converted to code-page bytes and then encoded.
        const bool raw_blob = desc.IsBlob() && !TFieldValues::IsText(desc);
        values_.Write(desc, image_.data(),
                      raw_blob ? EncodeBase64(table_.Codec().FromUtf8(text, name)) : text);
      }
      cursor.AppendRecord(image_.data(), false);
    } catch (...) {
      cursor.FreeAllBlobs(true);
      throw;
    }
    cursor.FreeAllBlobs(true);
    ++count_;
  }

  std::int64_t Close() {
    table_.Close();
    return count_;
  }

 private:
  TOpenTable table_;
  TFieldValues values_;
  std::vector<std::uint8_t> image_;
  std::int64_t count_ = 0;
};

// Each row sets only the list's name and colour fields, as named by the schema's description of
// the list.
std::int64_t FillList(const std::string& directory, const schema::TReferenceList& list,
                      const std::vector<TDemoListEntry>& entries) {
  TTableFiller filler(directory, list.table);
  for (const TDemoListEntry& entry : entries) {
    filler.Add({{list.name_field, entry.name}, {list.colour_field, entry.colour}});
  }
  return filler.Close();
}

std::int64_t FillRequests(const std::string& directory, const std::vector<TDemoRequest>& rows) {
  namespace r = schema::request;
  TTableFiller filler(directory, r::kTable);
  for (const TDemoRequest& row : rows) {
    // The planned flag is written as "true" or "false", a boolean value form; an empty sub or
    // free_text becomes null.
    filler.Add({{r::kDate, FormatDate(row.date)},
                {r::kTime, FormatTime(row.time)},
                {r::kPerson, row.person},
                {r::kName, row.name},
                {r::kAddress, row.address},
                {r::kPhone, row.phone},
                {r::kSub, row.sub},
                {r::kArea, row.area},
                {r::kProblem, row.problem},
                {r::kPriority, row.priority},
                {r::kService, row.service},
                {r::kColour, row.colour},
                {r::kFreeText, row.free_text},
                {r::kPlanned, row.planned ? "true" : "false"}});
  }
  return filler.Close();
}

std::int64_t FillEvents(const std::string& directory, const std::vector<TDemoEvent>& rows) {
  namespace e = schema::event;
  TTableFiller filler(directory, e::kTable);
  for (const TDemoEvent& row : rows) {
    // The request ID is written as decimal text and equals the request's position in the requests
    // table, because the requests were written in that order.
    filler.Add({{e::kID, std::to_string(row.request)},
                {e::kEvent, row.text},
                {e::kPerson, row.person},
                {e::kDate, FormatDate(row.date)},
                {e::kTime, FormatTime(row.time)}});
  }
  return filler.Close();
}

}  // namespace

TDemoCounts WriteDemoRegister(const std::string& directory, std::uint32_t seed,
                              std::int32_t last_day) {
  const TDemoContent content = MakeDemoContent(seed, last_day);
  TDemoCounts counts;
  counts.areas = FillList(directory, schema::kAreasList, content.areas);
  counts.problems = FillList(directory, schema::kProblemList, content.problems);
  counts.priorities = FillList(directory, schema::kPrioritiesList, content.priorities);
  counts.event_types = FillList(directory, schema::kEventTypesList, content.event_types);
  counts.services = FillList(directory, schema::kServicesList, content.services);
  counts.requests = FillRequests(directory, content.requests);
  counts.events = FillEvents(directory, content.events);
  return counts;
}

}  // namespace tarn::tool
