/*
 * Converts between the typed accessors of a field and the engine's value bytes. Every non-blob
 * read goes through GetData, which asks the dataset to fill a DataSize() buffer and reports
 * whether a value is present. Every non-blob write builds those bytes, usually with Store, and
 * hands them to SetData, which stores them through the dataset and then fires OnChange. Blob
 * fields skip the byte path and use the dataset's blob read and write calls. Text assignment
 * parses the text and then either stores the bytes itself or delegates to the typed setters.
 * Integer writes pass through SetIntegerChecked for the per-type range test.
 */
#include "engine/components/field.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/components/dataset.h"
#include "engine/lib/bcd_value.h"
#include "engine/lib/value_text.h"

namespace tarn {
namespace {

// Copies at most sizeof(T) bytes in host byte order, and any missing high bytes stay zero: a
// 2-byte buffer {0x34, 0x12} read as int32 gives 0x1234 on a little-endian host.
template <class T>
T Load(const std::vector<std::uint8_t>& bytes) {
  T value{};
  std::memcpy(&value, bytes.data(), std::min(sizeof(T), bytes.size()));
  return value;
}

// The buffer is at least sizeof(T) bytes, so the copy never runs past a DataSize() that is smaller
// or zero; any bytes beyond the value are zero.
template <class T>
std::vector<std::uint8_t> Store(T value, std::size_t size) {
  std::vector<std::uint8_t> bytes(std::max(size, sizeof(T)), 0);
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// Builds the conversion message; for example, text "abc" with "integer value" gives "'abc' is not
// a valid integer value".
[[noreturn]] void ConvertError(std::string_view text, std::string_view what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + std::string(what));
}

}  // namespace

// Takes name, type, size, number, byte size and the required flag from the definition; the
// definition's precision and internal_calc are not kept.
TField::TField(TDataSet& dataset, const TFieldDef& def, TFieldKind kind)
    : dataset_(dataset),
      name_(def.name),
      data_type_(def.data_type),
      kind_(kind),
      size_(def.size),
      field_no_(def.field_no),
      data_size_(def.data_size),
      required_(def.required) {}

// These types are read and written through the dataset's blob calls in AsString and SetAsString
// instead of through the value bytes.
bool TField::IsBlob() const noexcept {
  switch (data_type_) {
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftOraBlob:
    case TFieldType::ftOraClob:
      return true;
    default:
      return false;
  }
}

// The buffer holds at least one byte, so data() is usable even when DataSize() is 0; the dataset's
// boolean result is the has-value answer.
bool TField::GetData(std::vector<std::uint8_t>& value) const {
  value.assign(static_cast<std::size_t>(std::max(data_size_, 1)), 0);
  return dataset_.GetFieldData(*this, value.data());
}

// The dataset stores first, so OnChange runs only when the store did not raise; OnValidate is not
// called here.
void TField::SetData(const std::uint8_t* value) {
  dataset_.SetFieldData(*this, value);
  if (OnChange) OnChange(*this);
}

bool TField::IsNull() const {
  std::vector<std::uint8_t> bytes;
  if (IsBlob()) return !GetData(bytes);
  return !GetData(bytes);
}

void TField::TypeMismatch() const { DatabaseError(kFieldTypeMismatch, name_); }

// Null gives an empty string, so this accessor alone cannot tell null from an empty value.
std::string TField::AsString() const {
  if (IsBlob()) return dataset_.ReadBlobField(*this);
  std::vector<std::uint8_t> b;
  if (!GetData(b)) return {};
  switch (data_type_) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftGuid: {
      // String bytes end at the first zero byte, or at the end of the buffer when there is none.
      const auto end = std::find(b.begin(), b.end(), std::uint8_t{0});
      return std::string(b.begin(), end);
    }
    case TFieldType::ftSmallint:
      return std::to_string(Load<std::int16_t>(b));
    case TFieldType::ftWord:
      return std::to_string(Load<std::uint16_t>(b));
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
      return std::to_string(Load<std::int32_t>(b));
    case TFieldType::ftLargeint:
      return std::to_string(Load<std::int64_t>(b));
    case TFieldType::ftBoolean:
      // Booleans are 16-bit and any nonzero value reads as "True".
      return Load<std::int16_t>(b) != 0 ? "True" : "False";
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
      return FormatNumber(Load<double>(b));
    case TFieldType::ftBCD: {
      std::string text;
      // Packed decimal bytes that BcdToText rejects come back as empty text instead of raising.
      if (!BcdToText(b.data(), text)) return {};
      return text;
    }
    case TFieldType::ftDate:
      return FormatDate(Load<std::int32_t>(b));
    case TFieldType::ftTime:
      return FormatTime(Load<std::int32_t>(b));
    case TFieldType::ftDateTime:
      return FormatTimestamp(Load<double>(b));
    default:
      // Other types return their raw DataSize() bytes as characters, zero bytes included.
      return std::string(b.begin(), b.end());
  }
}

