/*
 * Turns a user schema (TSchema) into an engine table definition and back. BuildDefinition converts
 * each field and index with BuildField and BuildIndex, checking sizes, names and limits through
 * the table's text codec, then checks the table-wide options. SchemaFromRegister and
 * SchemaFromFiles produce a TSchema from the register's built-in definitions or from an existing
 * table's files, naming types through the same kTypeNames table. FindFieldType maps both ways
 * between type names and engine type/subtype pairs.
 */
#include "tools/table_schema.h"

#include <array>

#include "engine/lib/path_utils.h"
#include "engine/maintenance/text_codec.h"
#include "engine/storage/data_file.h"
#include "engine/storage/field_definition_check.h"
#include "engine/storage/index_descriptor.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

// Each type/subtype pair appears once, so the reverse lookup is unambiguous. Entries with
// creatable false can still name a field read from files, but BuildField refuses them.
constexpr std::array kTypeNames{
    TFieldTypeName{"string", fld::kString, fldst::kNone, true},
    TFieldTypeName{"fixedchar", fld::kString, fldst::kFixedChar, true},
    TFieldTypeName{"widestring", fld::kString, fldst::kWideString, false},
    TFieldTypeName{"date", fld::kDate, fldst::kNone, true},
    TFieldTypeName{"blob", fld::kBlob, fldst::kNone, true},
    TFieldTypeName{"memo", fld::kBlob, fldst::kMemo, true},
    TFieldTypeName{"binary", fld::kBlob, fldst::kBinary, true},
    TFieldTypeName{"fmtmemo", fld::kBlob, fldst::kFormattedMemo, true},
    TFieldTypeName{"graphic", fld::kBlob, fldst::kGraphic, true},
    TFieldTypeName{"typedbinary", fld::kBlob, fldst::kTypedBinary, true},
    TFieldTypeName{"boolean", fld::kBoolean, fldst::kNone, true},
    TFieldTypeName{"smallint", fld::kSmallInt, fldst::kNone, true},
    TFieldTypeName{"integer", fld::kInteger, fldst::kNone, true},
    TFieldTypeName{"autoinc", fld::kInteger, fldst::kAutoInc, true},
    TFieldTypeName{"float", fld::kFloat, fldst::kNone, true},
    TFieldTypeName{"money", fld::kFloat, fldst::kMoney, true},
    TFieldTypeName{"bcd", fld::kBcd, fldst::kNone, true},
    TFieldTypeName{"bytes", fld::kBytes, fldst::kNone, true},
    TFieldTypeName{"time", fld::kTime, fldst::kNone, true},
    TFieldTypeName{"timestamp", fld::kTimestamp, fldst::kNone, true},
    TFieldTypeName{"word", fld::kWord, fldst::kNone, true},
    TFieldTypeName{"unsigned", fld::kUnsigned, fldst::kNone, false},
    TFieldTypeName{"extended", fld::kExtended, fldst::kNone, false},
    TFieldTypeName{"varbytes", fld::kVarBytes, fldst::kNone, true},
    TFieldTypeName{"largeint", fld::kLargeInt, fldst::kNone, true},
};

// Indexed by the stored char_case value and compression code; other values are shown as "unknown".
constexpr std::array<std::string_view, 3> kCaseNames{"as-entered", "lower", "upper"};
constexpr std::array<std::string_view, 4> kCompressionNames{"NONE", "DUPBYTE", "TRAILBYTE", "FULL"};
constexpr std::size_t kMaxShortText = 50;  // descriptions, minimum, maximum, default

[[noreturn]] void Refuse(const std::string& message) { throw TToolError(kExitFailed, message); }

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Encodes UTF-8 text in the table's code page and limits the length of the encoded bytes, which
// for multi-byte text may exceed the UTF-8 character count.
std::string Convert(const TTextCodec& codec, const std::string& text, const std::string& what,
                    std::size_t max_length) {
  std::string bytes = codec.FromUtf8(text, what);
  if (bytes.size() > max_length) {
    Refuse(what + " is longer than " + std::to_string(max_length) + " characters");
  }
  return bytes;
}

std::string FieldWhat(const TSchemaField& field) { return "field " + Quoted(field.name); }

