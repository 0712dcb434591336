/*
 * Checks field descriptions in two modes: stored definitions yield a finding (fault kind plus
 * 1-based field number, 0 for the whole record), while new definitions raise engine errors and are
 * normalised in place. Both modes share WalkLayout, which sets each field's physical size and
 * scale and checks or assigns its record offset. CheckTableOptions applies the table-level limits
 * of a new table separately.
 */
#include "engine/storage/field_definition_check.h"

#include <unordered_set>

#include "engine/lib/engine_error.h"
#include "engine/lib/locales.h"
#include "engine/lib/value_text.h"

namespace tarn {
namespace {

// Every byte up to and including space counts as blank, control characters among them.
bool IsTrimmed(char c) noexcept { return static_cast<unsigned char>(c) <= ' '; }

std::string TrimText(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsTrimmed(text[first])) ++first;
  while (last > first && IsTrimmed(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

std::string FoldedName(std::string_view name) {
  std::string folded(name);
  // ASCII-only upper-casing, the same folding SameFieldName uses, so duplicate detection agrees
  // with it.
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

bool IsIntegerText(std::string_view text, std::int64_t min, std::int64_t max) {
  std::int64_t value = 0;
  return ParseIntegerText(text, min, max, value);
}

bool IsNumberText(std::string_view text) {
  double value = 0;
  return ParseNumberText(text, value);
}

// Type 0 is rejected, and a negative physical size marks an unknown type.
bool KnownType(std::uint8_t type) noexcept { return type != 0 && PhysicalFieldSize(type, 0) >= 0; }

bool DeclaredSizeFits(const TFieldDesc& f, bool new_definition) noexcept {
  // Types without a declared size: new definitions accept any size (reset to 0 later), stored ones
  // must hold 0. Sized types must stay within the maximum, and new ones need at least 1.
  if (!TypeHasDeclaredSize(f.type)) return new_definition || f.size == 0;
  return f.size <= kMaxDeclaredSize && (!new_definition || f.size >= 1);
}

bool ValueTextsFit(const TFieldDesc& f) {
  return ValueTextFitsType(f.type, f.min_value) && ValueTextFitsType(f.type, f.max_value) &&
         ValueTextFitsType(f.type, f.default_value);
}

// Walks the layout rule: sets physical size and scale from the type and
// checks (stored) or assigns (new) each offset. Returns the first finding;
// `record_size` receives the final running offset.
TFieldFinding WalkLayout(std::vector<TFieldDesc>& fields, bool assign, std::size_t& record_size) {
  // E.g. a first field of physical size 4 sits at the header size H and the next at H+5, each
  // stored field taking one extra byte. Auto-inc fields get a fixed offset and computed fields
  // take no space; neither advances the running offset.
  std::size_t running = kRecordHeaderSize;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TFieldDesc& f = fields[i];
    const int physical = PhysicalFieldSize(f.type, f.size);
    f.phys_size = static_cast<std::uint8_t>(physical);
    f.phys_scale = f.scale;
    std::size_t expected = running;
    if (f.IsAutoInc()) {
      expected = kAutoIncOffset;
    } else if (!f.computed) {
      running += static_cast<std::size_t>(physical) + 1;
    }
    if (assign) {
      f.offset = static_cast<std::uint16_t>(expected);
    } else if (f.offset != expected) {
      return {TFieldFault::kLayout, i + 1};
    }
  }
  // The record size therefore excludes auto-inc and computed fields.
  record_size = running;
  return {};
}

TFieldFinding CheckTypesAndSizes(const std::vector<TFieldDesc>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!KnownType(fields[i].type)) return {TFieldFault::kType, i + 1};
    if (!DeclaredSizeFits(fields[i], false)) return {TFieldFault::kSize, i + 1};
  }
  return {};
}

}  // namespace

bool ValueTextFitsType(std::uint8_t type, std::string_view text) {
  // Empty text fits every type, even an unknown one.
  if (text.empty()) return true;
  switch (type) {
    case fld::kString:
    case fld::kBytes:
    case fld::kVarBytes:
    case fld::kBlob:
      return true;
    case fld::kDate: {
      std::int32_t day = 0;
      return IsKeywordText(text, "CURRENT_DATE") || ParseDateText(text, day);
    }
    case fld::kTime: {
      std::int32_t ms = 0;
      return IsKeywordText(text, "CURRENT_TIME") || ParseTimeText(text, ms);
    }
    case fld::kTimestamp: {
      // A timestamp accepts any of the three current-value keywords.
      double stamp = 0;
      return IsKeywordText(text, "CURRENT_TIMESTAMP") || IsKeywordText(text, "CURRENT_DATE") ||
             IsKeywordText(text, "CURRENT_TIME") || ParseTimestampText(text, stamp);
    }
    case fld::kBoolean: {
      bool value = false;
      return ParseBooleanText(text, value);
    }
    case fld::kSmallInt:
      return IsIntegerText(text, -32768, 32767);
    case fld::kInteger:
      return IsIntegerText(text, INT32_MIN, INT32_MAX);
    case fld::kWord:
      return IsIntegerText(text, 0, 65535);
    case fld::kUnsigned:
      // The limit fits in the 64-bit parse, so the full unsigned 32-bit range is checked.
      return IsIntegerText(text, 0, UINT32_MAX);
    case fld::kLargeInt:
      return IsIntegerText(text, INT64_MIN, INT64_MAX);
    case fld::kFloat:
    case fld::kBcd:
    case fld::kExtended:
      return IsNumberText(text);
    // Any other type rejects non-empty text.
    default:
      return false;
  }
}

bool IsValidFieldName(std::string_view name) noexcept {
  if (name.empty() || name.size() > kMaxFieldNameLength) return false;
  const unsigned char first = static_cast<unsigned char>(name.front());
  // Only the first character is checked; bytes 128–254 count as letters, 255 does not.
  return (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_' ||
         (first >= 128 && first <= 254);
}

bool SameFieldName(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

TFieldFinding CheckStoredLayout(std::vector<TFieldDesc>& fields, std::size_t record_size) {
  if (TFieldFinding finding = CheckTypesAndSizes(fields); finding.Found()) return finding;
  std::size_t running = 0;
  if (TFieldFinding finding = WalkLayout(fields, false, running); finding.Found()) return finding;
  // A finding numbered 0 means the fields' total does not match the stored record size.
  if (running != record_size) return {TFieldFault::kLayout, 0};
  return {};
}

TFieldFinding FindStoredFieldFault(std::vector<TFieldDesc>& fields, std::size_t record_size,
                                   const std::vector<std::size_t>& name_lengths) {
  std::unordered_set<std::string> names;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TFieldDesc& f = fields[i];
    // When the raw length list is shorter than the field list, the remaining fields fall back to
    // their name length.
    const std::size_t raw_length = i < name_lengths.size() ? name_lengths[i] : f.name.size();
    if (raw_length > kMaxFieldNameLength || !IsValidFieldName(f.name) ||
        !names.insert(FoldedName(f.name)).second) {
      return {TFieldFault::kName, i + 1};
    }
    if (!KnownType(f.type)) return {TFieldFault::kType, i + 1};
    if (!DeclaredSizeFits(f, false)) return {TFieldFault::kSize, i + 1};
    if (!ValueTextsFit(f)) return {TFieldFault::kValueText, i + 1};
    if (f.scale != 0 && f.type != fld::kBcd) return {TFieldFault::kScale, i + 1};
    // Field numbers must run 1, 2, 3, … in list order.
    if (f.number != i + 1) return {TFieldFault::kNumber, i + 1};
  }
  return CheckStoredLayout(fields, record_size);
}

std::size_t PrepareFieldDefinitions(std::vector<TFieldDesc>& fields, std::string_view table,
                                    std::string_view database) {
  if (fields.size() > kMaxFields) RaiseEngineError(TARN_FLDLIMIT, table, database);
  std::unordered_set<std::string> names;
  std::size_t blob_fields = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TFieldDesc& f = fields[i];
    // Names are trimmed in place before they are checked.
    f.name = TrimText(f.name);
    if (!IsValidFieldName(f.name) || !names.insert(FoldedName(f.name)).second) {
      RaiseFieldError(TARN_INVALIDFIELDNAME, f.name, table, database);
    }
    // Wrong numbering, an unknown type and a bad size all raise the same error.
    if (f.number != i + 1 || !KnownType(f.type) || !DeclaredSizeFits(f, true)) {
      RaiseFieldError(TARN_INVALIDFLDTYPE, f.name, table, database);
    }
    if (!TypeHasDeclaredSize(f.type)) {
      f.size = 0;
      // Fields without a declared size keep a scale only when they are BCD.
      if (f.type != fld::kBcd) f.scale = 0;
    }
    if (!ValueTextsFit(f)) RaiseFieldError(TARN_INVALIDVCHKSTRUCT, f.name, table, database);
    // Only blob fields are counted; the one past the limit raises.
    if (f.IsBlob() && ++blob_fields > kMaxBlobFields) {
      RaiseEngineError(TARN_BLOBLIMIT, table, database);
    }
  }
  std::size_t record_size = 0;
  // In assign mode WalkLayout never reports a fault, so its result is not checked.
  WalkLayout(fields, true, record_size);
  // By the time this raises, names, sizes and offsets in `fields` are already rewritten.
  if (record_size > kMaxRecordSize) RaiseEngineError(TARN_RECTOOBIG, table, database);
  return record_size;
}

void CheckTableOptions(const TTableOptions& options, std::string_view table,
                       std::string_view database) {
  if (options.encrypted) {
    const std::size_t length = TrimText(options.password).size();
    // The trimmed password is checked only for encrypted tables.
    if (length < 1 || length > kMaxPasswordLength) {
      RaiseEngineError(TARN_INVALIDPASSWORD, table, database);
    }
  }
  // Language id 0 skips the locale check.
  if (options.language_id != 0 && !LocaleInstalled(options.language_id, options.sort_id)) {
    RaiseEngineError(TARN_CANNOTLOADLDDRV, table, database);
  }
  if (options.field_count > kMaxFields) RaiseEngineError(TARN_FLDLIMIT, table, database);
  if (options.secondary_index_count > kMaxSecondaryIndexCount) {
    RaiseEngineError(TARN_INDEXLIMIT, table, database);
  }
  if (options.blob_block_size < kMinBlobBlockSize) {
    RaiseEngineError(TARN_BLOBLIMIT, table, database);
  }
}

}  // namespace tarn