void TField::SetAsString(std::string_view text) {
  if (IsBlob()) {
    dataset_.WriteBlobField(*this, text);
    if (OnChange) OnChange(*this);
    return;
  }
  if (IsString()) {
    // A too-long text raises instead of being cut. An embedded zero byte is refused because reads
    // stop at the first zero byte and the rest would be lost.
    if (text.size() > static_cast<std::size_t>(size_)) DatabaseError(kValueTooLong, name_);
    if (text.find('\0') != std::string_view::npos) DatabaseError(kFieldTypeMismatch, name_);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(data_size_, 1)), 0);
    std::memcpy(bytes.data(), text.data(), text.size());
    // The zero-filled remainder of the buffer ends the string. Empty text stores null, not an
    // empty value.
    SetData(text.empty() ? nullptr : bytes.data());
    return;
  }
  // For every non-string, non-blob type, empty text clears the field.
  if (text.empty()) {
    Clear();
    return;
  }
  switch (data_type_) {
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint: {
      std::int64_t value = 0;
      // The text is parsed over the whole 64-bit range first, so an out-of-range number reports
      // the field's range instead of a parse failure: "70000" into an ftSmallint parses, then
      // SetIntegerChecked refuses it.
      if (!ParseIntegerText(text, std::numeric_limits<std::int64_t>::min(),
                            std::numeric_limits<std::int64_t>::max(), value)) {
        ConvertError(text, "integer value");
      }
      SetIntegerChecked(value);
      return;
    }
    case TFieldType::ftBoolean: {
      bool value = false;
      if (!ParseBooleanText(text, value)) ConvertError(text, "boolean");
      SetAsBoolean(value);
      return;
    }
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency: {
      double value = 0;
      if (!ParseNumberText(text, value)) ConvertError(text, "floating point value");
      SetAsFloat(value);
      return;
    }
    case TFieldType::ftBCD: {
      std::int64_t scaled = 0;
      bool exact = false;
      // The BCD scale comes from Size() and is capped at 4 decimals, the same scale AsFloat reads
      // with.
      const int scale = std::min(size_, 4);
      if (!ParseBcdText(text, scale, scaled, exact)) ConvertError(text, "floating point value");
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(data_size_, 17)), 0);
      ScaledToBcd(scaled, scale, bytes.data());
      SetData(bytes.data());
      return;
    }
    case TFieldType::ftDate: {
      std::int32_t day = 0;
      if (!ParseDateText(text, day)) ConvertError(text, "date");
      SetData(Store(day, data_size_).data());
      return;
    }
    case TFieldType::ftTime: {
      std::int32_t ms = 0;
      if (!ParseTimeText(text, ms)) ConvertError(text, "time");
      SetData(Store(ms, data_size_).data());
      return;
    }
    case TFieldType::ftDateTime: {
      double stamp = 0;
      if (!ParseTimestampText(text, stamp)) ConvertError(text, "date and time");
      SetData(Store(stamp, data_size_).data());
      return;
    }
    default:
      // Types with no text parser here, such as bytes, raise a type mismatch.
      TypeMismatch();
  }
}