std::string IndexWhat(const TSchemaIndex& index) {
  return index.primary ? std::string("the primary index") : "index " + Quoted(index.name);
}

// `position` is the 1-based field number the engine stores. Size is allowed only on types with a
// declared size, scale only on bcd, and character case only on strings.
TFieldDesc BuildField(const TSchemaField& field, std::size_t position, const TTextCodec& codec) {
  const TFieldTypeName* type = FindFieldType(field.type);
  if (type == nullptr || !type->creatable) {
    Refuse(FieldWhat(field) + ": type " + Quoted(field.type) + " cannot be created");
  }
  const std::string what = FieldWhat(field);
  TFieldDesc desc;
  desc.number = static_cast<std::uint16_t>(position);
  desc.name = Convert(codec, field.name, what + " name", kMaxFieldNameLength);
  desc.type = type->type;
  desc.subtype = type->subtype;
  if (TypeHasDeclaredSize(type->type)) {
    if (field.size < 1 || field.size > kMaxDeclaredSize) {
      Refuse(what + ": a " + field.type + " field needs a size of 1 to 250");
    }
    desc.size = field.size;
  } else if (field.size != 0) {
    Refuse(what + ": a " + field.type + " field has no size");
  }
  if (type->type == fld::kBcd) {
    if (field.scale > 4) Refuse(what + ": a bcd field has a scale of 0 to 4");
    desc.scale = field.scale;
  } else if (field.scale != 0) {
    Refuse(what + ": only a bcd field has a scale");
  }
  if (field.char_case != 0 && type->type != fld::kString) {
    Refuse(what + ": only string fields have a character case");
  }
  desc.required = field.required;
  desc.char_case = field.char_case;
  desc.min_value = Convert(codec, field.min_value, what + " minimum", kMaxShortText);
  desc.max_value = Convert(codec, field.max_value, what + " maximum", kMaxShortText);
  desc.default_value = Convert(codec, field.default_value, what + " default", kMaxShortText);
  desc.description = Convert(codec, field.description, what + " description", kMaxShortText);
  return desc;
}

// `fields` must be the descriptors built from `schema.fields` in the same order, because a key
// field's schema position indexes them to detect blobs and compute the key width.
TIndexDesc BuildIndex(const TSchemaIndex& index, const TSchema& schema,
                      const std::vector<TFieldDesc>& fields, const TTextCodec& codec) {
  const std::string what = IndexWhat(index);
  TIndexDesc desc;
  // The primary index has no name; every other index needs a non-empty one.
  if (!index.primary) {
    desc.name = Convert(codec, index.name, what + " name", idx::kMaxIndexNameLength);
    if (desc.name.empty()) Refuse("an index other than the primary one needs a name");
  }
  // The count check comes before the loop, which writes desc.fields[i] by position.
  if (index.fields.size() > static_cast<std::size_t>(idx::kMaxKeyFields)) {
    Refuse(what + " has more than 16 fields");
  }
  // A primary index may have no fields; its width and key length then stay 0.
  if (index.fields.empty() && !index.primary) Refuse(what + " has no fields");
  std::vector<std::uint16_t> numbers;
  for (std::size_t i = 0; i < index.fields.size(); ++i) {
    const TSchemaKeyField& key = index.fields[i];
    std::size_t position = 0;
    // Names are compared case-insensitively and the loop does not stop at a match, so with
    // duplicate names the last field wins.
    for (std::size_t f = 0; f < schema.fields.size(); ++f) {
      if (SameTextIgnoringCase(schema.fields[f].name, key.name)) position = f + 1;
    }
    if (position == 0) Refuse(what + ": no field " + Quoted(key.name));
    if (fields[position - 1].IsBlob()) {
      Refuse(what + ": the blob field " + Quoted(key.name) + " cannot be a key field");
    }
    desc.fields[i] = static_cast<std::uint16_t>(position);
    desc.field_descending[i] = key.descending ? 1 : 0;
    numbers.push_back(desc.fields[i]);
  }
  desc.field_count = static_cast<std::uint8_t>(numbers.size());
  // The primary index is always unique, whatever the schema says.
  desc.unique = index.primary || index.unique;
  desc.case_insensitive = index.case_insensitive;
  desc.descending = index.descending;
  desc.compression = index.compression;
  const int width = numbers.empty() ? 0 : KeyWidth(numbers, fields);
  if (width > idx::kMaxKeyWidth) {
    Refuse(what + ": its key of " + std::to_string(width) + " bytes is longer than 522 bytes");
  }
  desc.key_length =
      numbers.empty() ? 0 : static_cast<std::uint16_t>(KeyLengthForWidth(width, desc.unique));
  return desc;
}

}  // namespace

