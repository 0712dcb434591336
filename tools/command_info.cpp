// `tarn info DIR/TABLE [--json]`: the header values, fields, indexes,
// record count and file sizes of a table, read from a read-only copy
// (table_snapshot.h).
#include <iostream>
#include <nlohmann/json.hpp>

#include "engine/lib/locales.h"
#include "engine/maintenance/table_snapshot.h"
#include "engine/maintenance/text_codec.h"
#include "engine/storage/index_descriptor.h"
#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/schema_json.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

using nlohmann::ordered_json;

// The json option is the only one; RunInfo reads it as a flag to choose JSON or text output.
constexpr TOptionSpec kOptions[] = {{"json", 0}};

// Holds everything Collect reads, so the text and JSON outputs come from one pass over the copies.
// live_records stays -1 until the index header is read, and blob_header also stays null when the
// table declares no blob fields.
struct TInfo {
  TSchema schema;
  ordered_json files = ordered_json::array();
  ordered_json data_header;
  ordered_json index_header;  // null when the index file is missing
  ordered_json blob_header;   // null when the table has no blob file
  std::int64_t live_records = -1;
};

// Bytes is JSON null for an absent file, and PrintText shows that as "(none)".
ordered_json DescribeFile(const TFileCopy& copy, const TTableRef& table, std::string_view ext) {
  ordered_json file;
  file["name"] = table.FileName(ext);
  file["bytes"] = copy.exists ? ordered_json(copy.size) : ordered_json(nullptr);
  return file;
}

// The order of steps matters. The data header is verified and the password checked before anything
// is decoded. The codec comes from the data file's language id and decodes the index names. The
// index header is verified against the data descriptors before the schema is built from both
// files.
TInfo Collect(TTableSnapshot& snapshot) {
  TInfo info;
  const TTableRef& table = snapshot.Table();
  // All three file entries come from the copies' metadata before any file is opened, so the list
  // always has three members, present or not.
  info.files.push_back(DescribeFile(snapshot.DataCopy(), table, ".DAT"));
  info.files.push_back(DescribeFile(snapshot.IndexCopy(), table, ".IDX"));
  info.files.push_back(DescribeFile(snapshot.BlobCopy(), table, ".BLB"));

  // The checks a cursor makes when it is the first to open the table.
  TDataFile& data = snapshot.OpenData();
  data.VerifyHeader();
  snapshot.RequirePassword();
  const TTextCodec codec(data.LanguageId());
  info.data_header = {{"version", data.Header().Version()},
                      {"change_counter", data.ChangeCounter()},
                      {"record_size", data.RecordSize()},
                      {"field_count", data.FieldCount()},
                      {"blob_field_count", data.BlobFieldCount()},
                      {"slots", data.RecordCount()},
                      {"first_free", data.FirstFreeRecord()},
                      {"last_auto_inc", data.LastAutoInc()},
                      {"language_id", data.LanguageId()},
                      {"sort_id", data.SortId()},
                      {"code_page", codec.CodePage()}};
  // A missing index file is a failure (exit 1). The exception leaves RunInfo before anything is
  // printed, so no partial output appears.
  if (!snapshot.IndexCopy().exists) {
    throw TToolError(kExitFailed, "the index file " + table.FileName(".IDX") + " is missing");
  }
  TIndexFile& index = snapshot.OpenIndex();
  // This check uses the data file's field descriptors, so SchemaFromFiles below works on an index
  // whose keys match the fields.
  index.VerifyHeader(data.Descriptors());
  info.schema = SchemaFromFiles(data, index, codec);
  // These are live records from the index header. The data header's "slots" also counts free and
  // deleted slots, so the two numbers can differ.
  info.live_records = index.RecordCount();
  ordered_json slots = ordered_json::array();
  // The primary slot always gets an empty name, and only the text slot reports its raw_page chain.
  const auto add_slot = [&](int slot) {
    const TIndexDesc desc = index.Descriptor(slot);
    ordered_json s;
    s["slot"] = slot;
    s["name"] = slot == idx::kPrimarySlot ? std::string() : codec.ToUtf8Lenient(desc.name);
    s["key_length"] = desc.key_length;
    s["root_page"] = desc.root;
    s["free_page"] = desc.free_head;
    if (slot == idx::kTextSlot) s["raw_page"] = desc.raw_chain;
    slots.push_back(std::move(s));
  };
  // The slot array is ordered as follows: the primary slot if present, then secondaries 1 through
  // SecondaryCount, then the deleted and text slots. For example, a primary plus two secondaries
  // gives five entries.
  if (!index.PrimaryIndexAbsent()) add_slot(idx::kPrimarySlot);
  for (int slot = 1; slot <= index.SecondaryCount(); ++slot) add_slot(slot);
  add_slot(idx::kDeletedSlot);
  add_slot(idx::kTextSlot);
  // The version is one byte read directly from the raw header bytes, not through an accessor.
  info.index_header = {{"version", index.HeaderBytes()[idx::kHdrVersion]},
                       {"change_counter", index.ChangeCounter()},
                       {"next_page", index.NextPage()},
                       {"secondary_count", index.SecondaryCount()},
                       {"record_count", index.RecordCount()},
                       {"primary_absent", index.PrimaryIndexAbsent()},
                       {"indexes", std::move(slots)}};
  // The blob header is read only when the table declares blob fields and the file exists.
  // Otherwise it stays null, and PrintText leaves out the blob change counter.
  if (data.BlobFieldCount() > 0 && snapshot.BlobCopy().exists) {
    TBlobFile& blob = snapshot.OpenBlob();
    blob.VerifyHeader();
    info.blob_header = {{"version", blob.Version()},
                        {"change_counter", blob.ChangeCounter()},
                        {"block_size", blob.BlockSize()},
                        {"next_block", blob.NextBlock()},
                        {"first_free", blob.FirstFree()}};
  }
  return info;
}

