/*
 * Converts field values of a cursor's record image to UTF-8 text and back, checking every value on
 * the way in. TFieldValues holds the cursor and the table's text codec, stores each field's UTF-8
 * name and its "field \"NAME\"" label once, and finds fields by name. Read turns one field of an
 * image into a TFieldText with its JSON kind. Write parses a text into an image or a blob buffer
 * and raises a TToolError naming the field for any bad value. Check runs the same conversions
 * against a throwaway image, so a caller can vet every value before it changes a record.
 */
#include "tools/field_values.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/schema/register_schema.h"
#include "engine/lib/value_text.h"
#include "engine/storage/record_values.h"
#include "tools/base64.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

// Only memo and formatted-memo blobs count as text; every other blob is read and written as
// base64.
bool IsTextBlob(const TFieldDesc& desc) noexcept {
  return desc.IsBlob() && (desc.subtype == fldst::kMemo || desc.subtype == fldst::kFormattedMemo);
}

// Quoted for a message, cut to a readable length.
std::string Quoted(std::string_view text) {
  // A 50-byte value shows as its first 40 bytes followed by "..."; a value of 40 bytes or fewer is
  // shown whole.
  constexpr std::size_t kShown = 40;
  std::string shown(text.substr(0, kShown));
  if (text.size() > kShown) shown += "...";
  return "'" + OneLine(shown) + "'";
}

struct TIntegerRange {
  std::int64_t min;
  std::int64_t max;
};

// The bounds Write accepts for each integer type: small integer -32768 to 32767, word 0 to 65535,
// large integer the full int64 range, and every other type, integer included, the int32 range.
TIntegerRange IntegerRange(const TFieldDesc& desc) {
  switch (desc.type) {
    case fld::kSmallInt:
      return {std::numeric_limits<std::int16_t>::min(), 32767};
    case fld::kWord:
      return {0, 65535};
    case fld::kLargeInt:
      return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    default:
      return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
  }
}

// The digits after the decimal point of a plain decimal text, or -1 when the
// text is not one (a sign, digits, an optional point and digits).
int DecimalPlaces(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  int places = 0;
  bool point = false;
  // Trace "-1.50": the sign is skipped, three digits are counted with two after the point, and the
  // trailing-zero loop below drops one, giving 1. A second point, as in "1.2.3", or any other
  // character returns -1.
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (point) ++places;
    } else {
      return -1;
    }
  }
  // A text with no digit at all, such as "+" or ".", is not a number.
  if (digits == 0) return -1;
  // Trailing zeros of the fraction change nothing.
  for (std::size_t j = text.size(); point && j > 0 && text[j - 1] == '0'; --j) --places;
  return places;
}

}  // namespace

// NameOf and What index these vectors by desc.number - 1, so they rely on the descriptors being
// numbered from 1 in FieldDescs order.
TFieldValues::TFieldValues(TDataCursor& cursor, const TTextCodec& codec)
    : cursor_(cursor), codec_(codec) {
  for (const TFieldDesc& desc : cursor_.FieldDescs()) {
    names_.push_back(codec_.ToUtf8Lenient(desc.name));
    whats_.push_back("field \"" + names_.back() + "\"");
  }
}

// Linear search that returns the first field SameName matches; when none matches, the error lists
// every field name of the table, comma-separated, in field order.
const TFieldDesc& TFieldValues::Find(std::string_view name) const {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (schema::SameName(names_[i], name)) return cursor_.FieldDescs()[i];
  }
  std::string list;
  for (const std::string& known : names_) list += (list.empty() ? "" : ", ") + known;
  throw TToolError(kExitFailed, "no field \"" + OneLine(std::string(name)) + "\" in table '" +
                                    cursor_.TableName() + "' (its fields: " + list + ")");
}

bool TFieldValues::IsText(const TFieldDesc& desc) noexcept {
  return desc.type == fld::kString || IsTextBlob(desc);
}

void TFieldValues::Fail(const TFieldDesc& desc, const std::string& problem) const {
  throw TToolError(kExitFailed, "field \"" + NameOf(desc) + "\": " + problem);
}

// The blob is opened for reading and freed on both the normal and the exception path, so a failed
// GetBlob leaves no open blob buffer. The result is shrunk to the count GetBlob reports as copied.
std::string TFieldValues::BlobBytes(const TFieldDesc& desc, std::uint8_t* image) const {
  const std::uint32_t size = cursor_.OpenBlob(desc.number, image, TBlobOpenMode::kRead);
  std::string bytes(size, '\0');
  std::uint32_t copied = 0;
  try {
    cursor_.GetBlob(desc.number, image, 0, size, bytes.data(), copied);
  } catch (...) {
    cursor_.FreeBlob(desc.number, image);
    throw;
  }
  cursor_.FreeBlob(desc.number, image);
  bytes.resize(copied);
  return bytes;
}

