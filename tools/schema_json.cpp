/*
 * Turns a JSON schema document into a TSchema and back again. ParseSchema parses the text with a
 * callback that tracks the keys of each open object, then walks the top-level object and hands
 * each field and index to ParseField and ParseIndex. All of them check values through one
 * TSchemaReader, whose Fail throws a TToolError prefixed with the source and a dotted path such as
 * "indexes[1].fields[0]". Each check stops at the first mistake, so one document yields at most
 * one error. SchemaToJson writes the same keys in a fixed order, and ReadSchemaFile supplies the
 * raw bytes.
 */
#include "tools/schema_json.h"

#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <vector>

#include "engine/lib/locales.h"
#include "tools/password.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

using nlohmann::json;

// Reads one schema document, naming the place of every mistake.
class TSchemaReader {
 public:
  explicit TSchemaReader(std::string_view source) : source_(source) {}

  // Never returns. The message reads `source: where: message`, or `source: message` when `where`
  // is empty, as it is at the top level.
  [[noreturn]] void Fail(const std::string& where, const std::string& message) const {
    throw TToolError(kExitFailed, source_ + ": " + (where.empty() ? "" : where + ": ") + message);
  }

  // A "password" key gets its own message before the unknown-key test, so it is never reported as
  // merely unknown. Keys are visited in the object's order, which is sorted for nlohmann::json, so
  // among several bad keys the alphabetically first is named.
  void ExpectObject(const json& value, const std::string& where,
                    std::initializer_list<std::string_view> keys) const {
    if (!value.is_object()) Fail(where, "expected an object");
    for (const auto& item : value.items()) {
      bool known = false;
      for (const std::string_view key : keys) known = known || item.key() == key;
      if (item.key() == "password") {
        Fail(where, std::string("a password is not kept in a schema file; give it in ") +
                        kPasswordVariable + " or at the prompt");
      }
      if (!known) Fail(where, "unknown key '" + item.key() + "'");
    }
  }

  // An absent key yields `fallback`; a present key of another kind fails at `where.key`. An
  // explicit empty string is returned as it is, so callers that need a value test for empty
  // themselves.
  std::string String(const json& object, const char* key, const std::string& where,
                     std::string fallback = {}) const {
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_string()) Fail(Place(where, key), "expected a text");
    return it->get<std::string>();
  }

  // Same pattern as String: absent means `fallback`, and only a JSON boolean is accepted.
  bool Bool(const json& object, const char* key, const std::string& where,
            bool fallback = false) const {
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_boolean()) Fail(Place(where, key), "expected true or false");
    return it->get<bool>();
  }

  // Only JSON integers in 0..max are accepted. The range is tested on the int64 value, so -1 fails
  // instead of wrapping to a large unsigned number; with max 255, a value of 300 fails with "from
  // 0 to 255".
  std::uint32_t Number(const json& object, const char* key, const std::string& where,
                       std::uint32_t fallback, std::uint32_t max) const {
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_number_integer() || it->get<std::int64_t>() < 0 ||
        it->get<std::int64_t>() > static_cast<std::int64_t>(max)) {
      Fail(Place(where, key), "expected a whole number from 0 to " + std::to_string(max));
    }
    return static_cast<std::uint32_t>(it->get<std::int64_t>());
  }

  // Joins a path: Place("fields[2]", "type") gives "fields[2].type", and at the top level, where
  // `where` is empty, just "type".
  static std::string Place(const std::string& where, std::string_view key) {
    return where.empty() ? std::string(key) : where + "." + std::string(key);
  }

 private:
  std::string source_;
};

// Tries codes 0, 1 and 2 against CharCaseName. Fail never returns, so no value is needed after the
// loop.
std::uint8_t ParseCase(const TSchemaReader& reader, const std::string& text,
                       const std::string& where) {
  for (std::uint8_t c = 0; c < 3; ++c) {
    if (text == CharCaseName(c)) return c;
  }
  reader.Fail(where, "unknown character case '" + text + "' (as-entered, lower or upper)");
}