// The default bounds are the 32-bit ones, which serve ftInteger, ftAutoInc and any other type not
// named below.
void TField::SetIntegerChecked(std::int64_t value) {
  std::int64_t low = std::numeric_limits<std::int32_t>::min();
  std::int64_t high = std::numeric_limits<std::int32_t>::max();
  if (data_type_ == TFieldType::ftSmallint) {
    low = std::numeric_limits<std::int16_t>::min();
    high = std::numeric_limits<std::int16_t>::max();
  } else if (data_type_ == TFieldType::ftWord) {
    low = 0;
    high = std::numeric_limits<std::uint16_t>::max();
  } else if (data_type_ == TFieldType::ftLargeint) {
    low = std::numeric_limits<std::int64_t>::min();
    high = std::numeric_limits<std::int64_t>::max();
  }
  if (value < low || value > high) {
    // Four chained FormatMessage calls fill the pattern's "%s" slots in order: value, field name,
    // low, high. For example, 70000 into ftSmallint "Qty" gives "70000 is not a valid value for
    // field 'Qty'. The allowed range is -32768 to 32767".
    std::string text = FormatMessage(kFieldValueRange, std::to_string(value));
    text = FormatMessage(text, name_);
    text = FormatMessage(text, std::to_string(low));
    throw EDatabaseError(FormatMessage(text, std::to_string(high)));
  }
  // The range test above ensures each narrowing cast keeps the value.
  switch (data_type_) {
    case TFieldType::ftSmallint:
      SetData(Store(static_cast<std::int16_t>(value), data_size_).data());
      return;
    case TFieldType::ftWord:
      SetData(Store(static_cast<std::uint16_t>(value), data_size_).data());
      return;
    case TFieldType::ftLargeint:
      SetData(Store(value, data_size_).data());
      return;
    default:
      SetData(Store(static_cast<std::int32_t>(value), data_size_).data());
  }
}

// For integer and boolean types, null reads as 0.
std::int64_t TField::AsLargeInt() const {
  std::vector<std::uint8_t> b;
  switch (data_type_) {
    case TFieldType::ftSmallint:
      return GetData(b) ? Load<std::int16_t>(b) : 0;
    case TFieldType::ftWord:
      return GetData(b) ? Load<std::uint16_t>(b) : 0;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
      return GetData(b) ? Load<std::int32_t>(b) : 0;
    case TFieldType::ftLargeint:
      return GetData(b) ? Load<std::int64_t>(b) : 0;
    case TFieldType::ftBoolean:
      return GetData(b) && Load<std::int16_t>(b) != 0 ? 1 : 0;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
      // Float, money and BCD values are rounded half away from zero: 2.5 gives 3 and -2.5 gives
      // -3.
      return static_cast<std::int64_t>(std::llround(AsFloat()));
    default: {
      // Only string fields are parsed here; date, time, byte and other types raise a type
      // mismatch, and empty text reads as 0.
      if (!IsString()) TypeMismatch();
      const std::string text = AsString();
      if (text.empty()) return 0;
      std::int64_t value = 0;
      if (!ParseIntegerText(text, std::numeric_limits<std::int64_t>::min(),
                            std::numeric_limits<std::int64_t>::max(), value)) {
        ConvertError(text, "integer value");
      }
      return value;
    }
  }
}

std::int32_t TField::AsInteger() const { return static_cast<std::int32_t>(AsLargeInt()); }

void TField::SetAsLargeInt(std::int64_t value) {
  switch (data_type_) {
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
      SetIntegerChecked(value);
      return;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
      // Goes through double, so magnitudes above 2^53 can lose their lowest digits.
      SetAsFloat(static_cast<double>(value));
      return;
    default:
      if (!IsString()) TypeMismatch();
      // String fields get the decimal text, so the Size() length limit of SetAsString still
      // applies.
      SetAsString(std::to_string(value));
  }
}

void TField::SetAsInteger(std::int32_t value) { SetAsLargeInt(value); }

// Null reads as 0.0 for float, money, timestamp and BCD fields; date and time fields delegate to
// AsDateTime.
double TField::AsFloat() const {
  std::vector<std::uint8_t> b;
  switch (data_type_) {
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftDateTime:
      return GetData(b) ? Load<double>(b) : 0.0;
    case TFieldType::ftBCD: {
      if (!GetData(b)) return 0.0;
      std::int64_t scaled = 0;
      // BCD is read as an integer scaled by 10^4 and then divided: scaled 12345 gives 1.2345.
      BcdToScaled(b.data(), 4, scaled);
      return static_cast<double>(scaled) / 10000.0;
    }
    case TFieldType::ftDate:
    case TFieldType::ftTime:
      return AsDateTime();
    default:
      if (IsString()) {
        const std::string text = AsString();
        if (text.empty()) return 0.0;
        double value = 0;
        if (!ParseNumberText(text, value)) ConvertError(text, "floating point value");
        return value;
      }
      // Non-string types fall back to AsLargeInt, so a boolean reads as 1.0 or 0.0 and a byte
      // field raises a type mismatch.
      return static_cast<double>(AsLargeInt());
  }
}

