// TDataCursor: creating a new table from a checked definition.
#include <algorithm>

#include "engine/cursor/cursor_internal.h"
#include "engine/lib/key_encoding.h"
#include "engine/lib/language_string_list.h"
#include "engine/lib/path_utils.h"
#include "engine/storage/field_definition_check.h"

namespace tarn {
namespace {

// True when every byte of the set is zero; MakeTextParams treats such a set as not given and keeps
// the default.
bool EmptySet(const TCharSet& set) {
  return std::all_of(set.begin(), set.end(), [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace

// Checks run in a fixed order: closed, exclusive, writable, table options, field definitions,
// index definitions, and only then existence. A bad definition therefore raises its own error even
// when the table already exists.
void TDataCursor::CreateTable(const TCreateTableRequest& request) {
  CheckClosed();
  if (!exclusive_) Raise(TARN_NEEDEXCLACCESS);
  if (read_only_) Raise(TARN_OSEACCES);
  const std::string& database = directory_.DatabaseName();

  TTableOptions options;
  options.language_id = request.language_id;
  options.sort_id = request.sort_id;
  options.blob_block_size = request.blob_block_size;
  options.encrypted = request.encrypted;
  options.password = request.password;
  options.field_count = request.fields.size();
  options.secondary_index_count = request.secondary.size();
  CheckTableOptions(options, table_name_, database);

  TTableDefinition definition;
  definition.fields = request.fields;
  PrepareFieldDefinitions(definition.fields, table_name_, database);
  std::vector<TIndexDesc> indexes;
  CheckIndexDefinitions(request, definition.fields, indexes);
  // CheckIndexDefinitions pushes the primary first, so front() is the primary and the rest are the
  // secondaries in request order.
  definition.primary = indexes.front();
  definition.secondary.assign(indexes.begin() + 1, indexes.end());
  // The word index's name, key length and compression are fixed here, and its chain heads are
  // zeroed so the new index starts empty whatever the request held.
  if (request.text_index) {
    TIndexDesc text = *request.text_index;
    text.name = idx::kTextIndexName;
    text.key_length = idx::kTextKeyLength;
    text.compression = idx::kCompressFull;
    text.unique = false;
    text.root = text.free_head = text.raw_chain = 0;
    text.temporary = false;
    definition.text_index = text;
  }

  // With replace set, the existence test is skipped; the in-memory flag picks which kind of table
  // is looked for.
  if (!request.replace && directory_.TableExists(table_name_, in_memory_)) {
    Raise(TARN_TABLEEXISTS);
  }

  definition.text_params = MakeTextParams(request);
  definition.language_id = request.language_id;
  definition.sort_id = request.sort_id;
  definition.blob_block_size = request.blob_block_size;
  definition.description = request.description;
  definition.password = request.password;
  definition.encrypted = request.encrypted;
  definition.user_major = request.user_major;
  definition.user_minor = request.user_minor;

  TDataTable* table = nullptr;
  // A negative result carries the engine error code negated, so -created gives the code to raise.
  const std::int32_t created =
      directory_.CreateTable(table_name_, table, definition, in_memory_, false);
  if (created < 0 || table == nullptr) Raise(static_cast<TErrorCode>(-created));
  // The directory opened the new table for this cursor; its last release
  // writes the headers and closes the files.
  const std::int32_t closed = directory_.CloseTable(table, false);
  // Closing uses the same negated-code convention as creating.
  if (closed < 0) Raise(static_cast<TErrorCode>(-closed));
}

void TDataCursor::CheckIndexDefinitions(const TCreateTableRequest& request,
                                        const std::vector<TFieldDesc>& fields,
                                        std::vector<TIndexDesc>& indexes) const {
  const std::string& database = directory_.DatabaseName();
  const auto raise_field = [&](TErrorCode code, const std::string& field,
                               const std::string& index) {
    RaiseEngineError(code, {}, {}, database, table_name_, field, index, {});
  };
  // Key fields listed without gaps, existing and not blobs; answers the key
  // width.
  const auto key_width = [&](const TIndexDesc& desc) {
    // Key fields fill the first field_count slots of a fixed array of kMaxKeyFields. Each listed
    // slot must be non-zero and each later slot zero. For example, field_count 2 with {3,1,0,…}
    // passes, but {3,0,1,…} fails at slot 1.
    if (desc.field_count > idx::kMaxKeyFields) Raise(TARN_INDEXLIMIT);
    int width = 0;
    for (int i = 0; i < idx::kMaxKeyFields; ++i) {
      const std::uint16_t number = desc.fields[i];
      if ((number != 0) != (i < desc.field_count)) {
        raise_field(TARN_INVALIDIDXDESC, std::to_string(number), desc.name);
      }
      if (i >= desc.field_count) continue;
      // Field numbers are 1-based, so a number up to fields.size() makes fields[number - 1] valid.
      if (number > fields.size()) {
        raise_field(TARN_INVALIDIDXDESC, std::to_string(number), desc.name);
      }
      const TFieldDesc& field = fields[number - 1];
      if (field.IsBlob()) raise_field(TARN_SEARCHCOLREQD, field.name, desc.name);
      width += KeyFieldWidth(field);
    }
    return width;
  };
  const auto check_width = [&](const TIndexDesc& desc, int width) {
    if (width < 1 || width > idx::kMaxKeyWidth) {
      RaiseIndexError(TARN_INVALIDKEY, desc.name, table_name_, database);
    }
  };

  // The primary always gets an empty name and unique set, so its name never clashes with a
  // secondary's in the duplicate check below.
  TIndexDesc primary = request.primary;
  primary.name.clear();
  primary.unique = true;
  const int primary_width = key_width(primary);
  if (primary.field_count == 0) {
    // A primary without fields passes only when the request allows it; otherwise the width 0 fails
    // check_width with TARN_INVALIDKEY.
    if (!request.primary_may_be_empty) check_width(primary, 0);
    primary.key_length = 0;
  } else {
    check_width(primary, primary_width);
    // The primary's key length is always computed as unique, while each secondary passes its own
    // unique flag.
    primary.key_length = static_cast<std::uint16_t>(KeyLengthForWidth(primary_width, true));
  }
  indexes.push_back(primary);

  std::vector<std::string> names;
  for (TIndexDesc desc : request.secondary) {
    if (desc.field_count > idx::kMaxKeyFields) Raise(TARN_INDEXLIMIT);
    // Names are trimmed before they are checked and stored. A duplicate is found by comparing,
    // ignoring case, against the secondaries accepted before it.
    desc.name = TrimBlanks(desc.name);
    if (desc.name.empty()) Raise(TARN_INDEXNAMEREQUIRED);
    if (desc.name.size() > idx::kMaxIndexNameLength ||
        !IndexNameStartValid(static_cast<unsigned char>(desc.name[0]))) {
      RaiseIndexError(TARN_INVALIDINDEXNAME, desc.name, table_name_, database);
    }
    for (const std::string& other : names) {
      if (SameTextIgnoringCase(other, desc.name)) {
        RaiseIndexError(TARN_INDEXEXISTS, desc.name, table_name_, database);
      }
    }
    names.push_back(desc.name);
    const int width = key_width(desc);
    check_width(desc, width);
    desc.key_length = static_cast<std::uint16_t>(KeyLengthForWidth(width, desc.unique));
    desc.temporary = false;
    indexes.push_back(desc);
  }

  // The word index checks only its field list: there is no width check, and each field must be a
  // string or a memo blob.
  if (request.text_index) {
    // The word index covers string and memo fields.
    const TIndexDesc& text = *request.text_index;
    if (text.field_count > idx::kMaxKeyFields) Raise(TARN_INDEXLIMIT);
    for (int i = 0; i < idx::kMaxKeyFields; ++i) {
      const std::uint16_t number = text.fields[i];
      const bool listed = i < text.field_count;
      // Unlisted slots are also tested against fields.size(), but only listed ones index fields.
      if ((number != 0) != listed || number > fields.size()) {
        raise_field(TARN_INVALIDIDXDESC, std::to_string(number), idx::kTextIndexName);
      }
      if (!listed) continue;
      const TFieldDesc& field = fields[number - 1];
      const bool memo = field.IsBlob() && field.subtype == fldst::kMemo;
      if (field.type != fld::kString && !memo) {
        raise_field(TARN_SEARCHCOLREQD, field.name, idx::kTextIndexName);
      }
    }
  }
}

// Starts from the default parameters. Stop words go through a list built for the table's language
// and sort order that ignores duplicates, so repeated words are kept once.
TTextIndexParams TDataCursor::MakeTextParams(const TCreateTableRequest& request) const {
  TTextIndexParams params = DefaultTextIndexParams();
  if (request.stop_words) {
    TLanguageStringList list(request.language_id, request.sort_id, TDuplicates::kIgnore);
    for (const std::string& word : *request.stop_words) list.Add(word);
    params.stop_words = list.Items();
  }
  // A character set given in the request replaces the default only when it has a non-zero byte.
  if (!EmptySet(request.space_chars)) params.separators = request.space_chars;
  if (!EmptySet(request.include_chars)) params.word_chars = request.include_chars;
  return params;
}

}  // namespace tarn