// The same search over compression codes 0 to 3.
std::uint8_t ParseCompression(const TSchemaReader& reader, const std::string& text,
                              const std::string& where) {
  for (std::uint8_t c = 0; c < 4; ++c) {
    if (text == CompressionName(c)) return c;
  }
  reader.Fail(where, "unknown compression '" + text + "' (NONE, DUPBYTE, TRAILBYTE or FULL)");
}

// Reads one field object. The type must be found by FindFieldType and be creatable; otherwise the
// error lists every creatable type name.
TSchemaField ParseField(const TSchemaReader& reader, const json& value, const std::string& where) {
  reader.ExpectObject(value, where,
                      {"name", "type", "size", "scale", "required", "case", "min", "max", "default",
                       "description"});
  TSchemaField field;
  field.name = reader.String(value, "name", where);
  if (field.name.empty()) reader.Fail(where, "a field needs a name");
  field.type = reader.String(value, "type", where);
  if (field.type.empty()) reader.Fail(where, "field '" + field.name + "' needs a type");
  const TFieldTypeName* type = FindFieldType(field.type);
  if (type == nullptr || !type->creatable) {
    std::string names;
    for (const TFieldTypeName& entry : FieldTypeNames()) {
      if (entry.creatable) names += (names.empty() ? "" : ", ") + std::string(entry.name);
    }
    reader.Fail(TSchemaReader::Place(where, "type"),
                "unknown type '" + field.type + "' (one of " + names + ")");
  }
  // The stored type is the table entry's own name, not the text as it was written.
  field.type = std::string(type->name);
  // size and scale are accepted for every type, each in 0..255; SchemaToJson writes them back only
  // for the types that use them.
  field.size = static_cast<std::uint8_t>(reader.Number(value, "size", where, 0, 255));
  field.scale = static_cast<std::uint8_t>(reader.Number(value, "scale", where, 0, 255));
  field.required = reader.Bool(value, "required", where);
  // A missing "case" means "as-entered". Its place is passed as `where.case`, so an unknown name
  // is reported at that key.
  field.char_case = ParseCase(reader, reader.String(value, "case", where, "as-entered"),
                              TSchemaReader::Place(where, "case"));
  field.min_value = reader.String(value, "min", where);
  field.max_value = reader.String(value, "max", where);
  field.default_value = reader.String(value, "default", where);
  field.description = reader.String(value, "description", where);
  return field;
}

// Reads one index object. Exactly one of primary and name is given: the primary index must be
// unnamed, and any other index must have a name.
TSchemaIndex ParseIndex(const TSchemaReader& reader, const json& value, const std::string& where) {
  reader.ExpectObject(
      value, where,
      {"name", "primary", "fields", "unique", "case_insensitive", "descending", "compression"});
  TSchemaIndex index;
  index.primary = reader.Bool(value, "primary", where);
  index.name = reader.String(value, "name", where);
  if (index.primary && !index.name.empty()) reader.Fail(where, "the primary index has no name");
  if (!index.primary && index.name.empty()) reader.Fail(where, "an index needs a name");
  // "fields" is required, but an empty list passes this check.
  const auto fields = value.find("fields");
  if (fields == value.end() || !fields->is_array()) {
    reader.Fail(TSchemaReader::Place(where, "fields"), "expected a list of field names");
  }
  for (std::size_t i = 0; i < fields->size(); ++i) {
    const json& item = (*fields)[i];
    const std::string place = where + ".fields[" + std::to_string(i) + "]";
    // A key field is either a bare name, which is ascending, or an object with a name and an
    // optional descending flag.
    if (item.is_string()) {
      index.fields.push_back({item.get<std::string>(), false});
      continue;
    }
    reader.ExpectObject(item, place, {"name", "descending"});
    index.fields.push_back(
        {reader.String(item, "name", place), reader.Bool(item, "descending", place)});
    if (index.fields.back().name.empty()) reader.Fail(place, "a key field needs a name");
  }
  // unique defaults to the value of primary, so a primary index is unique unless it says false,
  // and that case fails on the next line.
  index.unique = reader.Bool(value, "unique", where, index.primary);
  if (index.primary && !index.unique) reader.Fail(where, "the primary index is always unique");
  index.case_insensitive = reader.Bool(value, "case_insensitive", where);
  index.descending = reader.Bool(value, "descending", where);
  index.compression = ParseCompression(reader, reader.String(value, "compression", where, "NONE"),
                                       TSchemaReader::Place(where, "compression"));
  return index;
}

}  // namespace