std::span<const TFieldTypeName> FieldTypeNames() noexcept { return kTypeNames; }

// Matches names case-insensitively, so "Integer" finds "integer"; an empty name matches nothing.
const TFieldTypeName* FindFieldType(std::string_view name) noexcept {
  for (const TFieldTypeName& entry : kTypeNames) {
    if (SameTextIgnoringCase(entry.name, name)) return &entry;
  }
  return nullptr;
}

const TFieldTypeName* FindFieldType(std::uint8_t type, std::uint8_t subtype) noexcept {
  for (const TFieldTypeName& entry : kTypeNames) {
    if (entry.type == type && entry.subtype == subtype) return &entry;
  }
  return nullptr;
}

std::string_view CharCaseName(std::uint8_t char_case) noexcept {
  return char_case < kCaseNames.size() ? kCaseNames[char_case] : std::string_view("unknown");
}

std::string_view CompressionName(std::uint8_t compression) noexcept {
  return compression < kCompressionNames.size() ? kCompressionNames[compression]
                                                : std::string_view("unknown");
}

// Keys from register definitions are all ascending. A type missing from kTypeNames becomes an
// empty name, which BuildField later refuses.
TSchema SchemaFromRegister(const schema::TTableDef& table) {
  TSchema schema;
  for (const schema::TFieldDef& def : table.fields) {
    TSchemaField field;
    field.name = std::string(def.name);
    const TFieldTypeName* type = FindFieldType(def.type, def.subtype);
    field.type = type != nullptr ? std::string(type->name) : std::string();
    field.size = def.size;
    field.required = def.required;
    schema.fields.push_back(std::move(field));
  }
  for (const schema::TIndexDef& def : table.indexes) {
    TSchemaIndex index;
    index.name = std::string(def.name);
    index.primary = def.primary;
    for (const std::string_view name : def.fields)
      index.fields.push_back({std::string(name), false});
    index.unique = def.primary || def.unique;
    index.case_insensitive = def.case_insensitive;
    index.descending = def.descending;
    index.compression = static_cast<std::uint8_t>(def.compression);
    schema.indexes.push_back(std::move(index));
  }
  return schema;
}

TSchema SchemaFromFiles(const TDataFile& data, const TIndexFile& index, const TTextCodec& codec) {
  TSchema schema;
  // Lenient decoding keeps a table with undecodable text readable for display.
  schema.description = codec.ToUtf8Lenient(data.Description());
  schema.language_id = data.LanguageId();
  schema.sort_id = data.SortId();
  schema.blob_block_size = data.BlobBlockSize();
  schema.encrypted = data.Encrypted();
  schema.user_major = data.UserMajorVersion();
  schema.user_minor = data.UserMinorVersion();
  const std::vector<TFieldDesc>& descs = data.Descriptors();
  for (const TFieldDesc& desc : descs) {
    TSchemaField field;
    field.name = codec.ToUtf8Lenient(desc.name);
    const TFieldTypeName* type = FindFieldType(desc.type, desc.subtype);
    // An unknown pair is shown as "unknown(type/subtype)", for example "unknown(9/3)", which names
    // no entry, so rebuilding from such a schema is refused.
    field.type = type != nullptr ? std::string(type->name)
                                 : "unknown(" + std::to_string(desc.type) + "/" +
                                       std::to_string(desc.subtype) + ")";
    // Size and scale are zeroed where they do not apply, so the schema passes BuildField's checks
    // again unchanged.
    field.size = TypeHasDeclaredSize(desc.type) ? desc.size : 0;
    field.scale = desc.type == fld::kBcd ? desc.scale : 0;
    field.required = desc.required;
    field.char_case = desc.char_case;
    field.min_value = codec.ToUtf8Lenient(desc.min_value);
    field.max_value = codec.ToUtf8Lenient(desc.max_value);
    field.default_value = codec.ToUtf8Lenient(desc.default_value);
    field.description = codec.ToUtf8Lenient(desc.description);
    schema.fields.push_back(std::move(field));
  }
  const auto add_index = [&](int slot) {
    const TIndexDesc desc = index.Descriptor(slot);
    TSchemaIndex out;
    out.primary = slot == idx::kPrimarySlot;
    out.name = codec.ToUtf8Lenient(desc.name);
    const std::vector<std::uint16_t> numbers = desc.KeyFields();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const std::uint16_t n = numbers[i];
      // A key field number outside 1..field count is shown as "#n" instead of a name.
      const std::string name = n >= 1 && n <= descs.size() ? codec.ToUtf8Lenient(descs[n - 1].name)
                                                           : "#" + std::to_string(n);
      out.fields.push_back({name, desc.field_descending[i] != 0});
    }
    out.unique = desc.unique;
    out.case_insensitive = desc.case_insensitive;
    out.descending = desc.descending;
    out.compression = desc.compression;
    schema.indexes.push_back(std::move(out));
  };
  // The primary index, when present, is added first, then secondary slots 1..SecondaryCount in
  // order.
  if (!index.PrimaryIndexAbsent()) add_index(idx::kPrimarySlot);
  for (int slot = 1; slot <= index.SecondaryCount(); ++slot) add_index(slot);
  return schema;
}