// Padding only lengthens text. Text longer than width is kept whole, so a name over 24 characters
// shifts the rest of its line.
std::string Pad(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// For key fields A and B, where B is descending, this gives "A, B (descending)"; an index with no
// key fields shows "(no fields)".
std::string KeyList(const TSchemaIndex& index) {
  std::string text;
  for (const TSchemaKeyField& key : index.fields) {
    if (!text.empty()) text += ", ";
    text += key.name + (key.descending ? " (descending)" : "");
  }
  return text.empty() ? "(no fields)" : text;
}

void PrintText(const TTableSnapshot& snapshot, const TInfo& info) {
  const TSchema& s = info.schema;
  const ordered_json& d = info.data_header;
  std::cout << "Table " << snapshot.Table().StoredName() << " in " << snapshot.Table().directory
            << '\n';
  std::cout << "Files:";
  for (const auto& file : info.files) {
    std::cout << "  " << file["name"].get<std::string>() << ' '
              << (file["bytes"].is_null()
                      ? std::string("(none)")
                      : std::to_string(file["bytes"].get<std::int64_t>()) + " bytes");
  }
  // The json values stream as plain numbers here. Live records and slots are printed side by side
  // because free slots make them differ.
  std::cout << "\nRecords: " << info.live_records << " live in " << d["slots"] << " slots"
            << " (first free slot " << d["first_free"] << ", last auto-increment "
            << d["last_auto_inc"] << ")\n";
  std::cout << "Record size " << d["record_size"] << " bytes, " << d["field_count"] << " fields, "
            << d["blob_field_count"] << " blob fields, blob block size " << s.blob_block_size
            << '\n';
  // The locale and sort order names come from SchemaToJson, so the text output and --json use the
  // same names.
  const ordered_json schema_json = SchemaToJson(s);
  std::cout << "Locale " << schema_json["locale"].get<std::string>() << ", "
            << schema_json["sort_order"].get<std::string>() << " (code page " << d["code_page"]
            << ")\n";
  std::cout << "Description \"" << s.description << "\"; encrypted " << (s.encrypted ? "yes" : "no")
            << "; user version " << s.user_major << '.' << s.user_minor << '\n';
  std::cout << "Change counters: data " << d["change_counter"];
  if (!info.index_header.is_null()) std::cout << ", index " << info.index_header["change_counter"];
  if (!info.blob_header.is_null()) std::cout << ", blob " << info.blob_header["change_counter"];
  std::cout << "; format version " << d["version"] << '\n';

  std::cout << "\nFields:\n";
  for (std::size_t i = 0; i < s.fields.size(); ++i) {
    const TSchemaField& f = s.fields[i];
    std::string type = f.type;
    // The size is added only when it is nonzero, and bcd also gets its scale. For example, a field
    // of type T with size 40 prints "T(40)".
    if (f.size != 0) type += "(" + std::to_string(f.size) + ")";
    if (f.type == "bcd") type += "(scale " + std::to_string(f.scale) + ")";
    // Field numbers start at 1 and are padded to 4 columns, and names are padded to 24.
    std::cout << "  " << Pad(std::to_string(i + 1), 4) << Pad(f.name, 24) << ' ' << type;
    if (f.required) std::cout << " required";
    if (f.char_case != 0) std::cout << " case " << CharCaseName(f.char_case);
    if (!f.min_value.empty()) std::cout << " min \"" << f.min_value << '"';
    if (!f.max_value.empty()) std::cout << " max \"" << f.max_value << '"';
    if (!f.default_value.empty()) std::cout << " default \"" << f.default_value << '"';
    std::cout << '\n';
  }
  std::cout << "\nIndexes:\n";
  for (const TSchemaIndex& index : s.indexes) {
    std::cout << "  " << Pad(index.primary ? "(primary)" : index.name, 24) << ' ' << KeyList(index);
    // "unique" is printed only for secondary indexes; the primary is labelled "(primary)" instead.
    if (index.unique && !index.primary) std::cout << "; unique";
    if (index.case_insensitive) std::cout << "; case-insensitive";
    if (index.descending) std::cout << "; descending";
    if (index.compression != 0) std::cout << "; " << CompressionName(index.compression);
    std::cout << '\n';
  }
  if (s.indexes.empty()) std::cout << "  (none: records in natural order)\n";
}

int RunInfo(std::span<const std::string> args) {
  const TArguments arguments("info", args, kOptions);
  arguments.ExpectPositionals(1, 1, "table DIR/TABLE");
  TTableSnapshot snapshot(ParseTableRef(arguments.Positionals().front()));
  // Collect finishes before any output, so a failure while reading leaves stdout empty.
  const TInfo info = Collect(snapshot);
  if (!arguments.Flag("json")) {
    PrintText(snapshot, info);
    return kExitOk;
  }
  ordered_json out;
  out["table"] = snapshot.Table().StoredName();
  out["directory"] = snapshot.Table().directory;
  out["files"] = info.files;
  out["record_count"] = info.live_records;
  out["schema"] = SchemaToJson(info.schema);
  out["data_header"] = info.data_header;
  out["index_header"] = info.index_header;
  out["blob_header"] = info.blob_header;
  // ordered_json keeps insertion order, so the keys appear as added above, indented by two spaces.
  std::cout << out.dump(2) << '\n';
  return kExitOk;
}

}  // namespace

const TCommand kInfoCommand{
    "info", "info DIR/TABLE [--json]", "show a table's header, fields, indexes and sizes",
    "Shows the header values of the table's files, its fields and indexes with\n"
    "their options, the number of live records and the sizes of its files.\n"
    "The files are read through read-only descriptors and never changed.\n\n"
    "  --json   print one JSON object; its \"schema\" member is a schema that\n"
    "           'tarn create --schema' accepts (docs/tarn_schema.md)\n\n"
    "An encrypted table needs its password: TARN_PASSWORD, or the prompt.\n",
    RunInfo};

}  // namespace tarn::tool