TSchema ParseSchema(std::string_view json_text, std::string_view source) {
  const TSchemaReader reader(source);
  json document;
  // A key given twice in one object would silently keep only its last value.
  std::vector<std::vector<std::string>> keys;
  std::string duplicate;
  // The callback keeps a stack with one key list per open object: object_start pushes a list,
  // object_end pops it, and each key is compared only with keys already seen in the innermost
  // object. Only the first repeat is recorded, and returning true keeps every value.
  const json::parser_callback_t callback = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      keys.emplace_back();
    } else if (event == json::parse_event_t::object_end && !keys.empty()) {
      keys.pop_back();
    } else if (event == json::parse_event_t::key && !keys.empty() && duplicate.empty()) {
      const std::string key = parsed.get<std::string>();
      for (const std::string& seen : keys.back()) {
        if (seen == key) duplicate = key;
      }
      keys.back().push_back(key);
    }
    return true;
  };
  // A syntax error is reported in preference to a repeated key, because the duplicate test runs
  // only after parsing has finished.
  try {
    document = json::parse(json_text, callback);
  } catch (const json::parse_error& error) {
    reader.Fail({}, std::string("not valid JSON: ") + error.what());
  }
  if (!duplicate.empty())
    reader.Fail({}, "the key '" + duplicate + "' is given twice in one object");
  reader.ExpectObject(document, {},
                      {"description", "locale", "sort_order", "blob_block_size", "encrypted",
                       "user_version", "fields", "indexes"});
  TSchema schema;
  schema.description = reader.String(document, "description", {});
  // The locale defaults to "ANSI Standard". The sort order name is then checked against that
  // locale's language id, so one sort name can be valid for one locale and rejected for another.
  const std::string locale = reader.String(document, "locale", {}, "ANSI Standard");
  const TLocaleName* entry = FindLocaleByName(locale);
  if (entry == nullptr) {
    reader.Fail("locale", "unknown locale '" + locale + "' (see docs/tarn_schema.md)");
  }
  schema.language_id = entry->language_id;
  const std::string sort = reader.String(document, "sort_order", {}, std::string(kSortDefaultName));
  if (!FindSortId(schema.language_id, sort, &schema.sort_id)) {
    reader.Fail("sort_order", "the locale '" + locale + "' has no sort order '" + sort + "'");
  }
  // blob_block_size defaults to 512 and must be in 0..65535.
  schema.blob_block_size = reader.Number(document, "blob_block_size", {}, 512, 65535);
  schema.encrypted = reader.Bool(document, "encrypted", {});
  // user_version is optional; when it is absent, TSchema's own defaults for user_major and
  // user_minor stay. When it is present, a missing major reads as 1 and a missing minor as 0.
  if (const auto version = document.find("user_version"); version != document.end()) {
    reader.ExpectObject(*version, "user_version", {"major", "minor"});
    schema.user_major =
        static_cast<std::uint16_t>(reader.Number(*version, "major", "user_version", 1, 65535));
    schema.user_minor =
        static_cast<std::uint16_t>(reader.Number(*version, "minor", "user_version", 0, 65535));
  }
  const auto fields = document.find("fields");
  // An empty list fails as well: a schema needs at least one field.
  if (fields == document.end() || !fields->is_array() || fields->empty()) {
    reader.Fail("fields", "expected a list of at least one field");
  }
  for (std::size_t i = 0; i < fields->size(); ++i) {
    schema.fields.push_back(ParseField(reader, (*fields)[i], "fields[" + std::to_string(i) + "]"));
  }
  if (const auto indexes = document.find("indexes"); indexes != document.end()) {
    if (!indexes->is_array()) reader.Fail("indexes", "expected a list of indexes");
    for (std::size_t i = 0; i < indexes->size(); ++i) {
      TSchemaIndex index = ParseIndex(reader, (*indexes)[i], "indexes[" + std::to_string(i) + "]");
      // The primary index goes to the front and the others keep their order; for example, [a,
      // primary, b] becomes [primary, a, b].
      if (index.primary) {
        schema.indexes.insert(schema.indexes.begin(), std::move(index));
      } else {
        schema.indexes.push_back(std::move(index));
      }
    }
  }
  return schema;
}