TTableDefinition BuildDefinition(const TSchema& schema, std::string_view table_name,
                                 std::string_view database, const std::string& password) {
  const TTextCodec codec(schema.language_id);
  TTableDefinition definition;
  if (schema.fields.empty()) Refuse("a table needs at least one field");
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    definition.fields.push_back(BuildField(schema.fields[i], i + 1, codec));
  }
  // Runs before any index is built, so BuildIndex sees the prepared field descriptors.
  PrepareFieldDefinitions(definition.fields, table_name, database);

  std::size_t primaries = 0;
  for (const TSchemaIndex& index : schema.indexes) {
    TIndexDesc desc = BuildIndex(index, schema, definition.fields, codec);
    if (index.primary) {
      if (++primaries > 1) Refuse("more than one primary index");
      definition.primary = std::move(desc);
    } else {
      definition.secondary.push_back(std::move(desc));
    }
  }
  if (definition.secondary.size() > static_cast<std::size_t>(idx::kMaxSecondaryIndexes)) {
    Refuse("more than 30 secondary indexes");
  }
  for (std::size_t i = 0; i < definition.secondary.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      // Names are compared as the encoded bytes that will be stored, case-insensitively, each
      // against all earlier ones.
      if (SameTextIgnoringCase(definition.secondary[i].name, definition.secondary[j].name)) {
        Refuse("two indexes named " + Quoted(codec.ToUtf8Lenient(definition.secondary[i].name)));
      }
    }
  }
  // Set even when the schema has no primary index, so the default descriptor is unique too.
  definition.primary.unique = true;

  definition.language_id = schema.language_id;
  definition.sort_id = schema.sort_id;
  if (schema.blob_block_size < 64 || schema.blob_block_size > 65535) {
    Refuse("the blob block size must be 64 to 65535 bytes");
  }
  definition.blob_block_size = static_cast<std::uint16_t>(schema.blob_block_size);
  definition.description = Convert(codec, schema.description, "the description", kMaxShortText);
  definition.encrypted = schema.encrypted;
  // A password is kept only for an encrypted table.
  definition.password = schema.encrypted ? password : std::string();
  definition.user_major = schema.user_major;
  definition.user_minor = schema.user_minor;

  TTableOptions options;
  options.language_id = definition.language_id;
  options.sort_id = definition.sort_id;
  options.blob_block_size = definition.blob_block_size;
  options.encrypted = definition.encrypted;
  options.password = definition.password;
  options.field_count = definition.fields.size();
  // The last check covers the table-wide values together with the field count, after all per-field
  // and per-index checks have passed.
  CheckTableOptions(options, table_name, database);
  return definition;
}

}  // namespace tarn::tool