std::optional<TFieldText> TFieldValues::Read(const TFieldDesc& desc, std::uint8_t* image) const {
  const std::size_t size = cursor_.RecordSize();
  if (IsFieldNull(image, size, desc)) return std::nullopt;
  const std::string what = "field \"" + NameOf(desc) + "\"";
  switch (desc.type) {
    case fld::kString:
      return TFieldText{codec_.ToUtf8(*GetFieldString(image, size, desc), what)};
    case fld::kBlob: {
      const std::string bytes = BlobBytes(desc, image);
      // An empty blob reads as null, matching Write, which stores an empty text as a zero-length
      // blob.
      if (bytes.empty()) return std::nullopt;
      if (IsTextBlob(desc)) return TFieldText{codec_.ToUtf8(bytes, what)};
      return TFieldText{EncodeBase64(bytes)};
    }
    case fld::kBoolean:
      return TFieldText{*GetFieldBool(image, size, desc) ? "true" : "false", TJsonKind::kBoolean};
    case fld::kSmallInt:
    case fld::kInteger:
    case fld::kWord:
    case fld::kUnsigned:
    case fld::kLargeInt:
      // Every integer type, unsigned included, is read through the int64 getter and printed in
      // decimal.
      return TFieldText{std::to_string(*GetFieldInt64(image, size, desc)), TJsonKind::kInteger};
    case fld::kFloat: {
      const double value = *GetFieldDouble(image, size, desc);
      // JSON has no literal for NaN or infinity, so a non-finite float is marked as a JSON string
      // while a finite one stays a number.
      return TFieldText{FormatNumber(value),
                        std::isfinite(value) ? TJsonKind::kNumber : TJsonKind::kString};
    }
    case fld::kBcd:
      return TFieldText{*GetFieldBcdText(image, size, desc)};
    case fld::kDate:
      return TFieldText{FormatDate(*GetFieldDate(image, size, desc))};
    case fld::kTime:
      return TFieldText{FormatTime(*GetFieldTime(image, size, desc))};
    case fld::kTimestamp:
      return TFieldText{FormatTimestamp(*GetFieldTimestamp(image, size, desc))};
    case fld::kBytes:
    case fld::kVarBytes: {
      const std::vector<std::uint8_t> bytes = *GetFieldBytes(image, size, desc);
      return TFieldText{EncodeBase64(std::string(bytes.begin(), bytes.end()))};
    }
    default: {
      // A type nothing creates: its stored bytes.
      std::vector<std::uint8_t> raw(FieldValueSize(desc));
      // GetFieldValue fills is_null, but it is not looked at, since null fields have already
      // returned above.
      bool is_null = false;
      GetFieldValue(image, size, desc, is_null, raw.data());
      return TFieldText{EncodeBase64(std::string(raw.begin(), raw.end()))};
    }
  }
}

void TFieldValues::WriteBlob(const TFieldDesc& desc, std::uint8_t* image,
                             const std::string& bytes) const {
  // The blob is truncated to zero before the bytes are put, so a shorter new value keeps nothing
  // of the old one and an empty value leaves a zero-length blob. The buffer stays open for the
  // caller to release after posting.
  cursor_.OpenBlob(desc.number, image, TBlobOpenMode::kReadWrite);
  cursor_.TruncateBlob(desc.number, image, 0);
  if (!bytes.empty()) {
    cursor_.PutBlob(desc.number, image, 0, static_cast<std::uint32_t>(bytes.size()), bytes.data());
  }
}

void TFieldValues::Check(const TFieldDesc& desc, const std::optional<std::string>& text) const {
  // Blobs are only converted here and never put into a blob buffer. Other types run the real Write
  // on a zero-filled scratch image of RecordSize bytes, so every parse and range check applies
  // without touching the cursor's record.
  if (desc.IsBlob()) {
    if (!text || text->empty()) return;
    if (IsTextBlob(desc)) {
      codec_.FromUtf8(*text, What(desc));
    } else if (!DecodeBase64(*text)) {
      Fail(desc, Quoted(*text) + " is not base64");
    }
    return;
  }
  std::vector<std::uint8_t> scratch(cursor_.RecordSize());
  Write(desc, scratch.data(), text);
}