// Uses ordered_json so keys come out in insertion order. A locale or sort id without a known name
// is written as "language N" or "sort N".
nlohmann::ordered_json SchemaToJson(const TSchema& schema) {
  nlohmann::ordered_json out;
  out["description"] = schema.description;
  const TLocaleName* locale = FindLocaleById(schema.language_id);
  out["locale"] = locale != nullptr ? std::string(locale->name)
                                    : "language " + std::to_string(schema.language_id);
  const std::string_view sort = SortOrderName(schema.language_id, schema.sort_id);
  out["sort_order"] = sort.empty() ? "sort " + std::to_string(schema.sort_id) : std::string(sort);
  out["blob_block_size"] = schema.blob_block_size;
  out["encrypted"] = schema.encrypted;
  // user_version is always written, even when the parsed document had none.
  out["user_version"] = {{"major", schema.user_major}, {"minor", schema.user_minor}};
  nlohmann::ordered_json fields = nlohmann::ordered_json::array();
  for (const TSchemaField& field : schema.fields) {
    nlohmann::ordered_json f;
    f["name"] = field.name;
    f["type"] = field.type;
    const TFieldTypeName* type = FindFieldType(field.type);
    // size is written only for types with a declared size, and scale only for BCD; a type name
    // that is not found writes neither.
    if (type != nullptr && TypeHasDeclaredSize(type->type)) f["size"] = field.size;
    if (type != nullptr && type->type == fld::kBcd) f["scale"] = field.scale;
    f["required"] = field.required;
    f["case"] = std::string(CharCaseName(field.char_case));
    f["min"] = field.min_value;
    f["max"] = field.max_value;
    f["default"] = field.default_value;
    f["description"] = field.description;
    fields.push_back(std::move(f));
  }
  out["fields"] = std::move(fields);
  nlohmann::ordered_json indexes = nlohmann::ordered_json::array();
  for (const TSchemaIndex& index : schema.indexes) {
    nlohmann::ordered_json i;
    // The primary index is written as "primary": true with no name, matching the rule that
    // ParseIndex enforces.
    if (index.primary) {
      i["primary"] = true;
    } else {
      i["name"] = index.name;
    }
    nlohmann::ordered_json keys = nlohmann::ordered_json::array();
    for (const TSchemaKeyField& key : index.fields) {
      // Ascending key fields are written as bare names and descending ones as objects, the two
      // forms ParseIndex accepts.
      if (key.descending) {
        keys.push_back({{"name", key.name}, {"descending", true}});
      } else {
        keys.push_back(key.name);
      }
    }
    i["fields"] = std::move(keys);
    i["unique"] = index.unique;
    i["case_insensitive"] = index.case_insensitive;
    i["descending"] = index.descending;
    i["compression"] = std::string(CompressionName(index.compression));
    indexes.push_back(std::move(i));
  }
  out["indexes"] = std::move(indexes);
  return out;
}

// Reads in binary mode so the bytes come back unchanged. Both a file that cannot be opened and a
// read that fails give kExitCannotRun.
std::string ReadSchemaFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TToolError(kExitCannotRun, "cannot read the schema file '" + path + "'");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw TToolError(kExitCannotRun, "cannot read the schema file '" + path + "'");
  return text.str();
}

}  // namespace tarn::tool