void TField::SetAsFloat(double value) {
  switch (data_type_) {
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
      // NaN and infinities are refused before anything is stored.
      if (!std::isfinite(value)) ConvertError(FormatNumber(value), "floating point value");
      SetData(Store(value, data_size_).data());
      return;
    case TFieldType::ftBCD:
      // BCD goes through text so that ParseBcdText applies the scale cap.
      SetAsString(FormatNumber(value));
      return;
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
      // The magnitude bound keeps llround inside the 64-bit range (about 9.22e18);
      // SetIntegerChecked then applies the field type's own range.
      if (!std::isfinite(value) || std::fabs(value) > 9.2e18) {
        ConvertError(FormatNumber(value), "integer value");
      }
      SetIntegerChecked(std::llround(value));
      return;
    default:
      if (!IsString()) TypeMismatch();
      SetAsString(FormatNumber(value));
  }
}

bool TField::AsBoolean() const {
  std::vector<std::uint8_t> b;
  // A null boolean reads as false.
  if (data_type_ == TFieldType::ftBoolean) return GetData(b) && Load<std::int16_t>(b) != 0;
  if (IsString()) {
    const std::string text = AsString();
    if (text.empty()) return false;
    bool value = false;
    if (!ParseBooleanText(text, value)) ConvertError(text, "boolean");
    return value;
  }
  TypeMismatch();
}

void TField::SetAsBoolean(bool value) {
  if (data_type_ == TFieldType::ftBoolean) {
    // Stored as a 16-bit 1 or 0, which is the layout AsString and AsLargeInt read.
    SetData(Store(static_cast<std::int16_t>(value ? 1 : 0), data_size_).data());
    return;
  }
  if (IsString()) {
    SetAsString(value ? "True" : "False");
    return;
  }
  TypeMismatch();
}

double TField::AsDateTime() const {
  std::vector<std::uint8_t> b;
  switch (data_type_) {
    case TFieldType::ftDate:
      // A date becomes a timestamp at midnight of its day number; a time is its millisecond count,
      // that is, a timestamp on day 0.
      return GetData(b) ? MakeTimestamp(Load<std::int32_t>(b), 0) : 0.0;
    case TFieldType::ftTime:
      return GetData(b) ? static_cast<double>(Load<std::int32_t>(b)) : 0.0;
    case TFieldType::ftDateTime:
      return GetData(b) ? Load<double>(b) : 0.0;
    default:
      if (IsString()) {
        const std::string text = AsString();
        if (text.empty()) return 0.0;
        double stamp = 0;
        if (!ParseTimestampText(text, stamp)) ConvertError(text, "date and time");
        return stamp;
      }
      TypeMismatch();
  }
}

void TField::SetAsDateTime(double timestamp) {
  // Negative and non-finite timestamps are refused before being split into a day and milliseconds.
  if (!std::isfinite(timestamp) || timestamp < 0) ConvertError(FormatNumber(timestamp), "date");
  // With 86400000 ms per day, 90000000 splits into day 1 and 3600000 ms. A date field keeps only
  // the day and a time field only the milliseconds.
  const auto day = static_cast<std::int32_t>(std::floor(timestamp / kMsPerDay));
  const auto ms = static_cast<std::int32_t>(timestamp - static_cast<double>(day) * kMsPerDay);
  switch (data_type_) {
    case TFieldType::ftDate:
      SetData(Store(day, data_size_).data());
      return;
    case TFieldType::ftTime:
      SetData(Store(ms, data_size_).data());
      return;
    case TFieldType::ftDateTime:
      SetData(Store(timestamp, data_size_).data());
      return;
    default:
      if (!IsString()) TypeMismatch();
      SetAsString(FormatTimestamp(timestamp));
  }
}

// Null gives the empty variant. All integer types come back as int64, and date, time and BCD
// values come back as doubles, with dates and times as timestamps.
TVariant TField::AsVariant() const {
  if (IsNull()) return {};
  switch (data_type_) {
    case TFieldType::ftBoolean:
      return AsBoolean();
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
      return AsLargeInt();
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
      return AsFloat();
    default:
      return AsString();
  }
}

void TField::SetAsVariant(const TVariant& value) {
  if (const auto* b = std::get_if<bool>(&value)) {
    SetAsBoolean(*b);
  } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
    SetAsLargeInt(*i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    // Date and time fields receive doubles as timestamps, matching what AsVariant returns for
    // them, so a read followed by a write keeps the value.
    if (data_type_ == TFieldType::ftDate || data_type_ == TFieldType::ftTime ||
        data_type_ == TFieldType::ftDateTime) {
      SetAsDateTime(*d);
    } else {
      SetAsFloat(*d);
    }
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    SetAsString(*s);
  } else {
    // The empty variant clears the field.
    Clear();
  }
}

}  // namespace tarn
