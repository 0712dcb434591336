// TField: one field object of a dataset, with typed access to the value in
// the dataset's current record buffer (which buffer depends on the dataset's
// state). TFieldDef: the definition a field object is made from.
//
// Values travel between field and dataset as the engine's value bytes
// (DataSize() bytes, little-endian): strings up to a zero byte, 16-bit small
// integers, words and booleans, 32-bit integers, dates (day numbers) and
// times (milliseconds), 64-bit large integers, doubles for floats, money
// and timestamps, packed decimals for BCD, raw bytes. Blob fields are read
// and written through blob streams (TDataSet::CreateBlobStream).
//
// Conversion failures raise EConvertError ("'x' is not a valid integer
// value"); a text longer than a string field raises EDatabaseError
// (kValueTooLong) instead of being cut; assigning to a read-only field or
// outside an edit state raises the dataset's error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/components/db_common.h"

namespace tarn {

class TDataSet;

// A value handed to Locate, Lookup and field assignment.
using TVariant = std::variant<std::monostate, bool, std::int64_t, double, std::string>;
inline bool VarIsNull(const TVariant& value) noexcept {
  return std::holds_alternative<std::monostate>(value);
}

inline constexpr std::string_view kValueTooLong = "Value for field '%s' is too long";
inline constexpr std::string_view kFieldValueRange =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr std::string_view kFieldTypeMismatch =
    "Field '%s' cannot hold a value of that type";
inline constexpr std::string_view kFieldRequired = "Field '%s' must have a value";

struct TFieldDef {
  std::string name;
  TFieldType data_type = TFieldType::ftUnknown;
  int size = 0;       // characters of a string, bytes of a byte field, BCD scale
  int precision = 0;  // BCD
  bool required = false;
  int field_no = 0;   // engine field number (1-based)
  int data_size = 0;  // bytes of the value
  bool internal_calc = false;
};

class TField {
 public:
  TField(TDataSet& dataset, const TFieldDef& def, TFieldKind kind = TFieldKind::fkData);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  TDataSet& DataSet() const noexcept { return dataset_; }
  const std::string& FieldName() const noexcept { return name_; }
  TFieldType DataType() const noexcept { return data_type_; }
  TFieldKind FieldKind() const noexcept { return kind_; }
  int Size() const noexcept { return size_; }
  int FieldNo() const noexcept { return field_no_; }
  int DataSize() const noexcept { return data_size_; }
  bool IsBlob() const noexcept;
  bool IsString() const noexcept {
    return data_type_ == TFieldType::ftString || data_type_ == TFieldType::ftFixedChar ||
           data_type_ == TFieldType::ftWideString;
  }

  bool Required() const noexcept { return required_; }
  void SetRequired(bool value) noexcept { required_ = value; }
  bool ReadOnly() const noexcept { return read_only_; }
  void SetReadOnly(bool value) noexcept { read_only_ = value; }
  // The label shown in grids and messages; the field name when not set.
  const std::string& DisplayLabel() const noexcept {
    return display_label_.empty() ? name_ : display_label_;
  }
  void SetDisplayLabel(std::string label) { display_label_ = std::move(label); }
  const std::string& DisplayName() const noexcept { return DisplayLabel(); }
  const std::string& Origin() const noexcept { return origin_; }
  void SetOrigin(std::string origin) { origin_ = std::move(origin); }
  // Position of the slot in the dataset's calculated-field area.
  int Offset() const noexcept { return offset_; }
  void SetOffset(int offset) noexcept { offset_ = offset; }
  // Blob fields: written during the current edit (set by blob streams).
  bool Modified() const noexcept { return modified_; }
  void SetModified(bool value) noexcept { modified_ = value; }

  // Value access. GetData answers whether the field has a value and copies
  // DataSize() bytes into `value` (resized); SetData(nullptr) clears it.
  bool GetData(std::vector<std::uint8_t>& value) const;
  void SetData(const std::uint8_t* value);

  bool IsNull() const;
  void Clear() { SetData(nullptr); }
  std::string AsString() const;
  void SetAsString(std::string_view text);
  std::int32_t AsInteger() const;
  void SetAsInteger(std::int32_t value);
  std::int64_t AsLargeInt() const;
  void SetAsLargeInt(std::int64_t value);
  double AsFloat() const;
  void SetAsFloat(double value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  // Engine timestamp: day number x 86400000 + milliseconds (dates at
  // midnight, times on day 0).
  double AsDateTime() const;
  void SetAsDateTime(double timestamp);
  TVariant AsVariant() const;
  void SetAsVariant(const TVariant& value);

  // Called before a value is stored (the place to refuse it by raising).
  std::function<void(TField&)> OnValidate;
  // Called after a value was stored.
  std::function<void(TField&)> OnChange;

 private:
  void SetIntegerChecked(std::int64_t value);
  [[noreturn]] void TypeMismatch() const;

  TDataSet& dataset_;
  std::string name_;
  TFieldType data_type_;
  TFieldKind kind_;
  int size_;
  int field_no_;
  int data_size_;
  bool required_;
  bool read_only_ = false;
  bool modified_ = false;
  std::string display_label_;
  std::string origin_;
  int offset_ = 0;
};

}  // namespace tarn