void TFieldValues::Write(const TFieldDesc& desc, std::uint8_t* image,
                         const std::optional<std::string>& text) const {
  const std::size_t size = cursor_.RecordSize();
  // Blobs are handled before the null test: an absent or empty text still opens and truncates the
  // blob instead of setting a null flag.
  if (desc.IsBlob()) {
    std::string bytes;
    if (text && !text->empty()) {
      // Converted once: the conversion raises what Check would.
      if (IsTextBlob(desc)) {
        bytes = codec_.FromUtf8(*text, What(desc));
      } else {
        std::optional<std::string> decoded = DecodeBase64(*text);
        if (!decoded) Fail(desc, Quoted(*text) + " is not base64");
        bytes = std::move(*decoded);
      }
    }
    WriteBlob(desc, image, bytes);
    return;
  }
  if (!text || text->empty()) {
    SetFieldNull(image, size, desc);
    return;
  }
  const std::string& value = *text;
  switch (desc.type) {
    case fld::kString: {
      const std::string bytes = codec_.FromUtf8(value, What(desc));
      // The length is measured in code-page bytes after conversion and compared with desc.size.
      if (bytes.size() > desc.size) {
        Fail(desc, Quoted(value) + " is longer than " + std::to_string(desc.size) + " characters");
      }
      SetFieldString(image, size, desc, bytes, cursor_.Locale());
      return;
    }
    case fld::kBoolean: {
      bool flag = false;
      if (!ParseBooleanText(value, flag)) Fail(desc, Quoted(value) + " is not true or false");
      SetFieldBool(image, size, desc, flag);
      return;
    }
    case fld::kSmallInt:
    case fld::kInteger:
    case fld::kWord:
    case fld::kLargeInt: {
      // For example, "70000" for a word field fails with "is not an integer from 0 to 65535", and
      // "-40000" fails for a small integer. Since an accepted number lies inside its type's range,
      // each narrowing cast below keeps it unchanged.
      const TIntegerRange range = IntegerRange(desc);
      std::int64_t number = 0;
      if (!ParseIntegerText(value, range.min, range.max, number)) {
        Fail(desc, Quoted(value) + " is not an integer from " + std::to_string(range.min) + " to " +
                       std::to_string(range.max));
      }
      // This runs after the range parse, so "0" or "-3" is refused for an auto-increment field
      // even though its type's range allows it.
      if (desc.IsAutoInc() && number < 1) Fail(desc, "an auto-increment value must be positive");
      if (desc.type == fld::kSmallInt) {
        SetFieldInt16(image, size, desc, static_cast<std::int16_t>(number));
      } else if (desc.type == fld::kWord) {
        SetFieldUInt16(image, size, desc, static_cast<std::uint16_t>(number));
      } else if (desc.type == fld::kLargeInt) {
        SetFieldInt64(image, size, desc, number);
      } else {
        SetFieldInt32(image, size, desc, static_cast<std::int32_t>(number));
      }
      return;
    }
    case fld::kFloat: {
      double number = 0;
      if (!ParseNumberText(value, number)) Fail(desc, Quoted(value) + " is not a number");
      SetFieldDouble(image, size, desc, number);
      return;
    }
    case fld::kBcd: {
      const int places = DecimalPlaces(value);
      // With a scale of 2, "1.250" counts 2 places and is accepted, and "1.255" counts 3 and
      // fails. A text that is no plain decimal, such as "1e5", fails before the places are
      // compared.
      const int kept = std::min<int>(desc.scale, kMaxBcdScale);
      if (places < 0) Fail(desc, Quoted(value) + " is not a decimal number");
      if (places > kept) {
        Fail(desc, Quoted(value) + " has more than " + std::to_string(kept) + " decimal places");
      }
      try {
        // Acceptable places but too many integer digits make SetFieldBcdText raise EConvertError,
        // which is reported here as a field error.
        SetFieldBcdText(image, size, desc, value);
      } catch (const EConvertError&) {
        Fail(desc, Quoted(value) + " is too large for the field");
      }
      return;
    }
    case fld::kDate: {
      std::int32_t day = 0;
      if (!ParseDateText(value, day)) Fail(desc, Quoted(value) + " is not a date (YYYY-MM-DD)");
      SetFieldDate(image, size, desc, day);
      return;
    }
    case fld::kTime: {
      std::int32_t ms = 0;
      if (!ParseTimeText(value, ms)) Fail(desc, Quoted(value) + " is not a time (HH:MM:SS)");
      SetFieldTime(image, size, desc, ms);
      return;
    }
    case fld::kTimestamp: {
      double stamp = 0;
      if (!ParseTimestampText(value, stamp)) {
        Fail(desc, Quoted(value) + " is not a date and time (YYYY-MM-DD HH:MM:SS)");
      }
      SetFieldTimestamp(image, size, desc, stamp);
      return;
    }
    case fld::kBytes:
    case fld::kVarBytes: {
      // The decoded length must fit phys_size: 12 bytes for an 8-byte field fails with "the value
      // has 12 bytes, the field holds 8".
      const std::optional<std::string> bytes = DecodeBase64(value);
      if (!bytes) Fail(desc, Quoted(value) + " is not base64");
      if (bytes->size() > desc.phys_size) {
        Fail(desc, "the value has " + std::to_string(bytes->size()) + " bytes, the field holds " +
                       std::to_string(desc.phys_size));
      }
      SetFieldBytes(image, size, desc,
                    {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
      return;
    }
    default:
      // Every type without a case above is refused here, so Check reports it as well before
      // anything changes.
      Fail(desc, "values of this field type cannot be written by tarn");
  }
}

}  // namespace tarn::tool
